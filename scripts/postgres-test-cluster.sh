#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests, in a folder of its own.
#
#   scripts/postgres-test-cluster.sh start DIR [OWNER]   Makes DIR (it must not exist), creates a cluster
#       there and starts it on 127.0.0.1 at a free port, with its socket in DIR; prints the libpq connection
#       string of the cluster's superuser (database "postgres"), whose password is random and kept in DIR
#       only. The cluster belongs to the process OWNER (a process id; the caller by default): when that
#       process ends without stopping it (killed with SIGKILL), a watchdog started here stops the cluster
#       and removes DIR.
#   scripts/postgres-test-cluster.sh restart DIR Stops that cluster as a crash would (immediate shutdown:
#       connections cut, no checkpoint) and starts it again on the same port.
#   scripts/postgres-test-cluster.sh stop DIR    Stops that cluster and removes DIR.
#
# PostgreSQL never runs as root: run as root, the cluster belongs to the "postgres" system user; otherwise
# to the current user.
set -euo pipefail

bin=${LUMORA_POSTGRES_BIN:-/usr/lib/postgresql/15/bin}
command=${1:-}
dir=${2:-}
owner=${3:-$PPID}
if [[ -z "$command" || -z "$dir" ]]; then
    echo "usage: $0 start DIR [OWNER] | restart DIR | stop DIR" >&2
    exit 2
fi
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

case "$command" in
start)
    if [[ ! -x "$bin/initdb" || ! -x "$bin/pg_ctl" ]]; then
        echo "postgres-test-cluster: error: PostgreSQL 15 is not installed ($bin)" >&2
        exit 1
    fi
    if [[ -e "$dir" ]]; then
        echo "postgres-test-cluster: error: $dir exists already" >&2
        exit 1
    fi
    if ! [[ "$owner" =~ ^[1-9][0-9]*$ ]] || ! kill -0 "$owner" 2>/dev/null; then
        echo "postgres-test-cluster: error: no process $owner to own the cluster" >&2
        exit 1
    fi
    (umask 077 && mkdir -p "$dir")
    if [[ $(id -u) -eq 0 ]]; then
        chown postgres: "$dir"
    fi
    # A port nobody listens on now: the system picks one, which is given back at once for the server.
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    as_owner sh -c "umask 077 && printf '%s\n' '$password' >'$dir/password'"
    as_owner "$bin/initdb" -D "$dir/data" -U lumora --pwfile="$dir/password" --auth=scram-sha-256 \
        --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        exit 1
    }
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=300" start >/dev/null || {
        cat "$dir/server.log" >&2
        exit 1
    }
    # The watchdog waits, in a session of its own (a kill of the owner's process group leaves it), for
    # the owner to end, and then stops the cluster; a stop before that ends the watchdog. Nothing of it
    # holds the caller's output open.
    setsid bash -c 'echo $$ >"$3/watchdog.pid"; tail --pid="$1" -f /dev/null
        rm -f "$3/watchdog.pid"; exec "$2" stop "$3"' watchdog "$owner" "$self" "$dir" \
        </dev/null >/dev/null 2>&1 &
    for _ in $(seq 100); do
        [[ -s "$dir/watchdog.pid" ]] && break
        sleep 0.05
    done
    echo "host=127.0.0.1 port=$port user=lumora password=$password dbname=postgres"
    ;;
restart)
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m immediate -w -t 60 restart >/dev/null || {
        tail -n 20 "$dir/server.log" >&2
        exit 1
    }
    ;;
stop)
    # The watchdog's session: the watchdog and its wait.
    if [[ -s "$dir/watchdog.pid" ]]; then
        kill -- "-$(cat "$dir/watchdog.pid")" 2>/dev/null || true
    fi
    if [[ -d "$dir/data" ]]; then
        as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start DIR [OWNER] | restart DIR | stop DIR" >&2
    exit 2
    ;;
esac
