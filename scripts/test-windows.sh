#!/usr/bin/env bash
# Cross-builds the Windows program, runs every test under Wine and makes the ZIP (the workflow preset
# windows-test). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$PWD/build/windows

# Non-ASCII arguments and file names need a UTF-8 locale; no window, no debug chatter,
# no .NET or HTML engine to install, no debugger popping up when a test crashes.
export LANG=C.UTF-8
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEPREFIX=$build/wineprefix
export TMPDIR=$build/tmp
unset DISPLAY
mkdir -p "$WINEPREFIX" "$TMPDIR"

# One warm server for the whole run; without it every test waits for Wine's helpers. It starts
# before the prefix is set up, so that setting up (the first time about 5 s) also warms it.
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    wineserver -k || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM
wineserver -f -p &
server_pid=$!
wine wineboot --init

cmake --workflow --preset windows-test
