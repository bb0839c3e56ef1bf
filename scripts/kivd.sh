#!/usr/bin/env bash
# The one way the scripts start kivd (make run, the benchmarks); source it, then:
#   kivd_start [-b BINARY] [-p PORT] [-d DB] [-o OUTBOX] [-t] BUILD DIR [FLAGS...]
# starts kivd in the background on 127.0.0.1:PORT (0, the default: a free port) with the build's
# test certificate, its database (DIR/kivd.sqlite unless -d names another, a file or a
# postgresql:// address) and outbox (DIR/outbox.jsonl unless -o) and FLAGS, and waits until it
# listens. Its standard output goes to DIR/kivd.out, its standard error to DIR/kivd.err; with -t
# both go to the terminal as well, into DIR/kivd.out. Sets kivd_pid and kivd_port; returns 1,
# with kivd_port empty, when it did not start (kivd_pid then names it if it still runs).
#   kivd_stop [PID]   SIGTERM, SIGKILL after 10 s, and reaps it (PID: kivd_pid by default)
#   kivd_alive PID    whether it runs (a zombie does not)

kivd_alive() {
  kill -0 "$1" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null
}

kivd_start() {
  local binary='' port=0 db='' outbox='' tee='' option OPTIND=1
  while getopts b:p:d:o:t option; do
    case $option in
      b) binary=$OPTARG ;;
      p) port=$OPTARG ;;
      d) db=$OPTARG ;;
      o) outbox=$OPTARG ;;
      t) tee=1 ;;
      *) return 2 ;;
    esac
  done
  shift $((OPTIND - 1))
  local build=$1 dir=$2
  shift 2
  binary=${binary:-$build/server/kivd}
  mkdir -p "$dir"
  : >"$dir/kivd.out"
  local arguments=(--listen "127.0.0.1:$port" --db "${db:-$dir/kivd.sqlite}"
    --cert "$build/certs/server.pem" --key "$build/certs/server.key" --outbox "${outbox:-$dir/outbox.jsonl}" "$@")
  kivd_port=
  if [ -n "$tee" ]; then
    "$binary" "${arguments[@]}" > >(tee -a "$dir/kivd.out") 2>&1 &
  else
    "$binary" "${arguments[@]}" >"$dir/kivd.out" 2>"$dir/kivd.err" &
  fi
  kivd_pid=$!
  # The first line kivd prints names the address it listens on.
  for _ in $(seq 300); do
    kivd_port=$(sed -n '1{/listening on/s/.*://p}' "$dir/kivd.out" 2>/dev/null)
    [ -n "$kivd_port" ] && return 0
    kivd_alive "$kivd_pid" || return 1
    sleep 0.1
  done
  return 1
}

# shellcheck disable=SC2120 # PID is optional
kivd_stop() {
  local pid=${1:-$kivd_pid}
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 100); do kivd_alive "$pid" || break; sleep 0.1; done
  kivd_alive "$pid" && kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  [ "$pid" != "${kivd_pid:-}" ] || kivd_pid=
}

# Run as a command (for scripts in other languages), with kivd_start's arguments: prints the port
# once kivd listens, then stays until kivd ends or this is told to stop (SIGTERM, SIGINT).
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  trap 'kivd_stop; exit 0' TERM INT
  if ! kivd_start "$@"; then
    echo "kivd did not start" >&2
    kivd_stop "$kivd_pid"
    exit 1
  fi
  echo "$kivd_port"
  wait "$kivd_pid"
fi
