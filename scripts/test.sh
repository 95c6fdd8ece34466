#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test against a private
# MariaDB server in a temporary folder, which is removed afterwards.
#   scripts/test.sh                 the suite, then the whole suite sanitized
#   scripts/test.sh --sanitize [ARGS]  only the sanitized suite; ARGS go to ctest
#   scripts/test.sh ARGS            only the plain suite; ARGS go to ctest
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVANITE_BUILD_DIR:-$top/build}
sanitize_build=${build%/}-sanitize
plain=1
sanitized=0
if [ "${1:-}" = "--sanitize" ]; then
  shift
  plain=0
  sanitized=1
elif [ $# -eq 0 ]; then
  sanitized=1
fi
"$top/scripts/deps.sh"
[ "$plain" -eq 0 ] || "$top/scripts/build.sh"

# Every target with AddressSanitizer and UndefinedBehaviorSanitizer: the tests
# load the launcher, plug-ins and test plug-ins, which must carry the same
# run-time. Debug keeps the build short; ccache, when there, keeps rebuilds short.
build_sanitized() {
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$top" -B "$sanitize_build" -DCMAKE_BUILD_TYPE=Debug -DSORVANITE_SANITIZE=ON \
    "${launcher[@]}" >/dev/null
  cmake --build "$sanitize_build" -j"$(nproc)"
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sorvtest.XXXXXX")
cleanup() { "$top/scripts/test-server.sh" stop "$tmp" || true; rm -rf "$tmp"; }
trap cleanup EXIT INT TERM
"$top/scripts/test-server.sh" start "$tmp"
export MYSQL_UNIX_PORT="$tmp/mysqld.sock"
export SORVANITE_TEST_SOCKET="$tmp/mysqld.sock"
export QT_QPA_PLATFORM=offscreen
status=0
if [ "$plain" -eq 1 ]; then
  (cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@") || status=$?
fi

# The whole suite once more, sanitized. Qt and the client library hold
# allocations until exit on purpose, so leaks are not looked for; any other
# finding stops the test. Known findings inside Qt or the client library are
# suppressed by name in scripts/sanitizers.supp.
if [ "$sanitized" -eq 1 ]; then
  if build_sanitized; then
    export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$top/scripts/sanitizers.supp"
    (cd "$sanitize_build" && ctest --output-on-failure --no-tests=error -j"$(nproc)" "$@") || status=1
    unset ASAN_OPTIONS UBSAN_OPTIONS
  else
    status=1
  fi
fi
# The program on a real X server: the end-to-end test once more, and the run
# command's first and second start.
if [ "$plain" -eq 1 ] && [ $# -eq 0 ]; then
  "$top/scripts/xvfb-check.sh" || status=1
fi
exit "$status"
