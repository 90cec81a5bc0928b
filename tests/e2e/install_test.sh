# cmake --install puts the program and its man page in place.
set -u
BRASKO=$(readlink -f "$1")
SOURCE_DIR=$(readlink -f "$2")
PREFIX=$(mktemp -d "${TMPDIR:-/tmp}/brasko-install.XXXXXX")
trap 'rm -rf "$PREFIX"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$(dirname "$BRASKO")" --prefix "$PREFIX" >/dev/null || fail "cmake --install failed"
[ -x "$PREFIX/bin/brasko" ] || fail "bin/brasko was not installed"
page=$(find "$PREFIX" -path '*/man1/brasko.1')
[ -n "$page" ] || fail "the man page was not installed"
cmp -s "$page" "$SOURCE_DIR/brasko.1" || fail "the installed man page differs from brasko.1"
# The page renders without warnings and names what it must.
if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "the man page has troff warnings: $warnings"
    text=$(groff -man -Tutf8 "$page" 2>/dev/null | sed 's/.\x08//g')
    for needed in "BRASKO.inf" "EXIT STATUS" "128" "WITHOUT A TERMINAL" "OPTIONS SCREEN"; do
        grep -qF -- "$needed" <<<"$text" || fail "the man page does not mention $needed"
    done
fi
echo "install: ok"
