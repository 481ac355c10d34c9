#!/usr/bin/env bash
# test_e2e_shared: two native vornd processes on one throwaway PostgreSQL
# database, then the Windows end-to-end test of two nodes under Wine, one
# on each process (test_e2e's AcrossProcesses tests, told the two ports in
# TESK_SHARED_PORTS). Everything it started is stopped on the way out,
# whether the test passed or not. Exits 77 (a skip), saying why, when the
# native vornd or PostgreSQL's server is missing.
#   e2e_shared.sh NATIVE_VORND TEST_E2E_EXE RESULTS_XML
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vornd=$1 test_exe=$2 xml=$3
if [ ! -x "$vornd" ]; then
  echo "skipped: no native vornd at $vornd (build the native tree first, as scripts/test does)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tesk-e2e-shared.XXXXXX")
chmod 755 "$work" # the cluster may run as another user, who must reach it
pids=()
finish() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  "$here/../vornd/pgcluster.sh" stop "$work/pg" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

uri=$(PGCLUSTER_OWNER=$$ "$here/../vornd/pgcluster.sh" start "$work/pg")
rc=$?
if [ $rc -eq 77 ]; then exit 77; fi
[ $rc -eq 0 ] || { echo "the test cluster did not start"; exit 1; }

# A vornd listening on a free port; its port, once its log says so.
ports=()
for n in 1 2; do
  "$vornd" --port 0 --db "$uri" >"$work/vornd$n.log" 2>&1 &
  pids+=($!)
  port=""
  for _ in $(seq 1 600); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/vornd$n.log")
    [ -n "$port" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "vornd $n did not come to listen:"; cat "$work/vornd$n.log"; exit 1; }
  ports+=("$port")
done

export TESK_SHARED_PORTS="${ports[0]},${ports[1]}"
wine "$test_exe" --gtest_filter='AcrossProcesses.*' --gtest_output="xml:$xml"
rc=$?
if [ $rc -ne 0 ]; then
  for n in 1 2; do echo "== vornd $n"; cat "$work/vornd$n.log"; done
fi
exit $rc
