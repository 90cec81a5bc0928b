# The program in shell scripts, with no terminal: standard input is read only
# to answer a question, a byte an answer, so that what follows stays for the
# script; a name that opens no file is reported; keys that are a First Word
# document save nothing.
set -u
BRASKO=$(readlink -f "$1")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/brasko-shell.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Documents whose lines have tab fills, where a conversion used to look for a space.
make_documents() {
    python3 - "$@" <<'PY'
import sys
head = (b"\x1f066030003040000132006000006008000\r\n\x1f1\x1f\x1f\x1f1\r\n\x1f2\x1f#\x1f\x1f1\r\n"
        b"\x1fF0110030001\r\n\x1f9[...>\x07>.>.\x07....\x07....\x07....\x07....\x07....]0110\r\n")
line = b"Some words\x1dand a tab\x1dstop here and there\r\n"
for name in sys.argv[1:]:
    open(name, "wb").write(head + line * 400)
PY
}

# A loop that reads the names from standard input converts every one of them.
mkdir loop && cd loop || exit 1
make_documents D0.DOC D1.DOC D2.DOC D3.DOC D4.DOC D5.DOC D6.DOC D7.DOC D8.DOC D9.DOC
ls *.DOC | while read -r name; do timeout 20 "$BRASKO" "$name" >/dev/null 2>&1; done
[ "$(ls *.RTF | wc -l)" = 10 ] || fail "the while-read loop converted $(ls *.RTF | wc -l) of 10: $(ls)"
cd .. || exit 1

# A question takes the one byte of its answer; the rest stays for the next reader.
make_documents A.DOC B.DOC
printf 'old\r\n' >A.RTF
printf 'old\r\n' >B.RTF
rest=$(printf 'ynREST OF THE INPUT' | { timeout 20 "$BRASKO" A.DOC B.DOC >/dev/null 2>&1; cat; })
[ "$rest" = "REST OF THE INPUT" ] || fail "after two answers the script read: '$rest'"
head -c 5 A.RTF | grep -qF '{\rtf' || fail "y did not overwrite A.RTF"
[ "$(cat B.RTF)" = $'old\r' ] || fail "n overwrote B.RTF"

# A name that opens no file, in a script: reported, status 1, no options screen.
timeout 20 "$BRASKO" MISSING.DOC </dev/null >out.txt 2>err.txt
status=$?
[ "$status" = 1 ] || fail "a missing document gave status $status"
grep -qx 'File not found : MISSING.DOC' out.txt || fail "no report of the missing name: $(cat out.txt)"
! grep -q 'TOGGLE OR EDIT OPTIONS' out.txt || fail "the options screen was shown to a script"
[ "$(cat err.txt)" = "brasko: MISSING.DOC: No such file or directory" ] || fail "standard error reads: $(cat err.txt)"

# Keys that are a First Word document: nothing saved, the way to convert it said, status 1.
cat A.DOC | timeout 20 "$BRASKO" >out.txt 2>err.txt
status=$?
[ "$status" = 1 ] || fail "a document as keys gave status $status"
[ ! -e BRASKO.inf ] || fail "a document as keys saved the settings"
grep -q 'brasko - <FILE' err.txt || fail "standard error does not name the way: $(cat err.txt)"
# Keys that are keys still work.
printf '9S' | timeout 20 "$BRASKO" >/dev/null 2>&1 || fail "keys from a pipe were refused"
[ "$(tail -n 1 BRASKO.inf)" = $'"YES"\r' ] || fail "9 then S did not save YES"

echo "shell: ok"
