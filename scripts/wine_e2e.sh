#!/usr/bin/env bash
# End-to-end run of TORNIKEL.dll under Wine: the simulated PIN pad (pinpad-sim) sits on a
# pseudo-terminal that Wine maps to COM1, and host_test.exe, linked with the import library,
# opens the session, reads the identification, shows a text, waits for a key, reads a typed
# text and closes, in a few cases: the customer presses '5' and types "1234" (the pad's screen
# history must show the text and the prompt), the cancel key, a function key, a PIN pad that
# never answers; and the card exports: a swipe read with PP_iMagCardWait/PP_iMagCardRead,
# PP_iGetCard with a swiped card in the 44-byte and the 41-byte record (a chip card's swipe
# refused first), PP_iGetPIN in the 32-byte and the 30-byte record, and PP_iSCPower +
# PP_iSCTransmit on slot 0 in binary card-data mode, with an answer of two frames. The
# customer's swipes and the card insertion wait for the screens that ask for them. The stand-in
# parameter library MPBSIM.DLL sits beside the DLL with the example parameter file (mpbsim.txt)
# and is named in MERUPAGO.INI; host_test.exe loads it and reads a record through it. Then one
# EMV transaction in both record forms, with a chip purse application of the parameter library
# in the menu. Last, the purse: a purse card read in both record forms with MPBSIM.DLL loaded
# by the DLL, a debit and the card's log.
#
# Uses the builds below TK_BUILD_ROOT (default build/): linux/sim/pinpad-sim,
# win32/TORNIKEL.dll, win32/tools/win32/host_test.exe and win32/tools/mpbsim/MPBSIM.DLL. Skips
# (exit 0) while pinpad-sim is not built. Everything it makes lives in a temporary directory,
# its own Wine prefix included.
set -u -o pipefail

cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
BUILD=${TK_BUILD_ROOT:-$ROOT/build}
SIM=$BUILD/linux/sim/pinpad-sim
DLL=$BUILD/win32/TORNIKEL.dll
HOST=$BUILD/win32/tools/win32/host_test.exe
MPBSIM=$BUILD/win32/tools/mpbsim/MPBSIM.DLL
MPB_PARAMS=$ROOT/tools/mpbsim/mpbsim.txt
IDENT=0206061CHIPV2

if [ ! -x "$SIM" ]; then
    echo "wine_e2e: skipped: $SIM is not built"
    exit 0
fi
for file in "$DLL" "$HOST" "$MPBSIM"; do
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
    if [ -s "$WORK/sim.log" ]; then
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
# The purse parameter library, found beside the program; its parameter file beside it.
printf '[MPB]\r\nDriver32=MPBSIM.DLL\r\n' >"$WINEPREFIX/drive_c/windows/MERUPAGO.INI"
unset TORNIKEL_MPB_PARAMS

mkdir -p "$WORK/run"
cp "$DLL" "$HOST" "$MPBSIM" "$WORK/run/"
cp "$MPB_PARAMS" "$WORK/run/mpbsim.txt"
# The version '1' purse application record of the example parameter file, and its mode.
MPB_RECORD=$(sed -n 's/^N 3 //p' "$MPB_PARAMS")
MPB_MODE=$(sed -n 's/^mode //p' "$MPB_PARAMS" | head -n 1)
[ -n "$MPB_RECORD" ] && [ -n "$MPB_MODE" ] || fail "no record N 3 or mode in $MPB_PARAMS"

