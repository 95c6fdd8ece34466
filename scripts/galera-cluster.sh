#!/usr/bin/env bash
# Starts or stops a three-node MariaDB Galera cluster on 127.0.0.1 in a folder,
# with HAProxy in front of it as a site runs one.
#   galera-cluster.sh start DIR          -> nodes 1 to 3 up, joined and synced,
#                                           the proxy up and seeing all three
#   galera-cluster.sh stop DIR           -> proxy and every node down (the folder stays)
#   galera-cluster.sh stop-node DIR N    -> node N down, the others carry on
#   galera-cluster.sh start-node DIR N   -> node N joins again and catches up
#   galera-cluster.sh start-node-empty DIR N
#                                        -> node N (stopped) joins with its data
#                                           removed, as a new node: it takes a
#                                           full state transfer from a donor
#   galera-cluster.sh status DIR         -> size and state as each node sees them
# DIR/cluster.env names each node's address (SORVANITE_GALERA_NODE1..3 as
# host:port) and socket, and the proxy's: SORVANITE_GALERA_PROXY (host:port),
# SORVANITE_GALERA_PROXY_SOCKET (the same service on a Unix socket) and
# SORVANITE_GALERA_PROXY_ADMIN (its runtime API, host:port). The proxy sends
# every connection to one node: node 1 at first; when the node that has them
# fails its health check, node 2, else node 3; a node that comes back gets
# none until the one that took over fails (DIR/haproxy.cfg). On every node
# root logs in without a password on the node's socket
# (DIR/nodeN/mysqld.sock) and as root/test over TCP from 127.0.0.1. Nothing
# listens beyond the loopback.
# Run as root: the servers run as the "mysql" user (GALERA_USER), the system
# user by which the state transfer's login of that name is identified.
# The cluster's fourteen ports lie within 32 from a first one: GALERA_BASE_PORT,
# or a free one below the kernel's ephemeral range.
set -euo pipefail
cmd=${1:?start|stop|stop-node|start-node|start-node-empty|status}
dir=${2:?folder}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
provider=${GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}
runas=${GALERA_USER:-mysql}
envfile="$dir/cluster.env"

find_tool() { for t in "$@"; do command -v "$t" >/dev/null 2>&1 && { command -v "$t"; return; }; [ -x "/usr/sbin/$t" ] && { echo "/usr/sbin/$t"; return; }; done; echo "missing: $*" >&2; exit 1; }
server=$(find_tool mariadbd mysqld)
admin=$(find_tool mariadb-admin mysqladmin)
client=$(find_tool mariadb mysql)

# Node n uses base+10(n-1): the SQL port, +1 group communication,
# +2 incremental state transfer, +3 full state transfer (mariabackup).
port_of() { echo $((base + 10 * ($1 - 1) + $2)); }
sock_of() { echo "$dir/node$1/mysqld.sock"; }
pid_of() { cat "$dir/node$1/mysqld.pid" 2>/dev/null || true; }

# The proxy takes base+30 for the catalogue and base+31 for its runtime API.
proxy_port() { echo $((base + 30)); }
admin_port() { echo $((base + 31)); }

# The kernel picks the local port of every outgoing connection of the machine
# from its ephemeral range: a node's port in that range may be held by one of
# them when the node binds it (the incremental transfer's, only when the node
# rejoins). The cluster's ports therefore lie below that range.
ephemeral_range() {
  local lo hi
  read -r lo hi 2>/dev/null </proc/sys/net/ipv4/ip_local_port_range || { lo=32768; hi=60999; }
  echo "$lo $hi"
}

# Clusters started at once on this machine take their ranges here: a port a
# cluster has not bound yet (the transfers') is not seen as in use.
reservations=/tmp/sorvanite-galera-ports

