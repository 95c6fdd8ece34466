#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz and runs each for a while
# over its corpus in fuzz/corpus/<target>.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     default 60 seconds, every target
# New inputs that reach new code go to build-fuzz/corpus/<target>, not into the
# repository; crashes are written to build-fuzz/crashes/<target>/. To keep an
# input for good, minimize the corpus into fuzz/corpus/<target> by hand:
#   build-fuzz/fuzz/<target> -merge=1 fuzz/corpus/<target> build-fuzz/corpus/<target>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVANITE_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_manufacturerreply fuzz_xmlmodel fuzz_minvalidators fuzz_shopreply)

"$top/scripts/deps.sh"
if ! command -v clang++ >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y -q --no-install-recommends clang
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVANITE_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# The shop target builds media, which look things up on a database.
if [[ " ${targets[*]} " == *" fuzz_shopreply "* ]] && [ -z "${SORVANITE_TEST_SOCKET:-}" ]; then
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/sorvfuzz.XXXXXX")
  cleanup() { "$top/scripts/test-server.sh" stop "$tmp" || true; rm -rf "$tmp"; }
  trap cleanup EXIT INT TERM
  "$top/scripts/test-server.sh" start "$tmp"
  export MYSQL_UNIX_PORT="$tmp/mysqld.sock"
  export SORVANITE_TEST_SOCKET="$tmp/mysqld.sock"
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$top/scripts/sanitizers.supp"
status=0
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/crashes/$target"
  echo "== $target: ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$target/" \
    "$build/corpus/$target" "$top/fuzz/corpus/$target" || status=1
done
exit "$status"
