#!/usr/bin/env bash
# Starts or stops a private MariaDB server in a folder: Unix socket only, no TCP.
#   test-server.sh start DIR   -> server on DIR/mysqld.sock, root without password,
#                                 and DIR/pristine: a data folder as installed
#   test-server.sh stop DIR
#   test-server.sh folder NAME -> prints a new empty folder for a throw-away
#                                 server, in memory (/dev/shm) when there is one
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?folder}
sock="$dir/mysqld.sock"
pidfile="$dir/mysqld.pid"
me=$(id -un)

find_tool() { for t in "$@"; do command -v "$t" >/dev/null 2>&1 && { command -v "$t"; return; }; [ -x "/usr/sbin/$t" ] && { echo "/usr/sbin/$t"; return; }; done; echo "missing: $*" >&2; exit 1; }

case "$cmd" in
folder)
  # The tests create and drop a database each; on a disk every one of those
  # waits for its files to be written, in memory it does not.
  base=${TMPDIR:-/tmp}
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
  mktemp -d "$base/$dir.XXXXXX"
  ;;
start)
  # Its own tmpdir: a starting server clears the temporary tables it finds
  # there, which in a shared /tmp are those of the servers running.
  mkdir -p "$dir/data" "$dir/tmp"
  installdb=$(find_tool mariadb-install-db mysql_install_db)
  server=$(find_tool mariadbd mysqld)
  admin=$(find_tool mariadb-admin mysqladmin)
  "$installdb" --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user="$me" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 \
    || { cat "$dir/install.log" >&2; exit 1; }
  # The data as installed, before the server first starts: the tests' own
  # servers start from a copy of it (SORVANITE_TEST_PRISTINE_DATA).
  cp -a --sparse=always "$dir/data" "$dir/pristine"
  # Durability is not needed for throw-away test data; speed is.
  "$server" --no-defaults --user="$me" --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$sock" \
      --skip-networking --pid-file="$pidfile" --log-error="$dir/error.log" \
      --sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      --innodb-buffer-pool-size=128M --innodb-flush-log-at-trx-commit=0 \
      --innodb-doublewrite=0 --sync-binlog=0 --max-connections=500 \
      >/dev/null 2>&1 </dev/null &
  for _ in $(seq 1 600); do
    if "$admin" --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then exit 0; fi
    sleep 0.1
  done
  echo "the private MariaDB server did not start:" >&2
  cat "$dir/error.log" >&2 || true
  exit 1
  ;;
stop)
  admin=$(find_tool mariadb-admin mysqladmin)
  if [ -S "$sock" ]; then
    "$admin" --no-defaults --socket="$sock" -uroot shutdown >/dev/null 2>&1 || true
  fi
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile" 2>/dev/null || true)
    for _ in $(seq 1 300); do
      [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  fi
  ;;
*) echo "usage: $0 start|stop DIR, or $0 folder NAME" >&2; exit 2 ;;
esac
