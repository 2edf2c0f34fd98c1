#!/usr/bin/env bash
# The project's test command. On Debian 12 it installs what is missing, then:
#   checks the layering of src/ and its named codes (scripts/check_layers.sh); builds the
#   presets linux, linux-asan and win32; runs the test suite natively and under
#   AddressSanitizer + UndefinedBehaviorSanitizer; checks the built TORNIKEL.dll and MPBSIM.DLL;
#   builds and briefly runs the fuzz targets; runs the Wine end-to-end test; runs the benchmarks;
#   and the host developer kit: the Python package's tests (pytest, against pinpad-sim), the
#   install into a temporary prefix with the example host built against it, the Debian
#   package, the API reference (Doxygen, warnings are errors) and the Windows distribution
#   folder.
# Prints a summary and exits non-zero when any step failed.
#
# Environment: TK_FUZZ_SECONDS (default 20) per fuzz target, TK_FUZZ_SEED (default 1) their
# seed, TK_BENCH_MIN_TIME (default 0.05) seconds per benchmark, TK_JOBS (default: the number of cores), TK_BUILD_ROOT (default build/:
# the presets' build directories go below it, e.g. build/linux).
set -u -o pipefail

cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
JOBS=${TK_JOBS:-$(nproc)}
FUZZ_SECONDS=${TK_FUZZ_SECONDS:-20}
FUZZ_SEED=${TK_FUZZ_SEED:-1}
BENCH_MIN_TIME=${TK_BENCH_MIN_TIME:-0.05}
export TK_BUILD_ROOT=${TK_BUILD_ROOT:-$ROOT/build}
BUILD=$TK_BUILD_ROOT
LOG_DIR=$BUILD/logs
mkdir -p "$LOG_DIR"

# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"

SUMMARY=()
DETAILS=()
PASSED=0
FAILED=0
SKIPPED=0
START=$(date +%s)

# step NAME COMMAND...: runs one step, records its result and duration; LAST_RC is its exit
# status (77 means skipped).
step() {
    local name=$1
    shift
    local t0
    t0=$(date +%s)
    echo
    echo "=== $name"
    "$@"
    LAST_RC=$?
    local took=$(($(date +%s) - t0))
    if [ "$LAST_RC" = 0 ]; then
        SUMMARY+=("PASS  $name (${took}s)")
        PASSED=$((PASSED + 1))
    elif [ "$LAST_RC" = 77 ]; then
        SUMMARY+=("SKIP  $name (${took}s)")
        SKIPPED=$((SKIPPED + 1))
    else
        SUMMARY+=("FAIL  $name (exit $LAST_RC, ${took}s)")
        FAILED=$((FAILED + 1))
    fi
}

# A step that depends on an earlier one is skipped when that one failed.
skip_step() {
    echo
    echo "=== $1: skipped ($2)"
    SUMMARY+=("SKIP  $1 ($2)")
    SKIPPED=$((SKIPPED + 1))
}

build_preset() {
    local preset=$1 log_configure=$LOG_DIR/configure-$1.log log_build=$LOG_DIR/build-$1.log
    if ! cmake --preset "$preset" -B "$BUILD/$preset" >"$log_configure" 2>&1; then
        tail -n 60 "$log_configure"
        return 1
    fi
    if ! cmake --build "$BUILD/$preset" -j "$JOBS" >"$log_build" 2>&1; then
        grep -E -A8 'error|Error' "$log_build" | head -n 200
        return 1
    fi
    grep -E 'warning' "$log_build" | head -n 40 || true
    echo "built (log: $log_build)"
}

run_ctest() {
    local preset=$1
    ctest --test-dir "$BUILD/$preset" -j "$JOBS" --output-on-failure 2>&1 |
        tee "$LOG_DIR/ctest-$preset.log" |
        grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' |
        sed -E 's/ \.{4,}/ ../'
    local rc=${PIPESTATUS[0]}
    if [ "$rc" != 0 ]; then
        local failed_test
        while read -r failed_test; do
            DETAILS+=("ctest $preset: $failed_test")
        done < <(sed -n '/The following tests FAILED:/,$p' "$LOG_DIR/ctest-$preset.log" |
            grep -E '^[[:space:]]+[0-9]+ - ' | head -n 20)
    fi
    return "$rc"
}

check_dll() {
    python3 "$ROOT/scripts/check_dll.py" "$BUILD/win32/TORNIKEL.dll" &&
        python3 "$ROOT/scripts/check_mpbsim.py" "$BUILD/win32/tools/mpbsim/MPBSIM.DLL"
}

