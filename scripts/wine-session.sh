# Sourced by scripts/test, scripts/run and scripts/bench: a Wine prefix in the
# build folder, an Xvfb display (unless asked to use the user's), a warm
# wineserver, and a trap that ends all of it on exit.
#   kv_wine_session BUILD_DIR [use-display]

kv_wine_cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "${KV_XVFB_PID:-}" ]; then
    kill "$KV_XVFB_PID" >/dev/null 2>&1 || true
    wait "$KV_XVFB_PID" 2>/dev/null || true
    KV_XVFB_PID=""
  fi
}

kv_wine_warm() {
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

kv_wine_session() {
  local build="$1" use_display="${2:-}"
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEARCH=win32
  export WINEDLLOVERRIDES="mscoree,mshtml="
  trap kv_wine_cleanup EXIT
  trap 'exit 130' INT TERM

  if [ -n "$use_display" ] && [ -n "${DISPLAY:-}" ]; then
    echo "wine: using the display $DISPLAY"
  else
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
    KV_XVFB_PID=$!
    local num=""
    read -r -t 20 num <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$num" ]; then
      echo "wine: Xvfb did not start" >&2
      return 1
    fi
    export DISPLAY=":$num"
  fi

  mkdir -p "$WINEPREFIX"
  kv_wine_warm
  local marker="$WINEPREFIX/.korvane-configured"
  if [ ! -f "$marker" ]; then
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f </dev/null >/dev/null 2>&1
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    touch "$marker"
    kv_wine_warm
  fi
}
