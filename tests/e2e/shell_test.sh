# The program in shell scripts, with no terminal: standard input is read only
# to answer a question, a byte an answer, so that what follows stays for the
# script; a name that opens no file is reported; keys that are a First Word
# document save nothing; "-" reads the document from standard input and the
# RTF goes to standard output; -o names the RTF file; input that is no First
# Word document is converted with a warning.
set -u
BRASKO=$(readlink -f "$1")
SOURCE_DIR=$(readlink -f "$2")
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

# An error report names the file and the system's reason on standard error,
# after the screen's own report; among several, the document's line adds it.
rm -f B.RTF && mkdir B.RTF
timeout 20 "$BRASKO" -y B.DOC </dev/null >out.txt 2>err.txt
status=$?
[ "$status" = 1 ] && grep -q '^Path/File access error in module BRASKO' out.txt || fail "no error report: $(cat out.txt)"
[ "$(cat err.txt)" = "brasko: B.RTF: Is a directory" ] || fail "standard error reads: $(cat err.txt)"
timeout 20 "$BRASKO" -y A.DOC B.DOC </dev/null >out.txt 2>/dev/null
grep -q 'B.DOC : not converted, Path/File access error (B.RTF: Is a directory)$' out.txt || fail "the line reads: $(cat out.txt)"
rmdir B.RTF

# Keys that are a First Word document: nothing saved, the way to convert it said, status 1.
cat A.DOC | timeout 20 "$BRASKO" >out.txt 2>err.txt
status=$?
[ "$status" = 1 ] || fail "a document as keys gave status $status"
[ ! -e BRASKO.inf ] || fail "a document as keys saved the settings"
grep -q 'brasko - <FILE' err.txt || fail "standard error does not name the way: $(cat err.txt)"
# Keys that are keys still work.
printf '9S' | timeout 20 "$BRASKO" >/dev/null 2>&1 || fail "keys from a pipe were refused"
[ "$(tail -n 1 BRASKO.inf)" = $'"YES"\r' ] || fail "9 then S did not save YES"

# "-": the document from standard input, the RTF to standard output, byte for
# byte what a conversion of the file writes; the messages on standard error;
# the copy of standard input removed at the end.
cp "$SOURCE_DIR/examples/LETTER.DOC" LETTER.DOC
timeout 20 "$BRASKO" LETTER.DOC </dev/null >/dev/null 2>&1 || fail "LETTER.DOC did not convert"
mkdir tmp
for charset in raw auto; do
    TMPDIR=$WORK/tmp timeout 20 "$BRASKO" --charset=$charset - <LETTER.DOC >piped.rtf 2>err.txt
    status=$?
    [ "$status" = 0 ] || fail "'- <LETTER.DOC' gave status $status: $(cat err.txt)"
    [ $charset = raw ] && { cmp -s piped.rtf LETTER.RTF || fail "'- <LETTER.DOC >X' differs from LETTER.RTF"; }
    head -c 5 piped.rtf | grep -qF '{\rtf' || fail "standard output holds more than the RTF: $(head -c 80 piped.rtf)"
    grep -qx 'Processing standard input.*' err.txt || fail "the messages are not on standard error: $(cat err.txt)"
    [ -z "$(ls tmp)" ] || fail "the copy of standard input was left: $(ls tmp)"
