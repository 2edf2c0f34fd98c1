#!/usr/bin/env bash
# End-to-end run of TORNIKEL.dll under Wine: the simulated PIN pad (pinpad-sim) sits on a
# pseudo-terminal that Wine maps to COM1, and host_test.exe, linked with the import library,
# opens the session, reads the identification, shows a text, waits for a key, reads a typed
# text and closes. The PIN pad's customer presses '5' and types "1234"; the pad's screen
# history must show the text and the prompt.
#
# Uses the builds below TK_BUILD_ROOT (default build/): linux/sim/pinpad-sim,
# win32/TORNIKEL.dll and win32/tools/win32/host_test.exe. Skips (exit 0) while pinpad-sim is
# not built. Everything it makes lives in a temporary directory, its own Wine prefix included.
set -u -o pipefail

cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
BUILD=${TK_BUILD_ROOT:-$ROOT/build}
SIM=$BUILD/linux/sim/pinpad-sim
DLL=$BUILD/win32/TORNIKEL.dll
HOST=$BUILD/win32/tools/win32/host_test.exe
IDENT=0206061CHIPV2

if [ ! -x "$SIM" ]; then
    echo "wine_e2e: skipped: $SIM is not built"
    exit 0
fi
for file in "$DLL" "$HOST"; do
    if [ ! -f "$file" ]; then
        echo "wine_e2e: $file is missing (build the win32 preset)"
        exit 1
    fi
done
if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
    echo "wine_e2e: wine is not installed"
    exit 1
fi

WORK=$(mktemp -d /tmp/tornikel-wine.XXXXXX)
SIM_PID=
export WINEPREFIX=$WORK/prefix
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

cleanup() {
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null
        wait "$SIM_PID" 2>/dev/null
    fi
    wineserver -k 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "wine_e2e: FAILED: $*"
    if [ -f "$WORK/sim.log" ]; then
        echo "--- pinpad-sim output"
        tail -n 60 "$WORK/sim.log"
    fi
    exit 1
}

echo "wine_e2e: preparing the Wine prefix"
timeout 300 wineboot -i </dev/null >"$WORK/wineboot.log" 2>&1 || {
    cat "$WORK/wineboot.log"
    fail "wineboot -i"
}
wineserver -w

# COM1 is the pseudo-terminal's stable link; Wine reads the port table when it starts.
COM1=$WORK/com1
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$COM1" /f </dev/null >/dev/null 2>&1 ||
    fail "registering COM1"
wineserver -k
wineserver -w

# The library reads PPTUKO.INI from the Windows directory (no .\PPTUKO.INI in the run folder).
printf '[PinPad]\r\nConfig=1CHIP\r\n' >"$WINEPREFIX/drive_c/windows/PPTUKO.INI"

cat >"$WORK/scenario.txt" <<EOF
# host_test: one key, then one typed text
id $IDENT
at 200 key 5
at 400 text 1234
EOF

"$SIM" --scenario "$WORK/scenario.txt" --link "$COM1" --screen-log "$WORK/screens.log" \
    >"$WORK/sim.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 1 100); do
    [ -e "$COM1" ] && break
    kill -0 "$SIM_PID" 2>/dev/null || fail "pinpad-sim ended early"
    sleep 0.1
done
[ -e "$COM1" ] || fail "pinpad-sim did not create $COM1"

mkdir -p "$WORK/run"
cp "$DLL" "$HOST" "$WORK/run/"
echo "wine_e2e: running host_test.exe against pinpad-sim on COM1 ($COM1)"
(cd "$WORK/run" && timeout 180 wine host_test.exe --ident "$IDENT" --key 53 --string 1234 \
    --timeout 30 </dev/null) 2>&1 | tr -d '\r' | tee "$WORK/host.log"
rc=${PIPESTATUS[0]}
[ "$rc" = 0 ] || fail "host_test.exe exited with $rc"
grep -q '^host_test: [0-9]* passed, 0 failed$' "$WORK/host.log" || fail "host_test.exe gave no result"

# The pad writes its screen history when it stops: host_test's text and its prompt were shown.
kill "$SIM_PID"
wait "$SIM_PID" 2>/dev/null
SIM_PID=
echo "--- screens shown on the PIN pad"
cat "$WORK/screens.log"
grep -q '|  TORNIKEL *|teste do host *|' "$WORK/screens.log" || fail "the display text was not shown"
grep -q '|Digite: *|' "$WORK/screens.log" || fail "the text entry prompt was not shown"
echo "wine_e2e: OK"
