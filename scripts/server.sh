#!/usr/bin/env bash
# Runs lumora-server, the clinic's cloud back-end, in the foreground (see docs/server.md).
#
#   scripts/server.sh [--data FOLDER] [--user NAME] [--sqlite] [lumora-server options...]
#
# 1. Installs what is missing: the build's packages (scripts/install-deps.sh) and PostgreSQL, and builds
#    lumora-server when this checkout has none.
# 2. Unless --sqlite is given: creates the PostgreSQL cluster when there is none, and the database "lumora"
#    and its owner (the account the server runs as) when they are absent, as the postgres user. The server
#    reaches the database over the local socket with peer authentication: no password anywhere.
# 3. Starts the server as that account, never as root: run as root, it runs as --user (default "lumora", a
#    system account made when missing); run as anyone else, as that user.
# Options after ours go to lumora-server as they are (--port, --listen, --certificate, --key, ...).
# With --sqlite the store is the SQLite file in the data folder, as it is in a build without the PostgreSQL
# store (lumora-server then says so).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

data=
user=lumora
sqlite=false
args=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --data) data=$2; shift 2 ;;
        --user) user=$2; shift 2 ;;
        --sqlite) sqlite=true; shift ;;
        *) args+=("$1"); shift ;;
    esac
done
if [[ ! "$user" =~ ^[a-z_][a-z0-9_-]*$ || "$user" == root ]]; then
    echo "server: error: --user must be a plain account name other than root" >&2
    exit 1
fi

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# 1. Packages and the program.
"$root/scripts/install-deps.sh" || as_root "$root/scripts/install-deps.sh"
if ! $sqlite && ! dpkg-query -W -f='${Status}' postgresql 2>/dev/null | grep -q "install ok installed"; then
    echo "server: installing PostgreSQL"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends postgresql
fi
server="$root/build/server/lumora-server"
if [[ ! -x "$server" ]]; then
    LUMORA_JOBS=${LUMORA_JOBS:-4} "$root/scripts/build.sh" --target lumora-server
fi

# The account the server runs as.
if [[ $(id -u) -eq 0 ]]; then
    if ! id "$user" >/dev/null 2>&1; then
        echo "server: creating the system account $user"
        adduser --system --group --home "/var/lib/$user" "$user" >/dev/null
    fi
    runner=(runuser -u "$user" --)
    account=$user
    home=$(getent passwd "$user" | cut -d: -f6)
else
    runner=()
    account=$(id -un)
    home=$HOME
fi
data=${data:-$home/lumora-server}

# 2. The database, as the postgres user.
database_args=()
if ! $sqlite; then
    as_postgres() { as_root runuser -u postgres -- "$@"; }
    if ! pg_lsclusters -h 2>/dev/null | grep -q .; then
        version=$(ls /usr/lib/postgresql | sort -V | tail -1)
        echo "server: creating the PostgreSQL $version cluster"
        as_root pg_createcluster "$version" main
    fi
    # Every cluster this machine has is started; the server uses the one on the default port.
    pg_lsclusters -h | while read -r version cluster _ status _; do
        [[ "$status" == online* ]] || as_root pg_ctlcluster "$version" "$cluster" start
    done
    if [[ -z $(as_postgres psql -XtAc "SELECT 1 FROM pg_roles WHERE rolname = '$account'") ]]; then
        echo "server: creating the database role $account"
        as_postgres createuser "$account"
    fi
    if [[ -z $(as_postgres psql -XtAc "SELECT 1 FROM pg_database WHERE datname = 'lumora'") ]]; then
        echo "server: creating the database lumora"
        as_postgres createdb --owner "$account" lumora
    fi
    database_args=(--database "dbname=lumora")
fi

# 3. The server, in the foreground.
"${runner[@]}" mkdir -p "$data"
exec "${runner[@]}" "$server" --data "$data" "${database_args[@]}" "${args[@]}"
