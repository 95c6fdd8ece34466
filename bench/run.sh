#!/usr/bin/env bash
# Builds and runs the benchmarks on a throw-away private MariaDB server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The test tree: the benchmarks stand on the test support.
build="${BUILD_DIR:-${SORVANITE_TEST_BUILD_DIR:-$root/build-tests}}"
"$root/scripts/deps.sh"
SORVANITE_TEST_BUILD_DIR="$build" "$root/scripts/build.sh" --tests bench_minvalidator bench_media bench_editor \
  bench_discs bench_statistics bench_prefixcheck bench_stalledserver bench_manufacturerreply bench_storemarks
dir="$(mktemp -d)"
trap '"$root/scripts/test-server.sh" stop "$dir"; rm -rf "$dir"' EXIT
"$root/scripts/test-server.sh" start "$dir"
export SORVANITE_TEST_SOCKET="$dir/mysqld.sock" MYSQL_UNIX_PORT="$dir/mysqld.sock" QT_QPA_PLATFORM=offscreen
cd "$build/runtime"
"$build/bench/bench_minvalidator" "$@"
"$build/bench/bench_media" "$@"
"$build/bench/bench_editor" "$@"
"$build/bench/bench_discs" "$@"
"$build/bench/bench_statistics" "$@"
"$build/bench/bench_prefixcheck" "$@"
"$build/bench/bench_stalledserver" "$@"
"$build/bench/bench_manufacturerreply" "$@"
"$build/bench/bench_storemarks" "$@"
