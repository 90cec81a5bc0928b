# A conversion in a real terminal: the title, "Processing", the overwrite
# question in black on cyan answered y and n, the success message, the
# space-bar stop of a long document and the error report; after every way out
# the terminal is restored and the final rows stay on the normal screen.
source "$(dirname "$0")/tmux_helpers.sh" "$@"

make_document "$WORK/LETTER.DOC" 3
start_pane

# Left on the normal screen after the end (which was cleared before the run):
# the program's rows from row 1.
expect_final_rows() {
    local expected
    expected=$(printf '%s\n' "$@")
    [ "$(capture | sed -n "1,$#p")" = "$expected" ] ||
        fail "the normal screen does not end with the program's rows: $(printf '[%s]' "$@")"
}

# No RTF yet: no question.
run_in_pane "$BRASKO letter.doc"
wait_for_exit 0
expect_final_rows "" "    BRASKO - First Word to Rich Text File Convertor" "" "    Processing LETTER.DOC" \
    "    Successfully created new file : LETTER.RTF"
head -c 5 "$WORK/LETTER.RTF" | grep -qF '{\rtf' || fail "LETTER.RTF was not written"

# The RTF exists: the question on row 1, black on cyan; y overwrites.
printf 'old\r\n' >"$WORK/LETTER.RTF"
run_in_pane "$BRASKO LETTER.DOC"
wait_for_text "OK to overwrite LETTER.RTF ?"
row_is 1 " OK to overwrite LETTER.RTF ?" || fail "the question is not on row 1"
capture_colours | sed -n 1p | grep -qF $'\e[30m\e[46m OK to overwrite' || fail "the question is not black on cyan"
type_text y
wait_for_exit 0
expect_final_rows " OK to overwrite LETTER.RTF ? Y" "    BRASKO - First Word to Rich Text File Convertor" "" \
    "    Processing LETTER.DOC" "    Successfully created new file : LETTER.RTF"
head -c 5 "$WORK/LETTER.RTF" | grep -qF '{\rtf' || fail "y did not overwrite LETTER.RTF"

# n keeps the old file.
printf 'old\r\n' >"$WORK/LETTER.RTF"
run_in_pane "$BRASKO LETTER.DOC"
wait_for_text "OK to overwrite LETTER.RTF ?"
type_text n
wait_for_exit 0
expect_final_rows " OK to overwrite LETTER.RTF ? N" "    BRASKO - First Word to Rich Text File Convertor" "" \
    "    Processing LETTER.DOC"
[ "$(cat "$WORK/LETTER.RTF")" = $'old\r' ] || fail "n overwrote LETTER.RTF"

# Keys from a pipe, the screen on the terminal.
run_in_pane "printf y | $BRASKO LETTER.DOC"
wait_for_exit 0
expect_final_rows " OK to overwrite LETTER.RTF ? Y" "    BRASKO - First Word to Rich Text File Convertor" "" \
    "    Processing LETTER.DOC" "    Successfully created new file : LETTER.RTF"

# Output to a file, keys from the terminal: the question is still asked on the
# terminal, and the file gets plain lines only.
printf 'old\r\n' >"$WORK/LETTER.RTF"
run_in_pane "$BRASKO LETTER.DOC >out.txt"
wait_for_text "OK to overwrite LETTER.RTF ?"
type_text y
wait_for_exit 0
[ "$(cat "$WORK/out.txt")" = "$(printf '%s\n' "BRASKO - First Word to Rich Text File Convertor" \
    "Processing LETTER.DOC" "OK to overwrite LETTER.RTF ? Y" "Successfully created new file : LETTER.RTF")" ] ||
    fail "plain lines written to out.txt: $(cat -A "$WORK/out.txt")"

# The space bar stops a long document part-way: the progress figure stays on
# row 5 above the stop report, which waits for a key; exit status 2.
stopped_or_done() { shows_text "Hit any key to return to system" || program_ended; }
lines=3000000
for attempt in 1 2 3 4; do
    make_document "$WORK/LONG.DOC" "$lines"
    rm -f "$WORK/LONG.RTF"
    run_in_pane "$BRASKO LONG.DOC"
    eventually figure_or_done || fail "no progress figure for the long document"
    send Space
    eventually stopped_or_done || fail "the long document was neither stopped nor converted"
    shows_text "Hit any key to return to system" && break
    wait_for_exit 0
    lines=$((lines * 2))
done
wait_for_text "Hit any key to return to system"
row_is 8 "STOP in module BRASKO   at address $(screen_row 8 | sed -n 's/.*at address //p')" ||
    fail "the stop report is not on row 8"
screen_row 5 | grep -qE '^ {4}[ 0-9]{3}% Completed$' || fail "the progress figure is not on row 5"
! shows_text "Successfully" || fail "the conversion was not stopped"
answer_hit_any_key x
wait_for_exit 2
[ "$(tail -c 1 "$WORK/LONG.RTF")" != "}" ] || fail "the stopped RTF was closed with }"

# Runs brasko with the given names (LONG.DOC first) into out.txt and presses
# the space bar once the figure shows; a machine fast enough to finish first
# gets a longer document, up to four times. Ends with the stop's status.
stop_long_document() {
    for attempt in 1 2 3 4; do
        rm -f "$WORK/LONG.RTF" "$WORK/LETTER.RTF"
        run_in_pane "$BRASKO $* >out.txt"
        eventually figure_or_done || fail "no progress figure for the long document"
        send Space
        eventually program_ended || fail "the long document was neither stopped nor converted"
        [ "$(cat "$WORK/rc")" = 2 ] && break
        lines=$((lines * 2))
        make_document "$WORK/LONG.DOC" "$lines"
    done
    wait_for_exit 2
}

# Output to a file, the space bar on the terminal: the progress figure once in
# the file, then the stop report, which does not wait for a key.
stop_long_document LONG.DOC
[ "$(grep -c 'Completed' "$WORK/out.txt")" = 1 ] || fail "the progress figure is not there once: $(cat "$WORK/out.txt")"
grep -qx 'STOP in module BRASKO   at address [0-9A-F]\{4\}:[0-9A-F]\{4\}' "$WORK/out.txt" ||
    fail "no stop report: $(cat "$WORK/out.txt")"
! grep -q "Hit any key" "$WORK/out.txt" || fail "the stop report waited for a key"

# Several documents: the space bar ends the whole run after the document's
# line and the count; the documents after it are not tried.
stop_long_document LONG.DOC LETTER.DOC
grep -q 'LONG.DOC : not converted, STOP$' "$WORK/out.txt" || fail "no STOP line: $(cat "$WORK/out.txt")"
grep -q '0 converted, 0 skipped, 1 failed$' "$WORK/out.txt" || fail "no count: $(cat "$WORK/out.txt")"
! grep -q 'LETTER.DOC' "$WORK/out.txt" && [ ! -e "$WORK/LETTER.RTF" ] || fail "the document after the stop was tried"

# The error report: an empty settings file cannot be read; it waits for a key, exit status 1.
: >"$WORK/BRASKO.inf"
run_in_pane "$BRASKO"
wait_for_text "Hit any key to return to system"
shows_text "Input past end of file in module BRASKO   at address " || fail "no error report"
answer_hit_any_key x
wait_for_exit 1
shows_text "Input past end of file in module BRASKO   at address " || fail "the error report did not stay on the normal screen"
! shows_text "brasko: " || fail "a line for standard error was written on the screen's terminal"
rm -f "$WORK/BRASKO.inf"

# 41 names in an 80x25 terminal: each line gives its place, and the failures
# are named again at the end, so that they stay on the screen.
cp "$WORK/LETTER.DOC" "$WORK/X1.DOC"
cp "$WORK/LETTER.DOC" "$WORK/X41.DOC"
run_in_pane "$BRASKO -y $(printf 'X%d.DOC ' $(seq 41))"
wait_for_exit 1
shows_text "[41/41] X41.DOC : Successfully created new file : X41.RTF" || fail "the last line has not its place"
shows_text "2 converted, 0 skipped, 39 failed" || fail "no count"
capture | tr -d '\n' | grep -qF "Failed: $(printf 'X%d.DOC, ' $(seq 2 39))X40.DOC" ||
    fail "the failed names are not all on the screen"

# "-" reads a document from standard input, never from the terminal.
run_in_pane "$BRASKO -"
wait_for_exit 1
shows_text "brasko: standard input is a terminal" || fail "'-' at a terminal was not refused"

echo "conversion: ok"
