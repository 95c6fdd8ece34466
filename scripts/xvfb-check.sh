#!/usr/bin/env bash
# Runs the program on a real X server (Xvfb): the end-to-end test once more
# under the xcb platform, then the run command with a fresh data folder, which
# must show the set-up wizard, and a second time, which must reuse the
# private server the first run created. Between them it checks that the run
# command's tree carries none of the test hooks the test tree has. Expects the
# test server's environment (MYSQL_UNIX_PORT, SORVANITE_TEST_SOCKET) from
# scripts/test.sh and a built test tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVANITE_BUILD_DIR:-$top/build}
test_build=${SORVANITE_TEST_BUILD_DIR:-$top/build-tests}

work=$("$top/scripts/test-server.sh" folder sorvxvfb)
xpid=""
runpid=""
cleanup() {
  [ -n "$runpid" ] && kill -- -"$runpid" 2>/dev/null || true
  if [ -S "$work/data/sorvanite/mariadb/mysqld.sock" ]; then
    "$(command -v mariadb-admin || command -v mysqladmin)" --no-defaults \
        --socket="$work/data/sorvanite/mariadb/mysqld.sock" -u"$(id -un)" shutdown 2>/dev/null || true
  fi
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A display number nobody uses.
display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "No free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 1 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo -display "$display" >/dev/null 2>&1 || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY="$display"

# Waits until a top-level window with the given title is mapped at a non-zero size.
wait_window() {
  local title=$1 log=$2
  for _ in $(seq 1 1200); do
    if xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | grep -Eq '[1-9][0-9]*x[1-9][0-9]*\+'; then
      return 0
    fi
    if [ -n "$runpid" ] && ! kill -0 "$runpid" 2>/dev/null; then
      echo "The program ended before its window \"$title\" appeared:" >&2; cat "$log" >&2; return 1
    fi
    sleep 0.1
  done
  echo "No window \"$title\" appeared:" >&2; cat "$log" >&2
  return 1
}

# The test hooks a runtime tree carries: the exported "...ForTesting"
# functions of its launcher, libraries and plug-ins, and the variable that
# redirects the shop.
hooks_in() {
  local file
  find "$1" -type f \( -name '*.so*' -o -perm -u+x \) | sort | while read -r file; do
    nm -DC --defined-only "$file" 2>/dev/null | grep -o '[A-Za-z_:]*ForTesting' | sed "s|^|${file#"$1"/}: |"
    if grep -qa SORVANITE_TEST_SHOP_HOSTS "$file"; then echo "${file#"$1"/}: SORVANITE_TEST_SHOP_HOSTS"; fi
  done
}

status=0
echo "== The end-to-end test on X (xcb)"
QT_QPA_PLATFORM=xcb SORVANITE_SCREENSHOT="$test_build/screenshot.png" \
  SORVANITE_RESULT_SCREENSHOT="$test_build/result-table.png" "$test_build/testbin/tst_endtoend" || status=1

# The run command under its own data and settings folders, as a new user has them.
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM MYSQL_UNIX_PORT
for run in 1 2; do
  echo "== The run command, run $run"
  log="$work/run$run.log"
  setsid "$top/scripts/run.sh" >"$log" 2>&1 &
  runpid=$!
  if ! wait_window "Set-up" "$log"; then status=1; fi
  kill -- -"$runpid" 2>/dev/null || true
  wait "$runpid" 2>/dev/null || true
  runpid=""
  created=$(grep -c "Creating the private database server" "$log" || true)
  if [ "$run" = 1 ] && [ "$created" != 1 ]; then echo "The first run did not create its server" >&2; status=1; fi
  if [ "$run" = 2 ] && [ "$created" != 0 ]; then echo "The second run did not reuse the server" >&2; status=1; fi
  if [ "$run" = 1 ]; then firstpid=$(cat "$work/data/sorvanite/mariadb/mysqld.pid"); fi
  if [ "$run" = 1 ]; then
    echo "== No test hooks in the run command's tree"
    found=$(hooks_in "$build/runtime")
    if [ -n "$found" ]; then echo "The run command's tree carries test hooks:" >&2; echo "$found" >&2; status=1; fi
    # The same look finds them where they belong, so it is not blind.
    expected=$(hooks_in "$test_build/runtime")
    for hook in failCommitsForTesting setTimeoutCapForTesting setSessionCheckForTesting \
                setTransferTimeoutForTesting setDeadlineForTesting readReplyForTesting SORVANITE_TEST_SHOP_HOSTS; do
      grep -q "$hook" <<<"$expected" || { echo "The test tree lacks the hook $hook" >&2; status=1; }
    done
  fi
done
if [ "$(cat "$work/data/sorvanite/mariadb/mysqld.pid")" != "$firstpid" ]; then
  echo "The second run started another server" >&2; status=1
fi
exit "$status"
