#!/usr/bin/env bash
# Runs the catalogue's cluster test: starts a three-node MariaDB Galera
# cluster with HAProxy in front of it on 127.0.0.1 in a temporary folder
# (scripts/galera-cluster.sh), runs tst_galera against it and
# stops and removes the cluster whatever happens. Run as root (the servers
# run as the "mysql" user). Arguments go to the test binary; set
# SORVANITE_GALERA_STORES to change the number of media each writer adds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVANITE_TEST_BUILD_DIR:-$top/build-tests}
cluster="$top/scripts/galera-cluster.sh"

SORVANITE_TEST_BUILD_DIR="$build" "$top/scripts/build.sh" --tests tst_galera >/dev/null

# SORVANITE_GALERA_STARTED names a cluster's folder that the caller started
# (scripts/test.sh, beside the sanitized suite); it is stopped and removed
# here all the same.
tmp=${SORVANITE_GALERA_STARTED:-}
cleanup() { "$cluster" stop "$tmp" >/dev/null 2>&1 || true; rm -rf "$tmp"; }
trap cleanup EXIT INT TERM
if [ -z "$tmp" ]; then
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/sorvgalera.XXXXXX")
  echo "starting a three-node cluster in $tmp" >&2
  "$cluster" start "$tmp"
fi
set -a
. "$tmp/cluster.env"
set +a
export SORVANITE_GALERA_DIR="$tmp" SORVANITE_GALERA_SCRIPT="$cluster"
export QT_QPA_PLATFORM=offscreen LANG=${LANG:-C.UTF-8} QTEST_FUNCTION_TIMEOUT=1800000
cd "$build"
"$build/testbin/tst_galera" "$@"
