#!/usr/bin/env bash
# Builds the API reference and the integration guide (Doxygen, diagrams with Graphviz and
# Doxygen's message sequence charts) into OUT (default $TK_BUILD_ROOT/docs, else build/docs);
# any Doxygen warning (an undocumented export, field or code) fails it.
# Open OUT/html/index.html.
set -u -o pipefail
cd "$(dirname "$0")/.." || exit 1
OUT=${1:-${TK_BUILD_ROOT:-$PWD/build}/docs}
rm -rf "$OUT"
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
VERSION=$(sed -n 's/^#define TK_VERSION_STRING "\([0-9.]*\)".*/\1/p' include/tornikel.h)
cd docs || exit 1
if ! TK_DOCS_OUT=$OUT TK_VERSION=$VERSION doxygen Doxyfile >"$OUT/doxygen.log" 2>&1; then
    cat "$OUT/doxygen.log"
    echo "docs: Doxygen failed (warnings are errors)"
    exit 1
fi
pages=$(find "$OUT/html" -name '*.html' | wc -l)
diagrams=$(find "$OUT/html" \( -name 'msc_*' -o -name 'dot_*' \) | wc -l)
for needed in index.html tornikel_8h.html; do
    [ -f "$OUT/html/$needed" ] || { echo "docs: $needed was not made"; exit 1; }
done
if [ "$diagrams" -lt 5 ]; then
    echo "docs: only $diagrams diagrams were rendered"
    exit 1
fi
echo "docs: $pages pages, $diagrams diagrams in $OUT/html (no warnings)"
