#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then configures and builds.
# Usage: scripts/bootstrap.sh [--target TARGET] [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=()
if [ "${1:-}" = "--target" ]; then
  target=(--target "$2")
  shift 2
fi
build=${1:-$root/build}
shift || true

packages=(g++ cmake make libboost-dev libboost-date-time-dev libexpat1-dev libsqlite3-dev
          googletest libgtest-dev libgmock-dev pkg-config
          libcli11-dev nlohmann-json3-dev help2man libyaml-cpp-dev
          libcpp-httplib-dev prometheus python3-prometheus-client)
# A script that needs more (scripts/fuzz.sh: clang) names them here.
read -r -a extra <<< "${VANTREL_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
fi

cmake -S "$root" -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" "${target[@]}"