done
# A failure of the document "-" names standard input, not its copy.
printf 'x' | timeout 20 "$BRASKO" - >/dev/null 2>err.txt
grep -qx 'brasko: standard input: Input past end of file' err.txt || fail "standard error reads: $(cat err.txt)"
# A signal while standard input is still being copied: the copy goes too.
mkfifo document.fifo
TMPDIR=$WORK/tmp "$BRASKO" - <document.fifo >/dev/null 2>&1 &
pid=$!
exec 4>document.fifo  # held open: the document never ends
for attempt in $(seq 100); do [ -n "$(ls tmp)" ] && break; sleep 0.05; done
[ -n "$(ls tmp)" ] || fail "no copy of standard input was made"
kill -INT $pid
wait $pid
status=$?
exec 4>&-
[ "$status" = 130 ] || fail "SIGINT during the copy gave status $status"
[ -z "$(ls tmp)" ] || fail "SIGINT left the copy of standard input: $(ls tmp)"
cat LETTER.DOC | timeout 20 "$BRASKO" - >piped.rtf 2>/dev/null && cmp -s piped.rtf LETTER.RTF || fail "a pipe into '-' differs"
# -o -: through a pipe to pandoc.
timeout 20 "$BRASKO" -o - LETTER.DOC 2>/dev/null | pandoc -f rtf -t plain >letter.txt || fail "pandoc could not read -o -"
grep -q 'Oldtown' letter.txt || fail "pandoc read no letter from -o -: $(cat letter.txt)"
# A reader that goes (head) ends the program as SIGPIPE does, as other tools end.
make_documents BIG.DOC
python3 -c "import sys; d = open('BIG.DOC', 'rb').read(); open('BIG.DOC', 'wb').write(d[:300] + d[300:] * 200)"
timeout 20 "$BRASKO" -o - BIG.DOC 2>/dev/null | head -c 100 >/dev/null
[ "${PIPESTATUS[0]}" = 141 ] || fail "-o - into a closed pipe gave status ${PIPESTATUS[0]}"
# -o FILE, spelt as given, from standard input too.
timeout 20 "$BRASKO" - -o 'My letter.rtf' <LETTER.DOC >out.txt 2>&1 || fail "-o FILE from standard input failed: $(cat out.txt)"
cmp -s 'My letter.rtf' LETTER.RTF || fail "-o 'My letter.rtf' differs from LETTER.RTF"
grep -q 'Successfully created new file : My letter.rtf' out.txt || fail "-o FILE's message reads: $(cat out.txt)"

# Input that is no First Word document: converted as ever (the 0x1A that a
# PNG and a Word 97 file hold among their first eight bytes ends their data,
# and so the conversion, with "Input past end of file"), with a warning on
# standard error, and on its line among several; a First Word document has none.
cp "$SOURCE_DIR/docs/syssol-page1.png" PICTURE.PNG
printf 'Dear Sir,\r\nthank you for your letter.\r\nYours faithfully\r\n' >NOTES.TXT
mkfs.fat -C FLOPPY.IMG 720 >/dev/null 2>&1 || /sbin/mkfs.fat -C FLOPPY.IMG 720 >/dev/null 2>&1 ||
    fail "mkfs.fat (dosfstools) made no floppy image"
others=(FLOPPY.IMG NOTES.TXT)  # converted whole
ended=(PICTURE.PNG)            # ended by the error report
if command -v soffice >/dev/null; then
    soffice --headless --convert-to doc:"MS Word 97" NOTES.TXT >/dev/null 2>&1 &&
        mv NOTES.doc WORD97.DOC
    [ -e WORD97.DOC ] || fail "LibreOffice made no Word 97 file"
    ended=(PICTURE.PNG WORD97.DOC)
else
    echo "shell: no LibreOffice here, the Word 97 file is not tried"
fi
for name in "${ended[@]}" "${others[@]}"; do
    timeout 20 "$BRASKO" -y "$name" </dev/null >out.txt 2>err.txt
    status=$?
    expected=0
    case $name in PICTURE.PNG | WORD97.DOC) expected=1 ;; esac
    [ "$status" = $expected ] || fail "$name gave status $status: $(cat out.txt)"
    grep -q "^brasko: $name: warning: this does not look like a First Word document" err.txt ||
        fail "no warning for $name: $(cat err.txt)"
done
timeout 20 "$BRASKO" -y LETTER.DOC "${ended[@]}" "${others[@]}" </dev/null >out.txt 2>err.txt
[ "$(grep -c '; warning: this does not look like a First Word document' out.txt)" = "${#others[@]}" ] ||
    fail "the lines of several do not each warn: $(cat out.txt)"
