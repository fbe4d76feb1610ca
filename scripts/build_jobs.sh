# Sourced by the build scripts: how many compilers to run at once. One per core, but no more than the
# free memory holds at about 1.5 GiB each (a sanitizer build of the command's HTTP and JSON sources needs
# that much), so a build on a small or busy machine is slower instead of killed. VANTREL_JOBS overrides.
vantrel_build_jobs() {
  if [ -n "${VANTREL_JOBS:-}" ]; then echo "$VANTREL_JOBS"; return; fi
  local cores mem_kb by_mem
  cores=$(nproc)
  mem_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  by_mem=$(( mem_kb / 1572864 ))
  [ "$by_mem" -ge 1 ] || by_mem=1
  [ "$by_mem" -lt "$cores" ] && cores=$by_mem
  echo "$cores"
}
