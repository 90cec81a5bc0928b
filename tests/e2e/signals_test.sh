# Ways out by signal, and a terminal that shrinks: SIGTERM, Ctrl-C and SIGHUP
# end the program with 128 plus the signal's number, whether it waits for a key
# or converts, and leave the terminal restored (its flow control too, which
# Ctrl-S does not reach meanwhile); a small terminal shows what fits.
source "$(dirname "$0")/tmux_helpers.sh" "$@"

FORM="$SOURCE_DIR/docs/options-screen.txt"
sed '18s/:  NO   /:  YES  /' "$FORM" >"$WORK/switched.txt"
start_pane

# The program's own process id, so that the signal goes to it alone.
run_brasko_noting_pid() {
    rm -f "$WORK/pid"
    run_in_pane "sh -c 'echo \$\$ >pid; exec \"\$0\" \"\$@\"' $BRASKO $*"
    eventually test -s "$WORK/pid" || fail "no process id"
}

# SIGTERM while the options screen waits for a key.
run_brasko_noting_pid
wait_for_screen "$FORM"
kill -TERM "$(cat "$WORK/pid")"
wait_for_exit 143
shows_text "$(sed -n 21p "$FORM")" || fail "the form was not left on the normal screen"

# Ctrl-S is a key, not flow control: the screen still answers the next key,
# and the end gives the shell its flow control back.
run_brasko_noting_pid
wait_for_screen "$FORM"
send C-s
send 9
wait_for_screen "$WORK/switched.txt"
kill -TERM "$(cat "$WORK/pid")"
wait_for_exit 143
tr ' ' '\n' <"$WORK/stty.text" | grep -qx ixon || fail "flow control is not on after the end: $(cat "$WORK/stty.text")"

# Ctrl-C inside the field editor, with the cursor shown and the field highlighted.
run_brasko_noting_pid
wait_for_screen "$FORM"
send 4
send BSpace
eventually shows_text ":  0.   " || fail "the editor did not start"
send C-c
wait_for_exit 130

# SIGHUP while the overwrite question waits.
make_document "$WORK/LONG.DOC" 3000000
printf 'old\r\n' >"$WORK/LONG.RTF"
run_brasko_noting_pid LONG.DOC
wait_for_text "OK to overwrite LONG.RTF ?"
kill -HUP "$(cat "$WORK/pid")"
wait_for_exit 129
[ "$(cat "$WORK/LONG.RTF")" = $'old\r' ] || fail "the RTF was touched"

# Ctrl-C during the conversion: the RTF written so far reaches the disk, unclosed.
lines=3000000
for attempt in 1 2 3 4; do
    rm -f "$WORK/LONG.RTF"
    run_brasko_noting_pid LONG.DOC
    eventually figure_or_done || fail "no progress figure for the long document"
    send C-c
    eventually program_ended || fail "the program did not end"
    [ "$(cat "$WORK/rc")" = 130 ] && break
    wait_for_exit 0
    lines=$((lines * 2))
    make_document "$WORK/LONG.DOC" "$lines"
done
wait_for_exit 130
! shows_text "Successfully" || fail "the conversion was not interrupted"
[ -s "$WORK/LONG.RTF" ] || fail "nothing of the RTF reached the disk"
[ "$(tail -c 1 "$WORK/LONG.RTF")" != "}" ] || fail "the interrupted RTF was closed with }"

# A terminal smaller than the screen shows its top-left part, and all of it again when it grows.
run_in_pane "$BRASKO"
wait_for_screen "$FORM"
"${TMUX_SERVER[@]}" resize-window -t "$PANE" -x 50 -y 15
head -n 15 "$FORM" | while IFS= read -r line; do printf '%s\n' "${line:0:50}"; done | sed 's/ *$//' >"$WORK/small.txt"
wait_for_screen "$WORK/small.txt"
send 9
"${TMUX_SERVER[@]}" resize-window -t "$PANE" -x 80 -y 25
sed '18s/:  NO   /:  YES  /' "$FORM" >"$WORK/grown.txt"
wait_for_screen "$WORK/grown.txt"
send Escape
wait_for_exit 0

echo "signals and resizing: ok"
