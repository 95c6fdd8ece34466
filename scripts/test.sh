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
ctest --output-on-failure -j"$(nproc)" "$@"