ports_free() {
  local b=$1 k used r target
  used=$(ss -Htan 2>/dev/null | awk '{print $4}' | sed 's/.*://' | sort -u)
  for k in $(seq 0 31); do grep -qx "$((b + k))" <<<"$used" && return 1; done
  for r in "$reservations"/*; do
    [ -L "$r" ] || continue
    target=$(readlink "$r")
    [ "$target" = "$dir" ] && continue
    # A folder removed without a stop left its reservation behind.
    [ -d "$target" ] || { rm -f "$r"; continue; }
    r=${r##*/}
    [ "$r" -gt $((b - 32)) ] && [ "$r" -lt $((b + 32)) ] && return 1
  done
  return 0
}

# Picks and reserves the first port of the cluster's 32.
choose_base() {
  local lo hi first last b
  read -r lo hi <<<"$(ephemeral_range)"
  mkdir -p "$reservations"
  exec 9>"$reservations/.lock"
  flock 9
  if [ -n "${GALERA_BASE_PORT:-}" ]; then
    b=$GALERA_BASE_PORT
    [ "$b" -gt "$hi" ] || [ $((b + 31)) -lt "$lo" ] \
      || echo "warning: ports $b-$((b + 31)) overlap the ephemeral range $lo-$hi; a node may find its transfer port taken when it rejoins" >&2
    ports_free "$b" || { echo "ports $b-$((b + 31)) are in use or taken by another cluster" >&2; exit 1; }
  else
    first=20000 last=$((lo - 32))
    [ $((last - first)) -ge 1000 ] || first=1024
    if [ "$last" -lt "$first" ]; then
      # No room below the range: above it, if there is room there.
      first=$((hi + 1)) last=$((65535 - 31))
    fi
    [ "$last" -ge "$first" ] || { echo "no room for 32 ports outside the ephemeral range $lo-$hi" >&2; exit 1; }
    b=""
    for _ in $(seq 1 100); do
      b=$((first + (RANDOM * 32768 + RANDOM) % ((last - first) / 40 + 1) * 40))
      ports_free "$b" && break
      b=""
    done
    [ -n "$b" ] || { echo "no free range of 32 ports found in $first-$((last + 31))" >&2; exit 1; }
  fi
  ln -sfn "$dir" "$reservations/$b"
  exec 9>&-
  echo "$b"
}

release_base() {
  [ "$(readlink "$reservations/$base" 2>/dev/null)" = "$dir" ] && rm -f "$reservations/$base"
  return 0
}

sql() { # node statement
  "$client" --no-defaults --socket="$(sock_of "$1")" -uroot -N -B -e "$2"
}
status_of() { # node variable
  sql "$1" "SHOW GLOBAL STATUS LIKE '$2'" 2>/dev/null | awk '{print $2}'
}

write_config() { # node
  local n=$1 gaddr="" k
  for k in 1 2 3; do gaddr+="${gaddr:+,}127.0.0.1:$(port_of "$k" 1)"; done
  # Nodes 2 and 3 take a full state from node 1, the node the proxy sends
  # the users to at first: mariabackup copies without holding back its
  # writers, and the cluster test stores through it meanwhile. Another node
  # gives it when node 1 cannot.
  local donor=""
  [ "$n" -ne 1 ] && donor="wsrep_sst_donor=node1,"
  cat >"$dir/node$n/my.cnf" <<EOF
[mysqld]
user=$runas
datadir=$dir/node$n/data
socket=$(sock_of "$n")
pid-file=$dir/node$n/mysqld.pid
log-error=$dir/node$n/error.log
bind-address=127.0.0.1
port=$(port_of "$n" 0)
skip-name-resolve
sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
innodb-buffer-pool-size=64M
innodb-flush-log-at-trx-commit=0
innodb-doublewrite=0
max-connections=200
binlog_format=ROW
default_storage_engine=InnoDB
innodb_autoinc_lock_mode=2
wsrep_on=ON
wsrep_provider=$provider
wsrep_cluster_name=sorvanite-test
wsrep_cluster_address=gcomm://$gaddr
wsrep_node_name=node$n
wsrep_node_address=127.0.0.1:$(port_of "$n" 1)
wsrep_node_incoming_address=127.0.0.1:$(port_of "$n" 0)
wsrep_sst_method=mariabackup
# The login $runas@localhost, identified by the system user the server runs as.
wsrep_sst_auth=$runas:
# A table without a primary key is refused, as the catalogue must not have one.
wsrep_mode=REQUIRED_PRIMARY_KEY
wsrep_sst_receive_address=127.0.0.1:$(port_of "$n" 3)
$donor
wsrep_provider_options="gmcast.listen_addr=tcp://127.0.0.1:$(port_of "$n" 1);ist.recv_addr=127.0.0.1:$(port_of "$n" 2);gcache.size=64M"

[sst]
# The transfer's logs and files stay in the node's folder.
sst-log-archive-dir=$dir/node$n/sst-logs
tmpdir=$dir/node$n/sst-tmp
EOF
  mkdir -p "$dir/node$n/sst-tmp"
}

