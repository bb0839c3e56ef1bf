#!/usr/bin/env bash
# HAProxy in the foreground, from the packaged configuration (packaging/haproxy/kivd.cfg), in
# front of two or more kivd instances on this machine; no system service is used.
#   haproxy_front.sh FRONT_PORT INSTANCE_1 INSTANCE_2 [INSTANCE_3...]
# The instances are HOST:PORT; the front listens on 127.0.0.1:FRONT_PORT. Other settings of the
# file come from the environment as they would under systemd (KIVD_CONNECTIONS_PER_CLIENT).
# Beyond two instances the file gets a server line for each after its own two, as an operator
# would add them; HAProxy reads that copy from a pipe, so nothing is left behind.
# A missing HAProxy is an error, never a skip.
set -euo pipefail
front=${1:?front port}
here=$(cd "$(dirname "$0")" && pwd)
config="$here/../../packaging/haproxy/kivd.cfg"
haproxy=${KIVD_TEST_HAPROXY:-$(PATH="$PATH:/usr/sbin:/usr/local/sbin" command -v haproxy || true)}
if [ -z "$haproxy" ] || [ ! -x "$haproxy" ]; then
  echo "HAProxy is missing: the tests behind a proxy need the Debian package haproxy" >&2
  echo "(scripts/bootstrap installs it)." >&2
  exit 127
fi
export KIVD_FRONT_ADDRESS=127.0.0.1 KIVD_FRONT_PORT=$front
export KIVD_INSTANCE_1=${2:?first instance} KIVD_INSTANCE_2=${3:?second instance}
[ $# -gt 3 ] || exec "$haproxy" -db -f "$config"

extra=
for ((i = 3; i < $#; i++)); do
  export "KIVD_INSTANCE_$i=${*:i+1:1}"
  extra+="    server kivd$i \"\${KIVD_INSTANCE_$i}\"\n"
done
grep -q '^    server kivd2 ' "$config" || { echo "$config has no server line kivd2" >&2; exit 1; }
exec "$haproxy" -db -f /dev/stdin < <(awk -v extra="$extra" '
  { print } /^    server kivd2 / { printf "%s", extra }' "$config")
