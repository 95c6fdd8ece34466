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
# (scripts/test.sh on fewer than four processors, beside the sanitized
# suite); it is stopped and removed here all the same.
tmp=${SORVANITE_GALERA_STARTED:-}
cleanup() { "$cluster" stop "$tmp" >/dev/null 2>&1 || true; rm -rf "$tmp"; }
trap cleanup EXIT INT TERM
if [ -z "$tmp" ]; then
  # In memory where there is some: the state transfers write each node's
  # data once more.
  tmp=$("$top/scripts/test-server.sh" folder sorvgalera)
  echo "starting a three-node cluster in $tmp" >&2
  "$cluster" start "$tmp"
fi

# Every port of the cluster (the nodes' and the proxy's, as their
# configurations name them) lies outside the range the kernel takes the
# ports of outgoing connections from.
read -r lo hi </proc/sys/net/ipv4/ip_local_port_range
ports=$(cat "$tmp"/node[123]/my.cnf "$tmp/haproxy.cfg" | grep -oE '(^port=|127\.0\.0\.1:)[0-9]+' | grep -oE '[0-9]+$' | sort -un)
[ "$(wc -l <<<"$ports")" -ge 14 ] || { echo "found only these ports of the cluster: $ports" >&2; exit 1; }
for p in $ports; do
  if [ "$p" -ge "$lo" ] && [ "$p" -le "$hi" ]; then
    echo "port $p of the cluster lies in the ephemeral range $lo-$hi" >&2
    exit 1
  fi
done
echo "the cluster's $(wc -l <<<"$ports") ports ($(head -n1 <<<"$ports")-$(tail -n1 <<<"$ports")) lie outside the ephemeral range $lo-$hi" >&2

# What the proxy's health checks cost while the cluster is idle: the proxy's
# processor time, with any program it ran and waited for, over 20 s.
proxy_ticks() { awk '{print $14 + $15 + $16 + $17}' "/proc/$(cat "$tmp/haproxy.pid")/stat"; }
t0=$(proxy_ticks) s0=$(date +%s%N)
sleep 20
t1=$(proxy_ticks) s1=$(date +%s%N)
permille=$(( (t1 - t0) * 1000000000 / $(getconf CLK_TCK) * 1000 / (s1 - s0) ))
echo "the proxy's health checks of three idle nodes took $((t1 - t0)) ticks of 1/$(getconf CLK_TCK) s of processor in $(( (s1 - s0) / 1000000 )) ms: $((permille / 10)).$((permille % 10)) % of one processor" >&2
[ "$permille" -le 50 ] || { echo "the health checks cost more than 5 % of one processor" >&2; exit 1; }
set -a
. "$tmp/cluster.env"
set +a
export SORVANITE_GALERA_DIR="$tmp" SORVANITE_GALERA_SCRIPT="$cluster"
export QT_QPA_PLATFORM=offscreen LANG=${LANG:-C.UTF-8} QTEST_FUNCTION_TIMEOUT=1800000
cd "$build"
"$build/testbin/tst_galera" "$@"
