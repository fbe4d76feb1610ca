#!/usr/bin/env bash
# Builds the libraries of the Windows cross build into one prefix, from what Debian ships:
#   Boost        its header-only parts, through an include folder that holds only boost/;
#   GoogleTest   and GMock, from the sources of Debian's googletest package (/usr/src/googletest);
#   expat, SQLite, yaml-cpp, CLI11, nlohmann-json, cpp-httplib: from Debian's own source packages (with Debian's
#                patches applied), fetched
#                with apt-get source through a private apt directory: it adds deb-src entries for the
#                Debian archive the machine's own apt sources name, and changes nothing of the machine's.
# Static libraries only, built with cmake/toolchain-mingw64.cmake.
# Usage: scripts/windows-deps.sh DEPS_DIR      (the prefix is DEPS_DIR/prefix)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(mkdir -p "$1" && cd "$1" && pwd)
prefix=$deps/prefix
toolchain=$root/cmake/toolchain-mingw64.cmake
jobs=${VANTREL_JOBS:-4}
stamp=$prefix/.complete-3
[ -f "$stamp" ] && exit 0
mkdir -p "$prefix/include" "$prefix/lib"

log() { echo "windows-deps: $*" >&2; }

# --- Boost: headers only; nothing else of /usr/include becomes visible to the cross compiler.
ln -sfn /usr/include/boost "$prefix/include/boost"

# --- GoogleTest and GMock.
if [ ! -f "$prefix/lib/libgtest.a" ]; then
  log "building GoogleTest"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON -Wno-dev >/dev/null
  cmake --build "$deps/googletest-build" -j"$jobs" >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
fi

# --- The private apt directory: deb-src entries for the machine's own Debian archive, read from its
# sources (one-line and deb822 files). Only the suites of this Debian release are taken, so a third-party
# repository of the machine is left out.
apt_dir=$deps/apt
apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
          -o Dir::State="$apt_dir/state" -o Dir::State::Status="$apt_dir/state/status"
          -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
make_sources() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { log "no Debian release name in /etc/os-release"; return 1; }
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/state/status"
  {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      # deb [options] URI SUITE COMPONENT...
      awk -v cn="$codename" '$1 == "deb" {
          i = 2; opts = "";
          if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
          uri = $i; suite = $(i + 1);
          if (suite != cn && index(suite, cn "-") != 1) next;
          line = "deb-src" opts " " uri " " suite;
          for (j = i + 2; j <= NF; j++) line = line " " $j;
          print line }' "$f"
    done
  } >"$apt_dir/sources.list"
  {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # One stanza per blank-line-separated block; its fields are copied, Types becomes deb-src.
      awk -v cn="$codename" '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "") {
            n = split(suites, s, " "); keep = "";
            for (k = 1; k <= n; k++) if (s[k] == cn || index(s[k], cn "-") == 1) keep = keep " " s[k];
            if (keep != "") {
              print "Types: deb-src"; print "URIs: " uris; print "Suites:" keep;
              if (comps != "") print "Components: " comps;
              if (signed != "") print "Signed-By: " signed;
              print "";
            }
          }
          types = uris = suites = comps = signed = enabled = "";
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        {
          key = tolower($1); sub(/:$/, "", key); val = $0; sub(/^[^:]*:[ \t]*/, "", val);
          if (key == "types") types = val; else if (key == "uris") uris = val;
          else if (key == "suites") suites = val; else if (key == "components") comps = val;
          else if (key == "signed-by") signed = val; else if (key == "enabled") enabled = tolower(val);
        }
        END { flush() }' "$f"
    done
  } >"$apt_dir/sources.list.d/debian-src.sources"
  if [ ! -s "$apt_dir/sources.list" ] && [ ! -s "$apt_dir/sources.list.d/debian-src.sources" ]; then
    log "the machine's apt sources name no archive for Debian $codename"
    return 1
  fi
  log "fetching the source index of the machine's Debian archive"
  apt-get "${apt_opts[@]}" update -qq >&2
}

