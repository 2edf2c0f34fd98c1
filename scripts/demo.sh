#!/usr/bin/env bash
# The first command of the README: installs what the Linux build needs, builds the linux preset
# and runs the demo, a host program driving the simulated PIN pad on a pseudo-terminal.
set -u -o pipefail

cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD

# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"

tk_ensure_packages "${TK_LINUX_PACKAGES[@]}" || exit 1

cmake --preset linux >/dev/null || exit 1
cmake --build --preset linux -j "${TK_JOBS:-$(nproc)}" || exit 1

DEMO=$ROOT/build/linux/tools/tornikel-demo
if [ -x "$DEMO" ]; then
    exec "$DEMO" "$@"
fi
echo "demo.sh: $DEMO was not built" >&2
exit 1