# run_case NAME SCENARIO-TEXT HOST-ARGUMENTS...: starts pinpad-sim with the scenario, runs
# host_test.exe with the arguments, stops the pad and leaves its screen history in
# $WORK/NAME.screens. Fails the run when host_test.exe reports a mismatch.
run_case() {
    local name=$1 scenario=$2
    shift 2
    printf '%s\n' "$scenario" >"$WORK/$name.scenario"
    rm -f "$COM1"
    "$SIM" --scenario "$WORK/$name.scenario" --link "$COM1" --screen-log "$WORK/$name.screens" \
        >"$WORK/sim.log" 2>&1 &
    SIM_PID=$!
    for _ in $(seq 1 100); do
        [ -e "$COM1" ] && break
        kill -0 "$SIM_PID" 2>/dev/null || fail "$name: pinpad-sim ended early"
        sleep 0.1
    done
    [ -e "$COM1" ] || fail "$name: pinpad-sim did not create $COM1"

    echo
    echo "wine_e2e: $name: host_test.exe $*"
    (cd "$WORK/run" && timeout 180 wine host_test.exe "$@" </dev/null) 2>&1 | tr -d '\r' |
        tee "$WORK/$name.host"
    local rc=${PIPESTATUS[0]}
    # The pad writes its screen history when it stops.
    kill "$SIM_PID"
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=
    [ "$rc" = 0 ] || fail "$name: host_test.exe exited with $rc"
    grep -q '^host_test: [0-9]* passed, 0 failed$' "$WORK/$name.host" ||
        fail "$name: host_test.exe gave no result"
    echo "--- screens shown on the PIN pad"
    cat "$WORK/$name.screens"
}

# The customer presses '5' and types 1234: both reach the host, and the pad showed the
# host's text and its prompt.
run_case session "id $IDENT
at 200 key 5
at 400 text 1234" --ident "$IDENT" --key 53 --string 1234 --timeout 30 \
    --mpb N 3 "$MPB_RECORD" "$MPB_MODE"
grep -q '|  TORNIKEL *|teste do host *|' "$WORK/session.screens" ||
    fail "session: the display text was not shown"
grep -q '|Digite: *|1234 *|' "$WORK/session.screens" ||
    fail "session: the text entry was not shown"

# The cancel key ends the key wait with PP_ERR_CANCELLED; function key B gives PP_KEY_F2.
run_case cancel "at 200 key cancel" --key -4 --no-string --timeout 10
run_case function-key "at 200 key f2" --key 2 --no-string --timeout 10

# A PIN pad that never answers: PP_iOpen reports no answer and the session stays closed.
run_case silent "fault silent always" --open -12

# The card exports. Account 4761739001010010 (service code 101: read from the stripe); the
# card with service code 201 carries a chip under the built-in BIN range and is refused.
TRACK2=4761739001010010=25121010000012300000
TRACK1='B4761739001010010^SILVA/JOAO^25121010000012300000'
CHIP_SWIPE='4761739001010028=25122010000045600000|B4761739001010028^SOUZA/MARIA^25122010000045600000|00|00|'
MASTER_KEY=00112233445566778899AABBCCDDEEFF
WORKING_KEY=0123456789ABCDEF
PSE=00A404000E315041592E5359532E444446303100
PSE_FCI=6F1A840E315041592E5359532E4444463031A5088801015F2D027074
# A record of 256 bytes: its answer comes in two binary frames (245 + 11 data bytes).
LONG_RECORD=7081FD9F1F81F9
for i in $(seq 0 248); do LONG_RECORD+="3$((i % 10))"; done
PUT_DATA=00DA0000C8$(printf '5%.0s' $(seq 400))

CARDS_SCENARIO="id $IDENT
master-key 3 $MASTER_KEY
card 0 on $PSE ${PSE_FCI}9000
card 0 on 00B2010C00 ${LONG_RECORD}9000
card 0 on 00DA0000C8* 9000
card 0 out
after \"DESLIZE O CARTAO\" 300 swipe $TRACK2|$TRACK1|00|00|
after \"passe o cartao\" 300 swipe $CHIP_SWIPE
after \"Cartao com chip\" 300 swipe $TRACK2|$TRACK1|00|00|
after \"passe o cartao\" 300 swipe $TRACK2|$TRACK1|00|00|
at 0 text 1234
at 0 text 1234
after \"INSIRA O CHIP\" 200 insert 0"
printf '%s\n' "$CARDS_SCENARIO" >"$WORK/cards-keys.scenario"
PIN_BLOCK=$("$SIM" --scenario "$WORK/cards-keys.scenario" \
    --pin-block "1234:4761739001010010:$WORKING_KEY:3") || fail "pinpad-sim --pin-block"

