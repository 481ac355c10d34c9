#!/usr/bin/env bash
# The scripts' shared shell functions (scripts/lib.sh), without Wine:
# a Wine prefix's folder that does not exist yet is made, and the prefix
# lies inside it (a fresh tree's benchmark prefix once landed in
# /wineprefix).
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/scripts/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
wine_env "not-yet/made"
if [ "$WINEPREFIX" != "$work/not-yet/made/wineprefix" ]; then
  echo "a missing folder: WINEPREFIX is $WINEPREFIX"
  status=1
fi
[ -d "$work/not-yet/made" ] || { echo "the folder was not made"; status=1; }
exit $status
