#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test against a private
# MariaDB server in a temporary folder, which is removed afterwards.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVANITE_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
"$top/scripts/build.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sorvtest.XXXXXX")
cleanup() { "$top/scripts/test-server.sh" stop "$tmp" || true; rm -rf "$tmp"; }
trap cleanup EXIT INT TERM
"$top/scripts/test-server.sh" start "$tmp"
export MYSQL_UNIX_PORT="$tmp/mysqld.sock"
export SORVANITE_TEST_SOCKET="$tmp/mysqld.sock"
export QT_QPA_PLATFORM=offscreen
cd "$build"
status=0
ctest --output-on-failure -j"$(nproc)" "$@" || status=$?

# A found disc hands its artist to its tracks; this proves, address-sanitized,
# that freeing either side touches nothing freed. The application part's test
# runs there too: its window may go before the part, which must not free the
# cart again. Only these tests and the plug-ins they load are built, so it
# stays short. Qt and the client library hold allocations until exit: leaks
# are not what this looks for.
# Skipped when the caller picks tests by arguments.
if [ $# -eq 0 ]; then
  asan_build=${build%/}-asan
  cmake -S "$top" -B "$asan_build" -DCMAKE_BUILD_TYPE=Debug -DSORVANITE_ASAN=ON >/dev/null
  cmake --build "$asan_build" -j"$(nproc)" --target tst_discpersonsownership discs tst_sorvanitepart
  cd "$asan_build"
  ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 ctest --output-on-failure --no-tests=error \
    -R "^(tst_discpersonsownership|tst_sorvanitepart)\$" || status=1
fi
# The program on a real X server: the end-to-end test once more, and the run
# command's first and second start.
if [ $# -eq 0 ]; then
  "$top/scripts/xvfb-check.sh" || status=1
fi
exit "$status"
