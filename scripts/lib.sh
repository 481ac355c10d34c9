# Shared by the scripts: building the two trees, the Wine prefix, and the
# summary line. Sourced, not run.

jobs=$(nproc 2>/dev/null || echo 2)

# A tree whose cache was made in another folder (the clone was moved or
# copied) is configured anew: CMake refuses such a cache. Its objects stay
# and are rebuilt only where the new paths change them.
cache_here() {
  local tree=$1 cache="$1/CMakeCache.txt" made here real
  [ -f "$cache" ] || return 0
  made=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
  here=$(cd "$tree" && pwd)
  real=$(cd "$tree" && pwd -P)
  if [ -n "$made" ] && [ "$made" != "$here" ] && [ "$made" != "$real" ]; then
    echo "$tree was configured in $made (the clone was moved): configuring it anew here"
    rm -rf "$cache" "$tree/CMakeFiles"
  fi
}

configure_native() {
  cache_here build/native
  cmake --no-warn-unused-cli -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
}

configure_win() {
  cache_here build/win
  cmake --no-warn-unused-cli -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
}

build_native() {
  configure_native &&
  ninja -C build/native -j"$jobs" | grep -vE '^\[[0-9]+/[0-9]+\]' ; return "${PIPESTATUS[0]}"
}

build_win() {
  configure_win &&
  ninja -C build/win -j"$jobs" | grep -vE '^\[[0-9]+/[0-9]+\]' ; return "${PIPESTATUS[0]}"
}

# Only the named targets of the Windows tree, with the build's progress
# shown: ninja's one rewritten status line on a terminal, a line a step
# otherwise.
build_win_targets() {
  echo "building $* (the first build takes some minutes)"
  configure_win && ninja -C build/win -j"$jobs" "$@"
}

# The prefix lives in the tree's folder $1, made when missing (else the
# prefix would land beside the working directory).
wine_env() {
  mkdir -p "$1" || return 1
  export WINEPREFIX="$(cd "$1" && pwd)/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Makes the tree's Wine prefix once; Wine must never try to fetch its
# Mono or Gecko add-ons (there is no internet).
wine_prefix_ready() {
  wine_env "$1"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix in $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 </dev/null
    wineserver -w
  fi
  # Windows live on Wine's own desktop rather than as X windows: without a
  # window manager Wine otherwise waits two seconds whenever one is hidden.
  if [ ! -f "$WINEPREFIX/.tesk-desktop" ]; then
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 </dev/null
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1 </dev/null
    wineserver -w
    touch "$WINEPREFIX/.tesk-desktop"
  fi
  wine_fonts_ready
  [ -f "$WINEPREFIX/system.reg" ]
}

# Wine draws the caption buttons with its Marlett font; a prefix without it
# shows letters ("0 1 r") instead of the buttons.
wine_fonts_ready() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" marlett=/usr/share/wine/fonts/marlett.ttf
  if [ ! -f "$fonts/marlett.ttf" ] && [ -f "$marlett" ]; then
    mkdir -p "$fonts" && cp "$marlett" "$fonts/"
  fi
}

# Counts test cases: each ctest entry that wrote GoogleTest results counts
# its cases; any other entry (or one that died before writing) counts once.
summarise() {
  local passed=0 failed=0 tree name status x t f e d
  for tree in "$@"; do
    local junit="$tree/results/ctest.xml"
    if [ ! -f "$junit" ]; then
      echo "no test results in $tree"; failed=$((failed + 1)); continue
    fi
    while IFS='|' read -r name status; do
      x="$tree/results/$name.xml"
      if [ -f "$x" ]; then
        read -r t f e d < <(grep -m1 -o '<testsuites[^>]*>' "$x" |
          sed -E 's/.* tests="([0-9]+)".* failures="([0-9]+)".* disabled="([0-9]+)".* errors="([0-9]+)".*/\1 \2 \4 \3/')
        passed=$((passed + t - f - e - d)); failed=$((failed + f + e))
        if [ "$status" = fail ] && [ "$f" -eq 0 ] && [ "$e" -eq 0 ]; then
          echo "FAILED after its cases passed: $name"; failed=$((failed + 1))
        fi
      elif [ "$status" = fail ]; then
        echo "FAILED: $name"; failed=$((failed + 1))
      else
        passed=$((passed + 1))
      fi
    done < <(grep -o '<testcase name="[^"]*"[^>]*status="[a-z]*"' "$junit" |
             sed -E 's/<testcase name="([^"]*)".*status="([a-z]*)"/\1|\2/')
  done
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
