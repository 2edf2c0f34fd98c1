#!/usr/bin/env bash
# Long fuzzing on a developer's machine, with random seeds: every fuzz target (or the ones
# named) for SECONDS each, FORK worker processes per target, the targets one after another.
# The inputs that fail are kept in build/fuzz-findings/TARGET/ with the target's log; a found
# input replays with: build/linux-fuzz/fuzz/TARGET FILE
#
# Usage: scripts/fuzz.sh [SECONDS (default 300)] [TARGET ...]
# Environment: TK_FUZZ_FORK (default: half the cores), TK_BUILD_ROOT (default build/).
set -u -o pipefail

cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
BUILD=${TK_BUILD_ROOT:-$ROOT/build}
SECONDS_EACH=${1:-300}
shift || true
FORK=${TK_FUZZ_FORK:-$((($(nproc) + 1) / 2))}

cmake --preset linux-fuzz -B "$BUILD/linux-fuzz" >/dev/null &&
    cmake --build "$BUILD/linux-fuzz" -j "$(nproc)" >/dev/null || exit 1

targets=("$@")
if [ "${#targets[@]}" = 0 ]; then
    mapfile -t targets < <(find "$BUILD/linux-fuzz" -type f -perm -u+x -name 'fuzz_*' \
        ! -name '*.*' -printf '%f\n' | sort)
fi

found=0
for name in "${targets[@]}"; do
    out=$BUILD/fuzz-findings/$name
    mkdir -p "$out/corpus"
    [ -d "$ROOT/fuzz/corpus/$name" ] && cp -r "$ROOT/fuzz/corpus/$name/." "$out/corpus/"
    echo "--- $name: ${SECONDS_EACH}s, $FORK workers"
    (cd "$out" && "$BUILD/linux-fuzz/fuzz/$name" -fork="$FORK" -ignore_crashes=1 \
        -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$out/" corpus >"$out/$name.log" 2>&1)
    n=$(find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o \
        -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    grep -o 'oom/timeout/crash: [0-9/]*' "$out/$name.log" | tail -n 1
    if [ "$n" != 0 ]; then
        echo "$name: $n failing inputs in $out"
        found=1
    fi
done
[ "$found" = 0 ]
