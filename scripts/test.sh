#!/usr/bin/env bash
# Installs what is missing, builds the test trees, and runs every test against
# a private MariaDB server in a temporary folder, which is removed afterwards.
#   scripts/test.sh                    the suite (build-tests/), then the whole
#                                      suite sanitized (build-sanitize/), then
#                                      the program on Xvfb (scripts/xvfb-check.sh),
#                                      then the catalogue on a three-node cluster
#                                      behind HAProxy (scripts/galera-test.sh)
#   scripts/test.sh --sanitize [ARGS]  only the sanitized suite; ARGS go to ctest
#   scripts/test.sh ARGS               only the plain suite; ARGS go to ctest
# The test trees carry the test hooks; the run command's tree build/ does not.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
test_build=${SORVANITE_TEST_BUILD_DIR:-$top/build-tests}
sanitize_build=${SORVANITE_SANITIZE_BUILD_DIR:-$top/build-sanitize}
export SORVANITE_TEST_BUILD_DIR=$test_build SORVANITE_SANITIZE_BUILD_DIR=$sanitize_build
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
[ "$plain" -eq 0 ] || "$top/scripts/build.sh" --tests

tmp=$("$top/scripts/test-server.sh" folder sorvtest)
builder=""
cleanup() {
  [ -z "$builder" ] || kill -- -"$builder" 2>/dev/null || true
  "$top/scripts/test-server.sh" stop "$tmp" || true
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM
"$top/scripts/test-server.sh" start "$tmp"
export MYSQL_UNIX_PORT="$tmp/mysqld.sock"
export SORVANITE_TEST_SOCKET="$tmp/mysqld.sock"
export QT_QPA_PLATFORM=offscreen
# Many tests wait on the server or on a timer rather than compute, so two
# more run than there are processors; CTest starts the slowest first.
jobs=$(( $(nproc) + 2 ))
sanitizer_env() {
  export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$top/scripts/sanitizers.supp"
}
status=0
sanitize_built=-1
if [ "$plain" -eq 1 ] && [ "$sanitized" -eq 1 ]; then
  # The sanitized tree builds while the plain suite runs, which leaves the
  # processors mostly idle; at a lower priority, so the tests' timing holds.
  log="$tmp/build-sanitize.log"
  setsid nice -n 10 "$top/scripts/build.sh" --sanitize >"$log" 2>&1 &
  builder=$!
  (cd "$test_build" && ctest --output-on-failure -j"$jobs" "$@") || status=$?
  echo "== The sanitized build (built during the plain suite)"
  if wait "$builder"; then sanitize_built=0; else sanitize_built=1; fi
  builder=""
  cat "$log"
elif [ "$plain" -eq 1 ]; then
  (cd "$test_build" && ctest --output-on-failure -j"$jobs" "$@") || status=$?
fi

# The whole suite once more, sanitized. Qt and the client library hold
# allocations until exit on purpose, so leaks are not looked for; any other
# finding stops the test. Known findings inside Qt or the client library are
# suppressed by name in scripts/sanitizers.supp.
if [ "$sanitized" -eq 1 ]; then
  if [ "$sanitize_built" -lt 0 ]; then
    if "$top/scripts/build.sh" --sanitize; then sanitize_built=0; else sanitize_built=1; fi
  fi
  if [ "$sanitize_built" -eq 0 ]; then
    (sanitizer_env && cd "$sanitize_build" && ctest --output-on-failure --no-tests=error -j"$jobs" "$@") || status=1
  else
    status=1
  fi
fi
# The program on a real X server: the end-to-end test once more, and the run
# command's first and second start.
if [ "$plain" -eq 1 ] && [ $# -eq 0 ]; then
  "$top/scripts/xvfb-check.sh" || status=1
fi
# The catalogue on a cluster, as sites run it, with fewer stores than the run
# by hand. Its servers run as the "mysql" user, which only root can do.
if [ "$plain" -eq 1 ] && [ $# -eq 0 ]; then
  echo "== The catalogue on a three-node Galera cluster behind HAProxy"
  if [ "$(id -u)" -ne 0 ]; then
    echo "cluster test skipped: it must run as root (its servers run as the mysql user)"
    # CI runs as root: a skip there would hide the cluster.
    [ -z "${CI:-}" ] || status=1
  else
    SORVANITE_GALERA_STORES=${SORVANITE_GALERA_STORES:-60} "$top/scripts/galera-test.sh" || status=1
  fi
fi
exit "$status"