[ "$(grep -c ': warning: this does not look like a First Word document' err.txt)" = $((${#ended[@]} + ${#others[@]})) ] ||
    fail "standard error does not warn of each: $(cat err.txt)"
! grep -q 'LETTER.DOC.*warning' out.txt err.txt || fail "LETTER.DOC was warned about"

# --quiet in a cron-like run (an empty environment, no terminal, no input):
# nothing on standard output, on standard error only what went wrong, and
# the exit status; a run where all goes well says nothing at all.
rm -f A.RTF B.RTF
env -i "$BRASKO" -q A.DOC B.DOC </dev/null >out.txt 2>err.txt
status=$?
[ "$status" = 0 ] && [ ! -s out.txt ] && [ ! -s err.txt ] || fail "a quiet run said: $(cat out.txt err.txt) ($status)"
[ -s A.RTF ] && [ -s B.RTF ] || fail "the quiet run converted nothing"
env -i "$BRASKO" --quiet A.DOC MISSING.DOC NOTES.TXT </dev/null >out.txt 2>err.txt
status=$?
[ "$status" = 1 ] && [ ! -s out.txt ] || fail "a quiet run with a failure: status $status, output $(cat out.txt)"
[ "$(cat err.txt)" = "$(printf '%s\n' 'brasko: A.DOC: skipped, A.RTF exists' \
    'brasko: MISSING.DOC: No such file or directory' 'brasko: NOTES.TXT: skipped, NOTES.RTF exists')" ] ||
    fail "a quiet run's standard error reads: $(cat err.txt)"

# The defaults: BRASKO.inf here, else the user's own under $XDG_CONFIG_HOME
# (~/.config without it), else none; --settings names the file to read, and
# the options screen saves there.
settings_with_pica() {  # a settings file whose pica font is \fs$2
    printf '"BRASKO - Status File"\r\n"{\\f0\\fmodern Courier New;}"\r\n"\\f0 \\fs%s ","\\f0 \\fs20 ","\\f0 \\fs15 ","\\f0 \\fs48 "\r\n"0.8"\r\n"-1","-1","-1","-1"\r\n"NO"\r\n' "$2" >"$1"
}
pica_of() {  # the pica size a conversion of LETTER.DOC writes with the environment given
    rm -f P.RTF
    env -i "$@" "$BRASKO" -o P.RTF LETTER.DOC </dev/null >/dev/null 2>&1
    grep -o '\\fs[0-9]*' P.RTF | sort | uniq -c | sort -rn | head -n 1 | sed 's/.*fs//'
}
rm -f BRASKO.inf
mkdir -p home/.config/brasko xdg/brasko
settings_with_pica home/.config/brasko/BRASKO.inf 30
settings_with_pica xdg/brasko/BRASKO.inf 32
[ "$(pica_of HOME=/nonexistent)" = 24 ] || fail "with no settings file the pica font is not the default"
[ "$(pica_of HOME="$WORK/home")" = 30 ] || fail "~/.config/brasko/BRASKO.inf was not read"
[ "$(pica_of HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/xdg")" = 32 ] || fail "\$XDG_CONFIG_HOME was not read"
settings_with_pica BRASKO.inf 36
[ "$(pica_of HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/xdg")" = 36 ] || fail "BRASKO.inf here does not come first"
rm BRASKO.inf
settings_with_pica mine.inf 40
timeout 20 "$BRASKO" -y --settings=mine.inf -o P.RTF LETTER.DOC </dev/null >/dev/null 2>&1
grep -q '\\fs40' P.RTF || fail "--settings=mine.inf was not read"
printf '9S' | timeout 20 "$BRASKO" --settings=saved.inf >/dev/null 2>&1
[ "$(tail -n 1 saved.inf)" = $'"YES"\r' ] && [ ! -e BRASKO.inf ] || fail "the options screen did not save to --settings"
timeout 20 "$BRASKO" --settings=absent.inf LETTER.DOC </dev/null >out.txt 2>err.txt
status=$?
[ "$status" = 1 ] && grep -q 'absent.inf: No such file or directory' err.txt || fail "a missing --settings file gave $status: $(cat err.txt)"

# --files-from: more names than a command line holds (80,000 whose bytes
# pass the system's limit), and names from standard input.
python3 - <<'PY'
names = ["LETTER.DOC"] + ["a/folder/of/documents/that/are/not/there/%05d.DOC" % i for i in range(79998)] + ["NOTES.TXT"]
open("names.txt", "w").write("\r\n".join(names) + "\r\n")
PY
rm -f LETTER.RTF NOTES.RTF
( "$BRASKO" $(cat names.txt | tr -d '\r') ) >/dev/null 2>&1
[ $? = 126 ] || fail "80,000 names passed on a command line: the test shows nothing"
timeout 120 "$BRASKO" -y --files-from=names.txt </dev/null >out.txt 2>err.txt
status=$?
[ "$status" = 1 ] && grep -q '2 converted, 0 skipped, 79998 failed' out.txt || fail "--files-from gave $status: $(tail -n 3 out.txt)"
[ -s LETTER.RTF ] && [ -s NOTES.RTF ] || fail "--files-from did not convert its documents"
rm -f LETTER.RTF
printf 'LETTER.DOC\n' | timeout 20 "$BRASKO" --files-from=- >out.txt 2>&1 && [ -s LETTER.RTF ] ||
    fail "--files-from=- converted nothing: $(cat out.txt)"

echo "shell: ok"
