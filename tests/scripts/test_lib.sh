#!/usr/bin/env bash
# The scripts' shared shell functions (scripts/lib.sh), without Wine:
# a Wine prefix's folder that does not exist yet is made, and the prefix
# lies inside it (a fresh tree's benchmark prefix once landed in
# /wineprefix); a tree configured before the clone was moved is
# configured anew where it now is (CMake refuses a cache of another path).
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

mkdir -p "$work/clone"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(moved NONE)\n' >"$work/clone/CMakeLists.txt"
(cd "$work/clone" && cmake -S . -B build/native -G Ninja >/dev/null) || { echo "the first configure failed"; status=1; }
mv "$work/clone" "$work/moved"
if ! (cd "$work/moved" && configure_native >/dev/null 2>"$work/err"); then
  echo "a moved clone was not configured:"; cat "$work/err"; status=1
fi
made=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$work/moved/build/native/CMakeCache.txt")
[ "$made" = "$work/moved/build/native" ] || { echo "the cache still names $made"; status=1; }
exit $status
