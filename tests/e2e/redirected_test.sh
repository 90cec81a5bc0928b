# Without a terminal: output as plain UTF-8 lines with no escape sequence,
# keys from standard input, Esc at its end, so that no script ever hangs.
set -u
BRASKO=$(readlink -f "$1")
SOURCE_DIR=$(readlink -f "$2")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/brasko-plain.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs brasko with a time limit; "$1" is the standard input, the rest its arguments.
run() {
    local input=$1
    shift
    timeout 20 "$BRASKO" "$@" <"$input" >out.txt 2>&1
    status=$?
    ! grep -q $'\e' out.txt || fail "an escape sequence reached the output: $(cat -A out.txt)"
}
expect_output() {
    [ "$(cat out.txt)" = "$(printf '%s\n' "$@")" ] || fail "the output reads: $(cat -A out.txt)"
}
expect_status() { [ "$status" = "$1" ] || fail "exit status $status, expected $1"; }

python3 - LETTER.DOC LONG.DOC <<'PY'
import sys
head = (b"\x1f066030003040000132006000006008000\r\n\x1f1\x1f\x1f\x1f1\r\n\x1f2\x1f#\x1f\x1f1\r\n"
        b"\x1fF0110030001\r\n\x1f9[...>\x07>.>.\x07....\x07....\x07....\x07....\x07....]0110\r\n")
line = b"Some words\x1dand a tab\x1dstop here and there\r\n"
open(sys.argv[1], "wb").write(head + line * 3)
open(sys.argv[2], "wb").write(head + line * 20000)
PY
TITLE="BRASKO - First Word to Rich Text File Convertor"

# A conversion: the messages in the order shown.
run /dev/null LETTER.DOC
expect_status 0
expect_output "$TITLE" "Processing LETTER.DOC" "Successfully created new file : LETTER.RTF"

# The overwrite question answered by a pipe.
printf 'old\r\n' >LETTER.RTF
printf y >yes.txt
run yes.txt LETTER.DOC
expect_status 0
expect_output "$TITLE" "Processing LETTER.DOC" "OK to overwrite LETTER.RTF ? Y" \
    "Successfully created new file : LETTER.RTF"
head -c 5 LETTER.RTF | grep -qF '{\rtf' || fail "printf y did not overwrite LETTER.RTF"
printf y | "$BRASKO" LETTER.DOC >/dev/null || fail "a real pipe was refused"

# The end of input answers Esc: no.
printf 'old\r\n' >LETTER.RTF
run /dev/null LETTER.DOC
expect_status 0
[ "$(sed -n 3p out.txt)" = "OK to overwrite LETTER.RTF ? ←" ] || fail "the refused question reads: $(sed -n 3p out.txt)"
[ "$(wc -l <out.txt)" = 3 ] || fail "more than the refused question: $(cat out.txt)"
[ "$(cat LETTER.RTF)" = $'old\r' ] || fail "</dev/null overwrote LETTER.RTF"

# The options screen: the title, then the form as it stays on the screen.
run /dev/null
expect_status 0
[ "$(head -n 1 out.txt)" = "$TITLE" ] || fail "no title before the form"
[ "$(tail -n +2 out.txt)" = "$(cat "$SOURCE_DIR/docs/options-screen.txt")" ] || fail "the form reads: $(cat out.txt)"
[ ! -e BRASKO.inf ] || fail "the end of input saved the settings"
printf '9S' >keys.txt
run keys.txt
expect_status 0
[ "$(tail -n 1 BRASKO.inf)" = $'"YES"\r' ] || fail "9 then S did not save YES: $(cat -A BRASKO.inf)"
rm BRASKO.inf

# A space from a file is no space bar: the conversion never reads its input
# (the space bar's stop with output to a file is tried on a terminal, in
# conversion_test.sh), and the overwritten progress figure is not written.
printf ' ' >space.txt
run space.txt LONG.DOC
expect_status 0
grep -qx 'Successfully created new file : LONG.RTF' out.txt || fail "a piped space stopped the run: $(cat out.txt)"
[ "$(grep -c 'Completed' out.txt)" = 0 ] || fail "the overwritten progress figure was written: $(cat out.txt)"

# The error report, without waiting for a key.
: >BRASKO.inf
run /dev/null
expect_status 1
grep -qx 'Input past end of file in module BRASKO   at address [0-9A-F]\{4\}:[0-9A-F]\{4\}' out.txt ||
    fail "no error report: $(cat out.txt)"
! grep -q "Hit any key" out.txt || fail "the error report waited for a key"
rm BRASKO.inf

# A signal while waiting for keys that never come.
mkfifo keys.fifo
exec 3<>keys.fifo  # held open: the program's input never ends
"$BRASKO" <keys.fifo >out.txt 2>&1 &
pid=$!
# The title goes out when the form clears the screen; the form itself at the end.
for attempt in $(seq 100); do grep -q "$TITLE" out.txt && break; sleep 0.05; done
grep -q "$TITLE" out.txt || fail "the program did not start"
kill -TERM "$pid"
wait "$pid"
status=$?
exec 3>&-
expect_status 143
[ "$(tail -n +2 out.txt)" = "$(cat "$SOURCE_DIR/docs/options-screen.txt")" ] || fail "the form was not written at the end"

echo "redirected streams: ok"
