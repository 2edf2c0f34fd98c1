#!/usr/bin/env bash
# Checks the one-way layering of src/ and the named return codes:
#   - no file under src/emv, src/sam or src/purse includes a header of src/api/;
#   - no file under src/link includes a header of src/config/ or src/card/;
#   - no `return -<digits>` in the code under src/ (codes have names: tornikel.h, link/codes.h,
#     slot/internal_codes.h); comments are not looked at.
# Usage: scripts/check_layers.sh [SOURCE_ROOT] (default: the src/ of this checkout).
# Prints every offending line and exits 1 when there is one.
set -u -o pipefail

SRC=${1:-"$(dirname "$0")/../src"}
failed=0

# report TITLE: prints the lines read from stdin under TITLE; any line fails the check.
report() {
    local lines
    lines=$(cat)
    if [ -n "$lines" ]; then
        echo "$1:"
        echo "$lines"
        failed=1
    fi
}

includes_of() {
    local dir=$1 pattern=$2
    [ -d "$SRC/$dir" ] || return 0
    grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($pattern)/" "$SRC/$dir" \
        --include='*.h' --include='*.cpp' || true
}

bare_returns() {
    # Code lines only: the part of a line before a // comment.
    grep -rnE 'return[[:space:]]+-[0-9]' "$SRC" --include='*.h' --include='*.cpp' |
        awk '{ code = $0; sub(/^[^:]*:[^:]*:/, "", code); sub(/\/\/.*/, "", code);
               if (code ~ /return[[:space:]]+-[0-9]/) print }'
}

# (report reads from a process substitution so that it runs in this shell and sets `failed`.)
report "card steps that include the exports (src/api/)" < <(
    includes_of emv api
    includes_of sam api
    includes_of purse api
)
report "link files that include config/ or card/" < <(includes_of link 'config|card')
report "bare negative codes returned (give them a name)" < <(bare_returns)

if [ "$failed" = 0 ]; then
    echo "layers and codes: OK"
fi
exit "$failed"
