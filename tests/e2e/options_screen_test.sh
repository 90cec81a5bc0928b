# The options screen in a real terminal: the form with the defaults, editing
# a field with the arrows, Backspace, Delete, Enter, Esc and F1, option 9,
# saving with S and quitting with Esc; the terminal restored after each.
source "$(dirname "$0")/tmux_helpers.sh" "$@"

FORM="$SOURCE_DIR/docs/options-screen.txt"
start_pane

# The whole form with the defaults, glyph for glyph.
run_in_pane "$BRASKO"
wait_for_screen "$FORM"

value_row() {  # the form's row as it reads with `value` in columns 40 to 76
    local line
    line=$(sed -n "$1p" "$FORM")
    printf '%s%-37s%s' "${line:0:39}" "$2" "${line:76}"
}

# 0: "\f0 \fs24 " -> Left Left Backspace X -> "\f0 \fsX4 " -> Left Delete -> "\f0 \fs4 ", Enter keeps it.
send 0
send Left Left BSpace
type_text X
wait_for_row 9 "$(value_row 9 '\f0 \fsX4 ')"
capture_colours | sed -n 9p | grep -qF $'\e[30m\e[47m' || fail "the field being edited is not black on light grey"
send Left DC
wait_for_row 9 "$(value_row 9 '\f0 \fs4  ')"
send Enter
# 1: changes then Esc: the field shows the old value again.
send 1
send BSpace BSpace
type_text Q
wait_for_row 10 "$(value_row 10 '\f0 \fs2Q')"
send Escape
wait_for_row 10 "$(value_row 10 '\f0 \fs20 ')"
# 2: F1 stores "?" while the field keeps showing the earlier value.
send 2
send BSpace
wait_for_row 11 "$(value_row 11 '\f0 \fs15')"
send F1
wait_for_row 11 "$(value_row 11 '\f0 \fs15 ')"
# 9 twice: YES, then NO with no stray S; a third time YES again.
send 9
wait_for_row 18 "$(value_row 18 'YES')"
send 9
wait_for_row 18 "$(value_row 18 'NO ')"
send 9
wait_for_row 18 "$(value_row 18 'YES')"
# S saves the six lines and ends; the form stays on the normal screen.
send S
wait_for_exit 0
expected=$(printf '%s\r\n' '"BRASKO - Status File"' \
    '"{\f0\fmodern Courier New;}{\f8\fswiss Arial;}{\f16\froman Times New;}"' \
    '"\f0 \fs4 ","\f0 \fs20 ","?","\f0 \fs48 "' '"0.8"' '"-1","-1","-1","-1"' '"YES"' | od -c)
[ "$(od -c <"$WORK/BRASKO.inf")" = "$expected" ] || fail "BRASKO.inf is not the six lines expected: $(cat -A "$WORK/BRASKO.inf")"
shows_text "$(sed -n 21p "$FORM")" || fail "the form was not left on the normal screen"

# Esc: nothing is written, even after changes.
cp "$WORK/BRASKO.inf" "$WORK/saved.inf"
run_in_pane "$BRASKO"
wait_for_row 18 "$(value_row 18 'YES')"
wait_for_row 11 "$(value_row 11 '?')"
send 9
wait_for_row 18 "$(value_row 18 'NO ')"
send Escape
wait_for_exit 0
cmp -s "$WORK/BRASKO.inf" "$WORK/saved.inf" || fail "Esc changed BRASKO.inf"

# Keys from a pipe, the screen on the terminal: drawn and updated all the same,
# and the end of the input is Esc.
rm -f "$WORK/BRASKO.inf"
mkfifo "$WORK/keys.fifo"
run_in_pane "$BRASKO <keys.fifo"
exec 3<>"$WORK/keys.fifo"  # never blocks, whatever the pane does
wait_for_screen "$FORM"
printf 9 >&3
wait_for_row 18 "$(value_row 18 'YES')"
exec 3>&-
wait_for_exit 0
[ ! -e "$WORK/BRASKO.inf" ] || fail "the end of the piped keys saved the settings"

# With a terminal, one name that opens no file shows the options screen, as it
# always did.
run_in_pane "$BRASKO NONE.DOC"
wait_for_screen "$FORM"
send Escape
wait_for_exit 0

# Keys from a pipe that begins as a First Word document does: nothing saved,
# the way to convert it said on the screen, status 1.
printf '\x1f066030003040000132006000006008000\r\nSee you soon\r\n' >"$WORK/NOTE.DOC"
run_in_pane "cat NOTE.DOC | $BRASKO"
wait_for_exit 1
shows_text "To convert a document from standard input: brasko - <FILE" || fail "the way to convert it is not shown"
[ ! -e "$WORK/BRASKO.inf" ] || fail "a document taken as keys saved the settings"

echo "options screen: ok"