# Waits until the node answers and is Synced, or fails with its log. The
# server may end before it wrote its pid file (a joiner whose donor died
# during the transfer): it is watched by the pid it was started with.
wait_synced() { # node server-pid
  local n=$1 spid=$2 state
  for _ in $(seq 1 1800); do
    state=$(status_of "$n" wsrep_local_state_comment || true)
    if [ "$state" = "Synced" ] && [ "$(status_of "$n" wsrep_ready)" = "ON" ]; then return 0; fi
    server_alive "$spid" || break
    sleep 0.1
  done
  if server_alive "$spid"; then
    echo "node $n did not reach Synced in time; the last lines of its error log:" >&2
  else
    end_leftover_transfer "$spid"
    echo "node $n ended before it was Synced; the last lines of its error log:" >&2
  fi
  tail -n 40 "$dir/node$n/error.log" >&2 || true
  return 1
}

server_alive() { # pid
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  line=${line##*) }
  [ "${line%% *}" != Z ]
}

# A joiner that ended leaves its transfer's script (with socat and mbstream)
# running for minutes, and socat holds the node's transfer port: the next
# start of the node could not receive its state. The script names its
# server with --parent; it and what it started are ended.
end_leftover_transfer() { # server-pid
  local tree i p
  mapfile -t tree < <(pgrep -f -- "--parent $1( |\$)" || true)
  for ((i = 0; i < ${#tree[@]}; i++)); do
    for p in $(pgrep -P "${tree[$i]}" || true); do tree+=("$p"); done
  done
  [ ${#tree[@]} -gt 0 ] || return 0
  # Its own clean-up removes its temporary files; what outlasts it is killed.
  kill "${tree[@]}" 2>/dev/null || true
  for _ in $(seq 1 50); do
    for p in "${tree[@]}" ""; do [ -n "$p" ] && server_alive "$p" && break; done
    [ -n "$p" ] || return 0
    sleep 0.1
  done
  kill -9 "${tree[@]}" 2>/dev/null || true
}

start_node() { # node [--wsrep-new-cluster]
  local n=$1 spid
  shift
  rm -f "$dir/node$n/mysqld.pid"
  "$server" --defaults-file="$dir/node$n/my.cnf" "$@" >/dev/null 2>&1 </dev/null &
  spid=$!
  # Its end is told below, in words, not by the shell.
  disown "$spid"
  wait_synced "$n" "$spid"
}

stop_node() { # node
  local n=$1 pid
  pid=$(pid_of "$n")
  [ -S "$(sock_of "$n")" ] && "$admin" --no-defaults --socket="$(sock_of "$n")" -uroot shutdown >/dev/null 2>&1 || true
  if [ -n "$pid" ]; then
    for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/node$n/mysqld.pid"
}

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F; }
packet() { # payload-in-hex sequence-number -> a client packet of the MariaDB protocol
  local n=$((${#1} / 2))
  printf '%02X%02X%02X%02X%s' $((n & 255)) $(((n >> 8) & 255)) $((n >> 16)) "$2" "$1"
}

# The proxy's health check, in its own process: no program runs per check.
# It logs in as haproxy_check, a login without password or rights (protocol
# 4.1, native password, utf8), asks for the node's state and logs out in one
# go, and passes while the answer holds the node's own word that it is in
# the primary component, Synced or a donor (Donor/Desynced; mariabackup does
# not hold back the donor's writers), and ready for queries. A node cut off
# from the others, one that is joining, one that refuses the login and one
# that does not answer within two seconds (timeout check) fail it.
write_check_rules() {
  local login query quit
  login=$(packet "0182000000000001""21""$(printf '%046d' 0)$(hex haproxy_check)0000" 1)
  query=$(packet "03$(hex "SELECT GROUP_CONCAT(VARIABLE_VALUE ORDER BY VARIABLE_NAME) FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN ('WSREP_CLUSTER_STATUS','WSREP_LOCAL_STATE_COMMENT','WSREP_READY')")" 0)
  quit=$(packet 01 0)
  cat <<EOF
    option tcp-check
    tcp-check connect
    tcp-check send-binary $login
    tcp-check send-binary $query
    tcp-check send-binary $quit
    tcp-check expect rbinary (11$(hex "Primary,Synced,ON")|19$(hex "Primary,Donor/Desynced,ON"))
EOF
}

# TCP only towards the nodes. A node counts as up while it passes the check
# above: every second, and every 300 ms once a check has failed or passed
# after failing. backup: one node takes the connections, as writes on
# several nodes at once meet at commit. The one-row stick table keeps the
# node that took them until it fails: a node that comes back does not get
# the later connections while the earlier ones stay on the node that took
# over.
write_proxy_config() {
  local n
  {
    cat <<EOF
global
    maxconn 400
    pidfile $dir/haproxy.pid
    stats socket ipv4@127.0.0.1:$(admin_port) level admin

defaults
    mode tcp
    timeout connect 3s
    timeout client 8h
    timeout server 8h
    timeout check 2s
    retries 3
    option redispatch

listen catalogue
    bind 127.0.0.1:$(proxy_port)
    bind $dir/proxy.sock mode 666
EOF
    write_check_rules
    cat <<EOF
    stick-table type integer size 1
    stick on int(0)
    default-server inter 1s fastinter 300ms fall 2 rise 2 on-marked-down shutdown-sessions
EOF
    for n in 1 2 3; do
      echo "    server node$n 127.0.0.1:$(port_of "$n" 0) check$([ "$n" -gt 1 ] && echo " backup")"
    done
  } >"$dir/haproxy.cfg"
}

proxy_admin() { # command -> its answer
  local answer
  exec 3<>"/dev/tcp/127.0.0.1/$(admin_port)" || return 1
  printf '%s\n' "$1" >&3
  answer=$(cat <&3)
  exec 3<&-
  printf '%s\n' "$answer"
}

# Until the proxy's health checks see every node up.
wait_proxy_sees_all() {
  for _ in $(seq 1 300); do
    [ "$(proxy_admin "show stat" 2>/dev/null | awk -F, '$1 == "catalogue" && $2 ~ /^node/ && $18 == "UP"' | wc -l)" = 3 ] && return 0
    sleep 0.1
  done
  echo "the proxy does not see the three nodes up:" >&2
  proxy_admin "show stat" >&2 || true
  return 1
}

start_proxy() {
  local haproxy
  haproxy=$(find_tool haproxy)
  write_proxy_config
  rm -f "$dir/proxy.sock"
  "$haproxy" -f "$dir/haproxy.cfg" -D >"$dir/haproxy.log" 2>&1 || { cat "$dir/haproxy.log" >&2; exit 1; }
  wait_proxy_sees_all
}

stop_proxy() {
  local pid
  pid=$(cat "$dir/haproxy.pid" 2>/dev/null || true)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -f "$dir/haproxy.pid"
}

load_env() {
  [ -f "$envfile" ] || { echo "no cluster in $dir" >&2; exit 1; }
  base=$(sed -n 's/^GALERA_BASE_PORT=//p' "$envfile")
}

case "$cmd" in
start)
  [ "$(id -u)" -eq 0 ] || { echo "run as root: the servers run as $runas" >&2; exit 1; }
  id "$runas" >/dev/null 2>&1 || { echo "no user $runas" >&2; exit 1; }
  [ -f "$provider" ] || { echo "no Galera provider at $provider (package galera-4)" >&2; exit 1; }
  for t in mariabackup socat; do
    command -v "$t" >/dev/null || { echo "$t is missing (packages mariadb-backup, socat)" >&2; exit 1; }
  done
  installdb=$(find_tool mariadb-install-db mysql_install_db)
  mkdir -p "$dir"
  chmod 755 "$dir"
  base=$(choose_base)
  for n in 1 2 3; do
    mkdir -p "$dir/node$n/data"
    write_config "$n"
  done
  chown -R "$runas:" "$dir"/node1 "$dir"/node2 "$dir"/node3
  {
    echo "GALERA_BASE_PORT=$base"
    for n in 1 2 3; do
      echo "SORVANITE_GALERA_NODE$n=127.0.0.1:$(port_of "$n" 0)"
      echo "SORVANITE_GALERA_SOCKET$n=$(sock_of "$n")"
    done
    echo "SORVANITE_GALERA_PROXY=127.0.0.1:$(proxy_port)"
    echo "SORVANITE_GALERA_PROXY_SOCKET=$dir/proxy.sock"
    echo "SORVANITE_GALERA_PROXY_ADMIN=127.0.0.1:$(admin_port)"
  } >"$envfile"
  # Only the first node is installed; the others receive its data by mariabackup.
  "$installdb" --no-defaults --datadir="$dir/node1/data" --user="$runas" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 \
    || { cat "$dir/install.log" >&2; exit 1; }
  start_node 1 --wsrep-new-cluster
  # The installer may have made the account already, without a password.
  sql 1 "CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';
         ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY 'test';
         GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
         CREATE USER IF NOT EXISTS 'haproxy_check'@'127.0.0.1';
         CREATE USER IF NOT EXISTS '$runas'@'localhost' IDENTIFIED VIA unix_socket;
         GRANT RELOAD, PROCESS, LOCK TABLES, BINLOG MONITOR ON *.* TO '$runas'@'localhost';"
  start_node 2
  start_node 3
  for n in 1 2 3; do
    for _ in $(seq 1 300); do
      [ "$(status_of "$n" wsrep_cluster_size)" = "3" ] && break
      sleep 0.1
    done
    [ "$(status_of "$n" wsrep_cluster_size)" = "3" ] || { echo "node $n does not see three nodes" >&2; exit 1; }
  done
  start_proxy
  ;;
stop)
  load_env
  stop_proxy
  for n in 3 2 1; do stop_node "$n"; done
  release_base
  ;;
stop-node)
  load_env
  stop_node "${3:?node}"
  ;;
start-node)
  load_env
  start_node "${3:?node}"
  ;;
start-node-empty)
  load_env
  n=${3:?node}
  [ -z "$(pid_of "$n")" ] || { echo "node $n runs; stop it first" >&2; exit 1; }
  find "$dir/node$n/data" -mindepth 1 -delete
  start_node "$n"
  ;;
status)
  load_env
  for n in 1 2 3; do
    echo "node$n 127.0.0.1:$(port_of "$n" 0) size=$(status_of "$n" wsrep_cluster_size || true) state=$(status_of "$n" wsrep_local_state_comment || true)"
  done
  echo "proxy 127.0.0.1:$(proxy_port) $(proxy_admin "show stat" 2>/dev/null | awk -F, '$1 == "catalogue" && $2 ~ /^node/ {printf "%s=%s ", $2, $18}')"
  ;;
*) echo "usage: $0 start|stop|stop-node|start-node|start-node-empty|status DIR [N]" >&2; exit 2 ;;
esac
