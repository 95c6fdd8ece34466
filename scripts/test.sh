#!/usr/bin/env bash
# Installs what is missing, builds the test trees, and runs every test against
# a private MariaDB server in a temporary folder, which is removed afterwards.
#   scripts/test.sh                    the suite (build-tests/), then the whole
#                                      suite sanitized (build-sanitize/), the
#                                      program on Xvfb (scripts/xvfb-check.sh)
#                                      and the catalogue on a three-node cluster
#                                      behind HAProxy (scripts/galera-test.sh);
#                                      with four processors or more the last two
#                                      run beside the suites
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
# What each part took, printed at the end (and by CI's log).
started=$(date +%s)
mark=$started
times=()
side_times=()
took() { # what
  local now
  now=$(date +%s)
  times+=("$(printf '%-48s %5d s' "$1" $(( now - mark )))")
  mark=$now
}
report_times() {
  [ ${#times[@]} -gt 0 ] || return 0
  echo "== Times ($(nproc) processors)"
  printf '%s\n' "${times[@]}"
  [ ${#side_times[@]} -eq 0 ] || printf '%s\n' "${side_times[@]}"
  printf '%-48s %5d s\n' "the test command in all" $(( $(date +%s) - started ))
}
"$top/scripts/deps.sh"
# A whole run: both suites, the program on Xvfb and the cluster.
whole=0
[ "$plain" -eq 1 ] && [ "$sanitized" -eq 1 ] && [ $# -eq 0 ] && whole=1
# The cluster's servers run as the "mysql" user, which only root can do.
cluster=0
[ "$whole" -eq 1 ] && [ "$(id -u)" -eq 0 ] && cluster=1
# Most tests wait on the server or on a timer rather than compute, so with
# four processors or more the cluster test runs beside the plain suite and
# the program on Xvfb beside the sanitized one; on fewer, one after another,
# so that the tests' bounds hold on a small machine.
beside=0
[ "$whole" -eq 1 ] && [ "$(nproc)" -ge 4 ] && beside=1

tmp=$("$top/scripts/test-server.sh" folder sorvtest)
builder=""
cluster_starter=""
cluster_runner=""
xvfb_runner=""
cluster_dir=""
cleanup() {
  local job
  for job in "$builder" "$cluster_starter" "$cluster_runner" "$xvfb_runner"; do
    [ -z "$job" ] || kill -- -"$job" 2>/dev/null || true
  done
  if [ -n "$cluster_dir" ]; then
    "$top/scripts/galera-cluster.sh" stop "$cluster_dir" >/dev/null 2>&1 || true
    rm -rf "$cluster_dir"
  fi
  "$top/scripts/test-server.sh" stop "$tmp" || true
  rm -rf "$tmp"
  report_times
}
trap cleanup EXIT INT TERM
[ "$plain" -eq 0 ] || "$top/scripts/build.sh" --tests
took "packages and the test build"

"$top/scripts/test-server.sh" start "$tmp"
export MYSQL_UNIX_PORT="$tmp/mysqld.sock"
export SORVANITE_TEST_SOCKET="$tmp/mysqld.sock"
export SORVANITE_TEST_PRISTINE_DATA="$tmp/pristine"
export QT_QPA_PLATFORM=offscreen
# Many tests wait on the server or on a timer rather than compute, so two
# more run than there are processors; CTest starts the slowest first.
jobs=$(( $(nproc) + 2 ))
sanitizer_env() {
  export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$top/scripts/sanitizers.supp"
}
# A part that runs beside another writes its output to a file, shown once
# it has ended, and its own time beside the times of the parts it ran with.
side_start() { # name command...
  local name=$1
  shift
  date +%s >"$tmp/$name.started"
  setsid bash -c '"$@" >"$0.log" 2>&1; rc=$?; date +%s >"$0.ended"; exit $rc' "$tmp/$name" "$@" &
}
side_wait() { # pid name what
  local rc=0 ended
  wait "$1" || rc=1
  ended=$(cat "$tmp/$2.ended" 2>/dev/null || date +%s)
  side_times+=("$(printf '%-48s %5d s' "$3" $(( ended - $(cat "$tmp/$2.started") )))")
  echo "== $3"
  cat "$tmp/$2.log"
  return "$rc"
}
status=0
sanitize_built=-1
# The catalogue on a cluster, as sites run it, with fewer stores than the run
# by hand.
export SORVANITE_GALERA_STORES=${SORVANITE_GALERA_STORES:-60}
if [ "$cluster" -eq 1 ] && [ "$beside" -eq 1 ]; then
  # It starts its own cluster; its start and its test outlast the plain suite.
  # At the sanitized build's priority: at the tests' own, its servers and
  # scripts took the processors from the plain suite's tests and, so slowed,
  # twice the processor time they take alone.
  side_start cluster nice -n 10 "$top/scripts/galera-test.sh"
  cluster_runner=$!
fi
if [ "$plain" -eq 1 ] && [ "$sanitized" -eq 1 ]; then
  # The sanitized tree builds while the plain suite runs, which leaves the
  # processors mostly idle; at a lower priority, so the tests' timing holds.
  log="$tmp/build-sanitize.log"
  setsid nice -n 10 "$top/scripts/build.sh" --sanitize >"$log" 2>&1 &
  builder=$!
  (cd "$test_build" && ctest --output-on-failure -j"$jobs" "$@") || status=$?
  took "the plain suite (the sanitized build beside it)"
  echo "== The sanitized build (built during the plain suite)"
  if wait "$builder"; then sanitize_built=0; else sanitize_built=1; fi
  builder=""
  cat "$log"
  took "the rest of the sanitized build"
elif [ "$plain" -eq 1 ]; then
  (cd "$test_build" && ctest --output-on-failure -j"$jobs" "$@") || status=$?
  took "the plain suite"
fi
# A warning, not a failure: times swing with the machine's load, and a shared
# CI machine would fail the command at random. A whole run only: a part of
# the suite runs beside fewer tests, so faster than in the list.
if [ "$plain" -eq 1 ] && [ $# -eq 0 ]; then
  "$top/scripts/test-costs.sh" --check "$test_build" || true
fi

# The program on a real X server: the end-to-end test once more, and the run
# command's first and second start.
if [ "$whole" -eq 1 ] && [ "$beside" -eq 1 ]; then
  side_start xvfb "$top/scripts/xvfb-check.sh"
  xvfb_runner=$!
fi
# The whole suite once more, sanitized. Qt and the client library hold
# allocations until exit on purpose, so leaks are not looked for; any other
# finding stops the test. Known findings inside Qt or the client library are
# suppressed by name in scripts/sanitizers.supp.
if [ "$sanitized" -eq 1 ]; then
  if [ "$sanitize_built" -lt 0 ]; then
    if "$top/scripts/build.sh" --sanitize; then sanitize_built=0; else sanitize_built=1; fi
    took "the sanitized build"
  fi
  # On a small machine the cluster's three servers start beside the
  # sanitized suite, which leaves the cluster test only its own run at the end.
  if [ "$cluster" -eq 1 ] && [ "$beside" -eq 0 ]; then
    cluster_dir=$("$top/scripts/test-server.sh" folder sorvgalera)
    setsid nice -n 10 "$top/scripts/galera-cluster.sh" start "$cluster_dir" >"$tmp/galera-start.log" 2>&1 &
    cluster_starter=$!
  fi
  if [ "$sanitize_built" -eq 0 ]; then
    (sanitizer_env && cd "$sanitize_build" && ctest --output-on-failure --no-tests=error -j"$jobs" "$@") || status=1
    took "the sanitized suite"
  else
    status=1
  fi
fi
if [ -n "$xvfb_runner" ]; then
  side_wait "$xvfb_runner" xvfb "the program on Xvfb (beside the sanitized suite)" || status=1
  xvfb_runner=""
  took "the wait for the program on Xvfb"
elif [ "$whole" -eq 1 ]; then
  "$top/scripts/xvfb-check.sh" || status=1
  took "the program on Xvfb"
fi
if [ -n "$cluster_runner" ]; then
  side_wait "$cluster_runner" cluster "the cluster test (beside the suites)" || status=1
  cluster_runner=""
  took "the wait for the cluster test"
elif [ "$cluster" -eq 1 ]; then
  if [ -n "$cluster_starter" ]; then
    if wait "$cluster_starter"; then
      export SORVANITE_GALERA_STARTED=$cluster_dir
    else
      echo "the cluster started beside the sanitized suite failed; starting one anew:"
      cat "$tmp/galera-start.log"
      "$top/scripts/galera-cluster.sh" stop "$cluster_dir" >/dev/null 2>&1 || true
      rm -rf "$cluster_dir"
    fi
    cluster_starter=""
    # galera-test.sh stops and removes it from here on.
    cluster_dir=""
  fi
  echo "== The catalogue on a three-node Galera cluster behind HAProxy"
  "$top/scripts/galera-test.sh" || status=1
  took "the cluster test"
elif [ "$whole" -eq 1 ]; then
  echo "cluster test skipped: it must run as root (its servers run as the mysql user)"
  # CI runs as root: a skip there would hide the cluster.
  [ -z "${CI:-}" ] || status=1
fi
exit "$status"