# built_programs DIR PATTERN: the executables below DIR whose names match PATTERN.
built_programs() {
    find "$1" -type f -perm -u+x -name "$2" ! -name '*.*' | sort
}

# What a failed fuzz target left: its sanitizer or libFuzzer summary line and the input that
# failed (base64, kept in the log folder too), repeated after the summary at the end so that a
# failure can be replayed from the tail of the output alone.
fuzz_failure_details() {
    local work=$1 name=$2 reason artifact
    reason=$(grep -m1 -E '^SUMMARY: |ERROR: libFuzzer|==ERROR|deadly signal|Timeout|out-of-memory' \
        "$work/$name.log" || echo "exit without a report")
    DETAILS+=("fuzz $name: $reason")
    for artifact in "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* \
        "$work/$name"/oom-* "$work/$name"/slow-unit-*; do
        [ -f "$artifact" ] || continue
        cp "$artifact" "$LOG_DIR/$name-$(basename "$artifact")"
        DETAILS+=("  $(basename "$artifact") ($(stat -c %s "$artifact") bytes, base64):")
        DETAILS+=("  $(head -c 3000 "$artifact" | base64 -w0)")
    done
}

# Runs every built fuzz_* program for FUZZ_SECONDS, as many at once as there are cores. The
# seed is fixed (TK_FUZZ_SEED, default 1), so that a run here is repeatable: the same binary
# makes the same inputs in the same order, and a longer run only goes further. Long random
# runs are for a developer's machine: scripts/fuzz.sh.
run_fuzzers() {
    local targets
    mapfile -t targets < <(built_programs "$BUILD/linux-fuzz" 'fuzz_*')
    if [ "${#targets[@]}" = 0 ]; then
        echo "no fuzz targets built"
        return 77
    fi
    local work
    work=$(mktemp -d)
    local failed=0 target name
    local pids=() names=()
    for target in "${targets[@]}"; do
        name=$(basename "$target")
        mkdir -p "$work/$name/corpus"
        if [ -d "$ROOT/fuzz/corpus/$name" ]; then
            cp -r "$ROOT/fuzz/corpus/$name/." "$work/$name/corpus/"
        fi
        (cd "$work/$name" && "$target" -seed="$FUZZ_SEED" -max_total_time="$FUZZ_SECONDS" \
            -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/$name/" \
            -print_final_stats=1 corpus >"$work/$name.log" 2>&1) &
        pids+=("$!")
        names+=("$name")
        while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
            wait -n || true
        done
    done
    local i
    for i in "${!pids[@]}"; do
        if wait "${pids[$i]}"; then
            echo "fuzz ${names[$i]}: OK ($(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' \
                "$work/${names[$i]}.log" | grep -oE '[0-9]+$' || echo '?') runs)"
        else
            echo "fuzz ${names[$i]}: FAILED"
            tail -n 40 "$work/${names[$i]}.log"
            fuzz_failure_details "$work" "${names[$i]}"
            failed=1
        fi
    done
    cp "$work"/*.log "$LOG_DIR/" 2>/dev/null || true
    rm -rf "$work"
    return "$failed"
}

run_wine_e2e() {
    if [ ! -f "$ROOT/scripts/wine_e2e.sh" ]; then
        echo "scripts/wine_e2e.sh not present"
        return 77
    fi
    bash "$ROOT/scripts/wine_e2e.sh"
}

run_benchmarks() {
    local benches
    mapfile -t benches < <(built_programs "$BUILD/linux" 'bench_*')
    if [ "${#benches[@]}" = 0 ]; then
        echo "no benchmarks built"
        return 77
    fi
    local failed=0 bench
    for bench in "${benches[@]}"; do
        echo "--- $(basename "$bench")"
        "$bench" --benchmark_min_time="$BENCH_MIN_TIME" --benchmark_color=false || failed=1
    done
    return "$failed"
}

# The Python package's tests with Debian's pytest, against the linux build.
run_pytest() {
    local python=python3
    if /usr/bin/python3 -c 'import pytest' 2>/dev/null; then
        python=/usr/bin/python3
    fi
    TORNIKEL_LIBRARY=$BUILD/linux/libtornikel.so.1 TORNIKEL_SIM=$BUILD/linux/sim/pinpad-sim \
        "$python" -m pytest -q -p no:cacheprovider "$ROOT/python/tests" 2>&1 |
        tee "$LOG_DIR/pytest.log"
    return "${PIPESTATUS[0]}"
}

# The Debian package of the linux build (CPack), and a look at what it holds.
build_deb() {
    rm -rf "$BUILD/linux/packages"
    if ! (cd "$BUILD/linux" && cpack --config CPackConfig.cmake) >"$LOG_DIR/cpack.log" 2>&1; then
        tail -n 40 "$LOG_DIR/cpack.log"
        return 1
    fi
    local deb
    deb=$(ls "$BUILD"/linux/packages/*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "no .deb was written"; return 1; }
    local listing
    listing=$(dpkg-deb -c "$deb") || return 1
    local f
    for f in ./usr/include/tornikel.h ./usr/lib/libtornikel.so.1 ./usr/lib/pkgconfig/tornikel.pc \
             ./usr/lib/cmake/tornikel/tornikelConfig.cmake ./usr/bin/pinpad-sim; do
        grep -q " $f\( \|$\)" <<<"$listing" || { echo "$deb lacks $f"; return 1; }
    done
    echo "$(basename "$deb"): $(grep -c . <<<"$listing") entries; $(dpkg-deb -f "$deb" Depends)"
}

# The Windows distribution folder (one command), and its contents checked.
make_distribution() {
    if ! cmake --build "$BUILD/win32" --target distribution >"$LOG_DIR/distribution.log" 2>&1; then
        tail -n 40 "$LOG_DIR/distribution.log"
        return 1
    fi
    python3 "$ROOT/scripts/check_distribution.py" "$(ls -d "$BUILD"/win32/dist/tornikel-*-win32)" \
        "$BUILD/win32/TORNIKEL.dll"
}

install_packages() {
    tk_ensure_packages --i386 "${TK_LINUX_PACKAGES[@]}" "${TK_EXTRA_PACKAGES[@]}" \
        "${TK_DEVKIT_PACKAGES[@]}"
}

step "install packages" install_packages

step "layers and codes" bash "$ROOT/scripts/check_layers.sh" "$ROOT/src"

step "build linux" build_preset linux
linux_rc=$LAST_RC
step "build linux-asan" build_preset linux-asan
asan_rc=$LAST_RC
step "build win32" build_preset win32
win32_rc=$LAST_RC

if [ "$linux_rc" = 0 ]; then
    step "tests (linux)" run_ctest linux
else
    skip_step "tests (linux)" "the linux build failed"
fi
if [ "$asan_rc" = 0 ]; then
    step "tests (linux-asan)" run_ctest linux-asan
else
    skip_step "tests (linux-asan)" "the linux-asan build failed"
fi
if [ "$win32_rc" = 0 ]; then
    step "check TORNIKEL.dll and MPBSIM.DLL" check_dll
    step "Windows distribution folder" make_distribution
else
    skip_step "check TORNIKEL.dll and MPBSIM.DLL" "the win32 build failed"
    skip_step "Windows distribution folder" "the win32 build failed"
fi
if [ "$linux_rc" = 0 ]; then
    step "python package (pytest)" run_pytest
    step "install and the example host" bash "$ROOT/scripts/check_install.sh" "$BUILD/linux"
    step "Debian package" build_deb
else
    skip_step "python package (pytest)" "the linux build failed"
    skip_step "install and the example host" "the linux build failed"
    skip_step "Debian package" "the linux build failed"
fi
step "API reference (Doxygen)" bash "$ROOT/scripts/build_docs.sh" "$BUILD/docs"
step "build linux-fuzz" build_preset linux-fuzz
if [ "$LAST_RC" = 0 ]; then
    step "fuzz (${FUZZ_SECONDS}s per target)" run_fuzzers
else
    skip_step "fuzz" "the linux-fuzz build failed"
fi
if [ "$linux_rc" = 0 ] && [ "$win32_rc" = 0 ]; then
    step "wine end-to-end" run_wine_e2e
else
    skip_step "wine end-to-end" "the linux or win32 build failed"
fi
if [ "$linux_rc" = 0 ]; then
    step "benchmarks" run_benchmarks
else
    skip_step "benchmarks" "the linux build failed"
fi

echo
echo "=== summary ($(($(date +%s) - START))s)"
for line in "${SUMMARY[@]}"; do
    echo "$line"
done
for preset in linux linux-asan; do
    if [ -f "$LOG_DIR/ctest-$preset.log" ]; then
        echo "ctest $preset: $(grep -E 'tests passed|tests failed' "$LOG_DIR/ctest-$preset.log" | tail -n 1)"
    fi
done
if [ "${#DETAILS[@]}" != 0 ]; then
    echo "what failed:"
    for line in "${DETAILS[@]}"; do
        echo "$line"
    done
fi
echo "steps: $PASSED passed, $FAILED failed, $SKIPPED skipped"
[ "$FAILED" = 0 ]
