#!/usr/bin/env bash
# Configures (when needed) and builds one tree:
#   build.sh             the program into build/ (SORVANITE_BUILD_DIR): only
#                        what the run command starts, without tests or test hooks
#   build.sh --tests     the test tree build-tests/ (SORVANITE_TEST_BUILD_DIR):
#                        the program with its test hooks, the tests and their plug-ins
#   build.sh --sanitize  the same with AddressSanitizer and UndefinedBehaviorSanitizer,
#                        unoptimised, in build-sanitize/ (SORVANITE_SANITIZE_BUILD_DIR)
# Further arguments name the targets to build instead (the benchmarks, say).
# A new tree uses Ninja when it is installed; a tree configured before keeps its
# generator. ccache, when installed, serves every tree: the program's objects
# compile alike in build/ and build-tests/, and the test code alike in
# build-tests/ and build-sanitize/, so the second of each is mostly hits.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-program}
[ $# -eq 0 ] || shift

case "$kind" in
program)
  build=${SORVANITE_BUILD_DIR:-$top/build}
  targets=(sorvanite_runtime)
  settings=(CMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE:-RelWithDebInfo}
            SORVANITE_TESTS:BOOL=OFF SORVANITE_TEST_HOOKS:BOOL=OFF SORVANITE_SANITIZE:BOOL=OFF)
  ;;
--tests)
  build=${SORVANITE_TEST_BUILD_DIR:-$top/build-tests}
  targets=()
  settings=(CMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE:-RelWithDebInfo}
            SORVANITE_TESTS:BOOL=ON SORVANITE_TEST_HOOKS:BOOL=ON SORVANITE_SANITIZE:BOOL=OFF)
  ;;
--sanitize)
  build=${SORVANITE_SANITIZE_BUILD_DIR:-$top/build-sanitize}
  targets=()
  # The build type of the plain test tree, so that test code compiles alike in
  # both; the sanitized code itself is unoptimised (cmake/Sorvanite.cmake).
  settings=(CMAKE_BUILD_TYPE:STRING=RelWithDebInfo
            SORVANITE_TESTS:BOOL=ON SORVANITE_TEST_HOOKS:BOOL=ON SORVANITE_SANITIZE:BOOL=ON)
  ;;
*) echo "usage: $0 [--tests|--sanitize]" >&2; exit 2 ;;
esac

if command -v ccache >/dev/null 2>&1; then
  settings+=(CMAKE_CXX_COMPILER_LAUNCHER:STRING=ccache)
  # Paths below the clone are hashed relative to it, so trees and clones share
  # hits. The depend mode takes the headers from the compiler's dependency
  # file instead of running the preprocessor once more for every miss.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1} \
         CCACHE_DEPEND=${CCACHE_DEPEND:-1}
fi

# Configuring costs seconds; a tree whose cache already holds these settings
# is left to the build tool, which configures again by itself when a build
# file changed.
cache="$build/CMakeCache.txt"
declare -A cached=()
if [ -f "$cache" ]; then
  while IFS= read -r line; do [ -z "$line" ] || cached[$line]=1; done <"$cache"
fi
configure=0
for setting in "${settings[@]}"; do
  [ -n "${cached[$setting]:-}" ] || { configure=1; break; }
done
ninja=""
[ -z "${cached[CMAKE_GENERATOR:INTERNAL=Ninja]:-}" ] || ninja=$(command -v ninja || true)
if [ "$configure" -eq 1 ]; then
  generator=()
  if [ ! -f "$cache" ] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
    ninja=$(command -v ninja)
  fi
  cmake -S "$top" -B "$build" "${generator[@]}" "${settings[@]/#/-D}" >/dev/null
fi
[ $# -eq 0 ] || targets=("$@")
# Two jobs more than processors, as Ninja's own default: a job that waits on
# the disk or on ccache leaves its processor to another.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(( $(nproc) + 2 ))}
if [ -n "$ninja" ]; then
  # Ninja itself answers an unchanged tree in half the time cmake --build takes.
  exec "$ninja" -C "$build" -j"$jobs" "${targets[@]}"
fi
if [ ${#targets[@]} -gt 0 ]; then targets=(--target "${targets[@]}"); fi
cmake --build "$build" -j"$jobs" "${targets[@]}"
