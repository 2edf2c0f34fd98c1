#!/usr/bin/env bash
# Installs a built Linux tree into a temporary prefix as a host developer would and builds the
# example host project (examples/host) against it twice, with find_package(tornikel) and with
# pkg-config; both programs then run against the installed pinpad-sim (the CMake one through
# its rpath, the pkg-config one with LD_LIBRARY_PATH). Also checks the soname and the installed
# layout, and that a consumer's configure of the library alone needs neither the test
# libraries nor warnings as errors.
#
# Usage: check_install.sh [BUILD_DIR]   (default: $TK_BUILD_ROOT/linux, else build/linux)
set -u -o pipefail

cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
BUILD=${1:-${TK_BUILD_ROOT:-$ROOT/build}/linux}
WORK=$(mktemp -d)
SIM_PID=
cleanup() {
    if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
PREFIX=$WORK/prefix
fail() {
    echo "FAIL $*"
    exit 1
}

cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
    { cat "$WORK/install.log"; fail "cmake --install"; }
LIBDIR=$(sed -n 's/^libdir=\${prefix}\///p' "$PREFIX"/lib*/pkgconfig/tornikel.pc 2>/dev/null | head -n 1)
[ -n "$LIBDIR" ] || fail "no tornikel.pc below $PREFIX"
for f in include/tornikel.h "$LIBDIR/libtornikel.so" "$LIBDIR/pkgconfig/tornikel.pc" \
         "$LIBDIR/cmake/tornikel/tornikelConfig.cmake" \
         "$LIBDIR/cmake/tornikel/tornikelConfigVersion.cmake" bin/pinpad-sim bin/emv-ca-ini \
         bin/tornikel-demo "$LIBDIR/tornikel/libsimhwlib.so" "$LIBDIR/tornikel/libmpb-sim.so" \
         "$LIBDIR/tornikel/mpbsim.txt" share/tornikel/scenarios/PPTUKO-test.ini \
         share/tornikel/python/tornikel/__init__.py share/doc/tornikel/LICENSE; do
    [ -e "$PREFIX/$f" ] || fail "$f is not installed"
done
MAJOR=$(sed -n 's/^#define TK_VERSION_MAJOR \([0-9]*\).*/\1/p' include/tornikel.h)
VERSION=$(sed -n 's/^#define TK_VERSION_STRING "\([0-9.]*\)".*/\1/p' include/tornikel.h)
SONAME=$(objdump -p "$PREFIX/$LIBDIR/libtornikel.so" | awk '/SONAME/ {print $2}')
[ "$SONAME" = "libtornikel.so.$MAJOR" ] || fail "soname $SONAME, not libtornikel.so.$MAJOR"
[ -e "$PREFIX/$LIBDIR/libtornikel.so.$VERSION" ] || fail "no libtornikel.so.$VERSION"
echo "installed into a temporary prefix: $SONAME, libtornikel.so.$VERSION, $LIBDIR/"

# The example host, with CMake and with pkg-config.
cmake -S examples/host -B "$WORK/example-cmake" -DCMAKE_PREFIX_PATH="$PREFIX" \
    >"$WORK/example.log" 2>&1 && cmake --build "$WORK/example-cmake" >>"$WORK/example.log" 2>&1 ||
    { cat "$WORK/example.log"; fail "the example host with find_package(tornikel)"; }
PC_FLAGS=$(PKG_CONFIG_PATH=$PREFIX/$LIBDIR/pkgconfig pkg-config --cflags --libs tornikel) ||
    fail "pkg-config --cflags --libs tornikel"
mkdir -p "$WORK/example-pc"
PKG_CONFIG_PATH=$PREFIX/$LIBDIR/pkgconfig make -s -f examples/host/Makefile \
    BUILD="$WORK/example-pc" >>"$WORK/example.log" 2>&1 ||
    { cat "$WORK/example.log"; fail "the example host with pkg-config"; }
echo "example host built with find_package(tornikel) and with pkg-config ($PC_FLAGS)"

# Both run against the installed simulator: a key typed by the simulated customer comes back.
run_example() {
    local name=$1
    shift
    mkdir -p "$WORK/run-$name"
    "$PREFIX/bin/pinpad-sim" --key 1500:4 --exit-after-close >"$WORK/sim-$name.out" &
    SIM_PID=$!
    local pty= i
    for i in $(seq 50); do
        pty=$(head -n 1 "$WORK/sim-$name.out" 2>/dev/null)
        [ -n "$pty" ] && break
        sleep 0.1
    done
    [ -n "$pty" ] || fail "pinpad-sim printed no terminal"
    printf '[PinPad]\r\nConfig=1CHIP\r\n[Ports]\r\nCOM1=%s\r\n' "$pty" >"$WORK/run-$name/PPTUKO.INI"
    (cd "$WORK/run-$name" && TORNIKEL_INI_DIR=$WORK/run-$name "$@") >"$WORK/run-$name.log" 2>&1
    local rc=$?
    kill "$SIM_PID" 2>/dev/null
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=
    sed 's/^/    /' "$WORK/run-$name.log"
    [ "$rc" = 0 ] && grep -q 'digit 4' "$WORK/run-$name.log" || fail "the $name example host"
}
run_example cmake "$WORK/example-cmake/tornikel-host"
run_example pkg-config env LD_LIBRARY_PATH="$PREFIX/$LIBDIR" "$WORK/example-pc/tornikel-host"
"$PREFIX/bin/tornikel-demo" --help >/dev/null || fail "the installed tornikel-demo does not start"

# A consumer's configure of the library alone: no GoogleTest, no OpenSSL, no -Werror.
cmake -S . -B "$WORK/consumer" -DTK_BUILD_TOOLS=OFF >"$WORK/consumer.log" 2>&1 ||
    { cat "$WORK/consumer.log"; fail "configuring the library alone"; }
! grep -q Werror "$WORK/consumer/compile_commands.json" || fail "-Werror in a consumer's build"
! grep -q '^GTest_DIR\|^OPENSSL_\|^benchmark_DIR' "$WORK/consumer/CMakeCache.txt" ||
    fail "a consumer's build looks for the test libraries"
echo "a consumer's configure of the library alone: no test libraries, no -Werror"
