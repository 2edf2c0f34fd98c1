# shellcheck shell=bash disable=SC2034
# Sourced by test.sh and demo.sh: installs the Debian packages a step needs, and nothing when
# they are all present, so that repeated runs are fast and work offline.
#
#   tk_ensure_packages [--i386] PACKAGE...
#
# --i386 adds the i386 architecture first (wine32 is an i386 package). Returns 0 when every
# package is installed afterwards.

tk_package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

tk_ensure_packages() {
    local want_i386=0
    if [ "${1:-}" = "--i386" ]; then
        want_i386=1
        shift
    fi
    local missing=() pkg
    for pkg in "$@"; do
        tk_package_installed "$pkg" || missing+=("$pkg")
    done
    local need_arch=0
    if [ "$want_i386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        need_arch=1
    fi
    if [ "${#missing[@]}" = 0 ] && [ "$need_arch" = 0 ]; then
        return 0
    fi
    local sudo=()
    if [ "$(id -u)" != 0 ]; then
        sudo=(sudo)
    fi
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if [ "$need_arch" = 1 ]; then
        "${sudo[@]}" dpkg --add-architecture i386 || return 1
    fi
    "${sudo[@]}" apt-get update -q || return 1
    "${sudo[@]}" apt-get install -y -q "${missing[@]}" </dev/null || return 1
    for pkg in "${missing[@]}"; do
        if ! tk_package_installed "$pkg"; then
            echo "package $pkg is still missing" >&2
            return 1
        fi
    done
}

# Packages of the Linux build and its tests.
TK_LINUX_PACKAGES=(cmake make g++ pkg-config python3 libssl-dev libgtest-dev libgmock-dev
                   libbenchmark-dev)
# The simulator's web page (cpp-httplib), the technician tool (CLI11), and the browser test
# of the page (headless Chromium driven by Selenium).
TK_LINUX_PACKAGES+=(libcpp-httplib-dev libcli11-dev chromium chromium-driver python3-selenium)
# The fuzz targets (clang with libFuzzer), the Windows cross build and the Wine run.
TK_EXTRA_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14 g++-mingw-w64-i686
                   binutils-mingw-w64-i686 wine wine32:i386)
# The host developer kit: the Python package's tests, the API reference and its diagrams.
TK_DEVKIT_PACKAGES=(python3-pytest doxygen graphviz)
