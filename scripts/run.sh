#!/usr/bin/env bash
# Installs what is missing, builds the program (only what it runs: no tests,
# no test hooks), and starts Sorvanite on a private MariaDB server kept in the
# user's data folder (created on the first run, Unix socket only). Later runs
# reuse the server and its data; extra arguments go to the program before the
# part name.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVANITE_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
"$top/scripts/build.sh"

me=$(id -un)
data=${XDG_DATA_HOME:-$HOME/.local/share}/sorvanite
dbdir="$data/mariadb"
sock="$dbdir/mysqld.sock"
pidfile="$dbdir/mysqld.pid"
mkdir -p "$dbdir"

tool() { for t in "$@"; do command -v "$t" >/dev/null 2>&1 && { command -v "$t"; return; }; [ -x "/usr/sbin/$t" ] && { echo "/usr/sbin/$t"; return; }; done; echo "missing: $*" >&2; exit 1; }
admin=$(tool mariadb-admin mysqladmin)
client=$(tool mariadb mysql)
alive() { "$admin" --no-defaults --socket="$sock" -u"$me" ping >/dev/null 2>&1; }

if ! alive; then
  # A server that crashed may leave its pid file and socket behind.
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      for _ in $(seq 1 300); do alive && break; sleep 0.1; done
    fi
  fi
fi
if ! alive; then
  rm -f "$pidfile" "$sock"
  # Its own tmpdir: a starting server clears the temporary tables it finds
  # there, which in a shared /tmp may be another server's.
  mkdir -p "$dbdir/tmp"
  if [ ! -d "$dbdir/data/mysql" ]; then
    echo "Creating the private database server in $dbdir"
    "$(tool mariadb-install-db mysql_install_db)" --no-defaults --datadir="$dbdir/data" --tmpdir="$dbdir/tmp" --user="$me" \
        --skip-test-db >"$dbdir/install.log" 2>&1 || { cat "$dbdir/install.log" >&2; exit 1; }
  fi
  setsid "$(tool mariadbd mysqld)" --no-defaults --user="$me" --datadir="$dbdir/data" --tmpdir="$dbdir/tmp" --socket="$sock" \
      --skip-networking --pid-file="$pidfile" --log-error="$dbdir/error.log" \
      --sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      >/dev/null 2>&1 </dev/null &
  for _ in $(seq 1 600); do alive && break; sleep 0.1; done
  alive || { echo "The database server did not start; see $dbdir/error.log" >&2; exit 1; }
fi

# The account named after the login user signs in through the socket.
"$client" --no-defaults --socket="$sock" -u"$me" -e "CREATE DATABASE IF NOT EXISTS \`$me\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"

export MYSQL_UNIX_PORT="$sock"
cd "$build/runtime"
exec ./launcher -h localhost -u "$me" -d "$me" "$@" sorvanite
