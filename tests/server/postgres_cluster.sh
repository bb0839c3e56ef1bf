#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the kivd tests that run on PostgreSQL.
#   postgres_cluster.sh start STATE   initdb into a new temporary folder, start the server on a free
#                                      port of 127.0.0.1 with its socket in that folder, and write
#                                      "FOLDER PORT" to the file STATE
#   postgres_cluster.sh stop STATE    stop that server and remove the folder and STATE
# Run as root (as CI does), the cluster belongs to and runs as the postgres user. No system
# service is used.
set -euo pipefail

action=${1:?start or stop}
state=${2:?state file}
bin=${KIVD_TEST_POSTGRES_BIN:-/usr/lib/postgresql/15/bin}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  [ -f "$state" ] || return 0
  local folder port
  read -r folder port <"$state"
  if [ -f "$folder/data/postmaster.pid" ]; then
    (cd "$folder" && as_owner "$bin/pg_ctl" -D "$folder/data" -m fast -w -t 60 stop >/dev/null) ||
      (cd "$folder" && as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null) || true
  fi
  case "$folder" in
    */kivd-postgres-*) rm -rf "$folder" ;;
  esac
  rm -f "$state"
}

case "$action" in
  start)
    if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
      echo "PostgreSQL is missing: no $bin/initdb or $bin/pg_ctl." >&2
      echo "The kivd tests on PostgreSQL need the Debian packages postgresql and libpq-dev" >&2
      echo "(scripts/bootstrap installs them)." >&2
      exit 1
    fi
    if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
      echo "PostgreSQL is missing: there is no postgres user to run the test cluster as." >&2
      exit 1
    fi
    stop  # a cluster left behind by an interrupted run
    folder=$(mktemp -d "${TMPDIR:-/tmp}/kivd-postgres-XXXXXX")
    [ "$(id -u)" -eq 0 ] && chown postgres: "$folder"
    cd "$folder"
    if ! as_owner "$bin/initdb" -D "$folder/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
      >"$folder/initdb.log" 2>&1; then
      cat "$folder/initdb.log" >&2
      rm -rf "$folder"
      exit 1
    fi
    # A port that nothing answers on; one taken in the meantime fails the start, and the next
    # candidate is tried.
    for attempt in $(seq 1 20); do
      port=$((20000 + RANDOM % 30000))
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
      if as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $folder -c max_connections=300" \
        start >/dev/null; then
        echo "$folder $port" >"$state"
        exit 0
      fi
    done
    echo "The PostgreSQL test cluster did not start; its log:" >&2
    cat "$folder/server.log" >&2 || true
    rm -rf "$folder"
    exit 1
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop STATE" >&2
    exit 2
    ;;
esac
