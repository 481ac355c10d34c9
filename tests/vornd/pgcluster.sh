#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests of vornd over PostgreSQL.
#
#   pgcluster.sh start DIR [durable]
#                            makes a cluster in DIR/data, starts it on a free
#                            loopback port of its own, makes the database
#                            "vornd", and prints its URI
#   pgcluster.sh stop DIR    stops it at once and removes DIR
#
# With PGCLUSTER_OWNER set to a process id, a watchdog stops and removes
# the cluster once that process is gone, so a test program that crashes
# leaves no server behind.
#
# PostgreSQL's programs refuse to run as root: as root (CI) the cluster
# runs as the unprivileged user "postgres" (made by Debian's package) or
# else "nobody". It listens on 127.0.0.1 only, with its socket in DIR.
# fsync is off: the tests kill vornd, never PostgreSQL ("durable", for the
# benchmark, keeps PostgreSQL's own settings). Its databases take
# initdb's default encoding, or PGCLUSTER_ENCODING when set (vornd keeps
# names as bytes whatever the encoding). Exits 77 (a skip)
# with a line saying why when the server's programs are not installed.
set -euo pipefail
what=${1:-} dir=${2:-} fsync="-c fsync=off"
[ "${3:-}" = durable ] && fsync=""
[ -n "$what" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

bindir=""
if command -v pg_config >/dev/null && [ -x "$(pg_config --bindir)/initdb" ]; then
  bindir=$(pg_config --bindir)
else
  for d in /usr/lib/postgresql/*/bin; do [ -x "$d/initdb" ] && bindir=$d; done
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "skipped: the PostgreSQL server (initdb, pg_ctl) is not installed; scripts/setup installs it" >&2
  exit 77
fi

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=postgres
  id "$user" >/dev/null 2>&1 || user=nobody
  as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --)
fi
run() { "${as_user[@]}" "$@"; }

case "$what" in
start)
  mkdir -p "$dir"
  chmod 755 "$dir"
  mkdir -p "$dir/data" "$dir/sock"
  [ ${#as_user[@]} -eq 0 ] || chown "$user" "$dir" "$dir/data" "$dir/sock"
  chmod 700 "$dir/data"
  run "$bindir/initdb" -D "$dir/data" -U vornd --auth=trust ${PGCLUSTER_ENCODING:+-E "$PGCLUSTER_ENCODING"} --locale=C --no-sync \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  # A port nobody listens on; another may take it first, so a few are tried.
  for port in $(shuf -i 20000-59999 -n 12); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    if run "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 120 \
         -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/sock $fsync -c max_connections=200" \
         start >/dev/null 2>&1; then
      echo "$port" >"$dir/port"
      run "$bindir/createdb" -h 127.0.0.1 -p "$port" -U vornd vornd >&2
      if [ -n "${PGCLUSTER_OWNER:-}" ]; then
        owner=$PGCLUSTER_OWNER self=$(readlink -f "$0")
        nohup bash -c "while kill -0 $owner 2>/dev/null && [ -d '$dir' ]; do sleep 1; done; '$self' stop '$dir'" \
          </dev/null >/dev/null 2>&1 &
      fi
      echo "postgresql://vornd@127.0.0.1:$port/vornd"
      exit 0
    fi
  done
  echo "the test cluster did not start:" >&2
  cat "$dir/server.log" >&2 || true
  exit 1
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    run "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
