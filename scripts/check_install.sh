#!/usr/bin/env bash
# The installed tree, used as a packager and the plug-in would use it, with nothing of the build tree
# in reach: install into a scratch prefix, move the build tree aside, run the installed programs,
# compile and link a C program against each installed library through pkg-config and load it with
# dlopen from its installed path, build a CMake consumer with find_package, and list the Debian
# packages. Prints one line per check; exits 1 when any fails.
#
#   scripts/check_install.sh [BUILD_DIR]   (default build/release, already built)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
[[ -d "$build" ]] || { echo "check_install: no build at $build" >&2; exit 2; }

# The shipped libraries, as the build's install rules name them: name, soname, file, an export to
# call, its header.
list=$build/installed_libraries.txt
[[ -s "$list" ]] || { echo "check_install: no $list; configure $build again" >&2; exit 2; }
libraries=()
declare -A soname_of file_of probe_of header_of
while read -r library soname file probe header; do
  libraries+=("$library")
  soname_of[$library]=$soname
  file_of[$library]=$file
  probe_of[$library]=$probe
  header_of[$library]=$header
done <"$list"
mapfile -t headers < <(printf '%s\n' "${header_of[@]}" | sort -u)

scratch=$(mktemp -d)
prefix=$scratch/prefix
aside="$build.aside-$$"
failures=0
restore() {
  [[ -d "$aside" ]] && mv "$aside" "$build"
  rm -rf "$scratch"
}
trap restore EXIT

check() {
  local what=$1
  shift
  if "$@" >"$scratch/out" 2>&1; then
    printf 'ok    %s\n' "$what"
  else
    printf 'FAIL  %s\n' "$what"
    sed 's/^/      /' "$scratch/out" | head -n 20
    failures=$((failures + 1))
  fi
}

check "cmake --install (default components)" cmake --install "$build" --prefix "$prefix"
check "cmake --install --component stand-ins" cmake --install "$build" --prefix "$prefix" --component stand-ins

libexec=$prefix/libexec/tavisk
installed_binaries=("$libexec/query-worker" "$libexec/view-picker/view-picker")
for library in "${libraries[@]}"; do installed_binaries+=("$prefix/lib/${soname_of[$library]}"); done

# What every installed binary resolves must come from the system, never from the build tree.
resolved_outside_build() {
  local file
  for file in "${installed_binaries[@]}"; do
    readelf -d "$file" | grep -qE 'RPATH|RUNPATH' && { echo "$file has a run path"; return 1; }
    ldd "$file" | grep -E "not found|$PWD/build" && { echo "$file resolves the above"; return 1; }
  done
  return 0
}
check "no run path, nothing resolved from the build tree (ldd)" resolved_outside_build

mv "$build" "$aside"

# A check run against the installed d5-sim, launched as the plug-in launches it: this shell is the
# host, the job directory is private.
worker_check() {
  local job=$scratch/job request=0123456789abcdef0123456789abcdef
  mkdir -m 700 "$job"
  "$libexec/query-worker" check "$(realpath "$libexec/stand-ins/d5-sim")" "$job" "$request" $$ || return 1
  grep -q '"ok":true' "$job/result.json"
}
check "installed query-worker check against the installed d5-sim" worker_check
check "installed view-picker --permission-status" bash -c "'$libexec/view-picker/view-picker' --permission-status | grep -q ."
check "view-picker's cursors beside it" test -s "$libexec/view-picker/resources/eyedropper.svg"

{
  printf '#include <dlfcn.h>\n#include <stdio.h>\n'
  printf '#include "%s"\n' "${headers[@]}"
  cat <<'C'

/* Linked against the library whose export SYMBOL names; then loads it again by its installed path. */
int main(int argc, char** argv) {
  if (SYMBOL() < -1) return 3;
  if (argc < 3) return 2;
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL || dlsym(handle, argv[2]) == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  return 0;
}
C
} >"$scratch/consumer.c"
consumer() {
  local library=$1 name symbol=${probe_of[$1]}
  name=${library//_/-}
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  cc -std=c99 -Wall -Werror -DSYMBOL="$symbol" -o "$scratch/consumer-$library" "$scratch/consumer.c" \
    $(pkg-config --cflags --libs "$name") -ldl -Wl,-rpath,"$prefix/lib" &&
    "$scratch/consumer-$library" "$prefix/lib/${soname_of[$library]}" "$symbol"
}
for library in "${libraries[@]}"; do
  check "C program through pkg-config, dlopen from the installed path: $library" consumer "$library"
done

cmake_consumer() {
  mkdir -p "$scratch/cmake-consumer"
  cat >"$scratch/cmake-consumer/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES C)
find_package(TaviskNative 1 REQUIRED)
add_executable(consumer main.c)
target_link_libraries(consumer PRIVATE Tavisk::frontkeeper Tavisk::swatchward)
CM
  printf '#include "frontkeeper.h"\n#include "swatchward.h"\nint main(void) { return zq_pin_status() == -1 && zq_guard_active() == 0 ? 0 : 1; }\n' \
    >"$scratch/cmake-consumer/main.c"
  cmake -S "$scratch/cmake-consumer" -B "$scratch/cmake-consumer/build" -DCMAKE_PREFIX_PATH="$prefix" &&
    cmake --build "$scratch/cmake-consumer/build" &&
    "$scratch/cmake-consumer/build/consumer"
}
check "CMake consumer through find_package(TaviskNative)" cmake_consumer

mv "$aside" "$build"

packages() {
  (cd "$build" && cpack -G DEB -B "$scratch/packages") || return 1
  local main stand_ins
  main=$(ls "$scratch"/packages/tavisk-native_*.deb) && stand_ins=$(ls "$scratch"/packages/tavisk-native-stand-ins_*.deb) || return 1
  dpkg-deb --contents "$main" >"$scratch/main.txt" && dpkg-deb --contents "$stand_ins" >"$scratch/stand-ins.txt" || return 1
  local entry library entries=(usr/libexec/tavisk/query-worker usr/libexec/tavisk/view-picker/view-picker
    usr/libexec/tavisk/view-picker/resources/eyedropper.svg usr/lib/cmake/TaviskNative/TaviskNativeConfig.cmake)
  for library in "${libraries[@]}"; do
    entries+=("usr/lib/${file_of[$library]}" "usr/lib/${soname_of[$library]}" "usr/lib/pkgconfig/${library//_/-}.pc")
  done
  for entry in "${headers[@]}"; do entries+=("usr/include/tavisk/$entry"); done
  awk '{print $6}' "$scratch/main.txt" >"$scratch/main-paths.txt"
  for entry in "${entries[@]}"; do
    grep -qxF "./$entry" "$scratch/main-paths.txt" || { echo "tavisk-native lacks $entry"; return 1; }
  done
  grep -q stand-ins "$scratch/main.txt" && { echo "tavisk-native carries the stand-ins"; return 1; }
  for entry in d5-sim plugin-sim renderer-sim host-sim; do
    grep -q "usr/libexec/tavisk/stand-ins/$entry" "$scratch/stand-ins.txt" || { echo "stand-ins lack $entry"; return 1; }
  done
  dpkg-deb --field "$main" Depends | grep -q libgtk-3 || { echo "no dependency on GTK computed"; return 1; }
}
check "cpack -G DEB: both packages hold what was promised, with computed dependencies" packages

if ((failures)); then
  echo "check_install: $failures check(s) failed"
  exit 1
fi
echo "check_install: the installed tree works without the build tree"