fetch_source() {  # fetch_source PACKAGE -> prints the unpacked, patched source folder
  local pkg=$1 dir=$deps/src/$1 suite
  if [ ! -f "$dir/.unpacked" ]; then
    [ -f "$apt_dir/.updated" ] || { make_sources && touch "$apt_dir/.updated"; }
    log "fetching Debian's $pkg source package"
    # The newest version first, then the release's own: an update's sources may be missing on a mirror.
    # dpkg-source (run by apt-get source) unpacks the package and applies Debian's patches.
    local ok=""
    for suite in "" $(awk '/^Suites:/ { for (i = 2; i <= NF; i++) print $i }'                           "$apt_dir/sources.list.d/debian-src.sources"; awk '{ print $3 }' "$apt_dir/sources.list"); do
      rm -rf "$dir" && mkdir -p "$dir"
      if (cd "$dir" && apt-get "${apt_opts[@]}" source -qq "$pkg${suite:+/$suite}" >&2); then
        ok=1
        break
      fi
    done
    [ -n "$ok" ] || { log "could not fetch the $pkg source package"; return 1; }
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1
}

# --- expat.
if [ ! -f "$prefix/lib/libexpat.a" ]; then
  src=$(fetch_source expat) || exit 1
  [ -f "$src/CMakeLists.txt" ] || src=$src/expat  # the upstream tree keeps the library one level down
  # Debian builds expat with autotools, which defines XML_DTD as 1, and its patches test "XML_DTD == 1";
  # the CMake template defines it empty. Give it the value, as later upstream releases do.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat_config.h.cmake"
  log "building expat"
  cmake -S "$src" -B "$deps/expat-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
        -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -Wno-dev >/dev/null
  cmake --build "$deps/expat-build" -j"$jobs" >/dev/null
  cmake --install "$deps/expat-build" >/dev/null
fi

# --- SQLite. Its configure cannot cross-build for Windows (it would take the POSIX file layer), so the
# single-file amalgamation is made from the patched tree on this machine (native tools, tclsh) and then
# compiled with the cross compiler.
if [ ! -f "$prefix/lib/libsqlite3.a" ]; then
  src=$(fetch_source sqlite3) || exit 1
  gen=$deps/sqlite3-gen
  rm -rf "$gen" && mkdir -p "$gen"
  log "making the SQLite amalgamation"
  (cd "$gen" && "$src/configure" --disable-tcl --disable-readline >/dev/null && make -j"$jobs" sqlite3.c >/dev/null)
  log "building SQLite"
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION=1 \
      -c "$gen/sqlite3.c" -o "$gen/sqlite3.o"
  rm -f "$prefix/lib/libsqlite3.a"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$gen/sqlite3.o"
  cp "$gen/sqlite3.h" "$gen/sqlite3ext.h" "$prefix/include/"
fi

# --- Libraries with a CMake build of their own: built and installed as they are. CLI11 and nlohmann-json
# are headers only; yaml-cpp is built static.
cmake_dep() {  # cmake_dep PACKAGE MARKER [cmake arguments...]
  local pkg=$1 marker=$2 src
  shift 2
  [ -e "$prefix/$marker" ] && return 0
  src=$(fetch_source "$pkg") || exit 1
  log "building $pkg"
  cmake -S "$src" -B "$deps/$pkg-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_TESTING=OFF -Wno-dev "$@" >/dev/null
  cmake --build "$deps/$pkg-build" -j"$jobs" >/dev/null
  cmake --install "$deps/$pkg-build" >/dev/null
}
cmake_dep cli11 include/CLI/CLI.hpp -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF
cmake_dep nlohmann-json3 include/nlohmann/json.hpp -DJSON_BuildTests=OFF
cmake_dep yaml-cpp lib/libyaml-cpp.a -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF -DYAML_BUILD_SHARED_LIBS=OFF

# cpp-httplib as its single header (Debian builds it as a library; the header alone serves), with the
# pkg-config file the build asks for; on Windows it needs the socket library.
if [ ! -f "$prefix/include/httplib.h" ]; then
  src=$(fetch_source cpp-httplib) || exit 1
  cp "$src/httplib.h" "$prefix/include/httplib.h"
  mkdir -p "$prefix/lib/pkgconfig"
  version=$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$src/httplib.h")
  cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include
Name: cpp-httplib
Description: A C++ header-only HTTP/HTTPS server and client library
Version: ${version:-0}
Cflags: -I\${includedir}
Libs: -lws2_32
PC
fi

touch "$stamp"