run_case cards "$CARDS_SCENARIO" --no-key --no-string --timeout 20 \
    --mag "$TRACK2" "$TRACK1" \
    --card 4761739001010010 SILVA/JOAO "$TRACK1" "$TRACK2" \
    --pin 4761739001010010 "$WORKING_KEY" 3 "$PIN_BLOCK" \
    --apdu "$PSE" "${PSE_FCI}9000" \
    --apdu 00B2010C00 "${LONG_RECORD}9000" \
    --apdu "$PUT_DATA" 9000
grep -q '|Cartao com chip |Insira o cartao |' "$WORK/cards.screens" ||
    fail "cards: the chip card's swipe was not refused"
grep -q '|VALOR 10,00     |\*\*\*\*            |' "$WORK/cards.screens" ||
    fail "cards: the PIN entry was not shown"

# One EMV transaction through the DLL in each record form: the domestic credit card of the ready
# scenario (SDA under the 1984-bit CA key, offline PIN typed on the pad, an ARQC the class-01
# module confirms), with the terminal's applications and CA keys of PPTUKO-test.ini. The card
# also holds the chip purse application A0000000991010 that the parameter library's purse
# application list announces (record N 3 of mpbsim.txt): it is in the menu only through that
# list. The customer looks at it (F3), goes back (F2) and confirms the credit application.
cp "$ROOT/sim/scenarios/PPTUKO-test.ini" "$WINEPREFIX/drive_c/windows/PPTUKO.INI"
EMV_SCENARIO="$(grep -v '^after ' "$ROOT/sim/scenarios/emv-domestic-credit.txt")
card 0 emv app A0000000991010 bare
card 0 emv label CARTEIRA CHIP
card 0 emv priority 2
after \"Insira ou\" 300 insert 0"
for _ in 1 2; do
    EMV_SCENARIO+="
after \"Selecionar\" 300 key f3
after \"Selecionar\" 300 key f2
after \"Selecionar\" 300 key confirm
after \"DIGITE A SENHA\" 600 text 1234"
done
run_case emv "$EMV_SCENARIO" --ident 0206061V2CHIP --no-key --no-string --timeout 30 \
    --emv 5067210000000012 "CARTAO TESTE/CREDITO" 5067210000000012=30122010000000000 \
    123456789012 0x1010 1 1
grep -q '|CARTEIRA CHIP   |' "$WORK/emv.screens" ||
    fail "emv: the purse application of the parameter library was not in the menu"
grep -q '|Selecionado:    |CREDITO         |' "$WORK/emv.screens" ||
    fail "emv: the credit application was not chosen"

# The purse through the DLL: the purse card proper of the ready scenario (class-01 module, 100,00)
# read in each record form with the purse parameters of MPBSIM.DLL (the parameter file of the
# ready purse scenarios, named by TORNIKEL_MPB_PARAMS), a debit of 10,00 (the customer confirms
# and keys the PIN), the card read again and its log.
printf '[PinPad]\r\nConfig=1CHIP\r\n' >"$WINEPREFIX/drive_c/windows/PPTUKO.INI"
PURSE_SCENARIO="$(cat "$ROOT/sim/scenarios/purse_balance.txt")
after \"VALOR A DEBITAR\" 300 key confirm
after \"DIGITE A SENHA\" 300 text 1234"
export TORNIKEL_MPB_PARAMS="Z:$ROOT/sim/scenarios/purse_params.txt"
run_case purse "$PURSE_SCENARIO" --no-key --no-string --timeout 30 \
    --purse 6012345678901234 0x5200 10000 1000
unset TORNIKEL_MPB_PARAMS
grep -q '|SALDO DISPONIVEL|R\$   100,00     |' "$WORK/purse.screens" ||
    fail "purse: the balance was not shown"
grep -q '|VALOR A DEBITAR |R\$   10,00   OK?|' "$WORK/purse.screens" ||
    fail "purse: the amount was not shown for confirmation"
grep -q '|SALDO DISPONIVEL|R\$   90,00      |' "$WORK/purse.screens" ||
    fail "purse: the new balance was not shown"

echo "wine_e2e: OK"
