# A terminal type that no description here knows, under sh and under bash, or
# one that cannot place the cursor: the options screen is still shown (as for a
# VT100) and answers its keys, the terminal is restored, and the end says on
# standard error how to set the type.
source "$(dirname "$0")/tmux_helpers.sh" "$@"

FORM="$SOURCE_DIR/docs/options-screen.txt"
sed '18s/:  NO   /:  YES  /' "$FORM" >"$WORK/switched.txt"

for shell in sh "bash --norc --noprofile"; do
    start_pane "$shell"
    run_in_pane "TERM=no-such-terminal $BRASKO 2>note.txt"
    wait_for_screen "$FORM"
    send 9
    wait_for_screen "$WORK/switched.txt"
    send Escape
    wait_for_exit 0
    grep -qF 'the terminal type "no-such-terminal" is unknown' "$WORK/note.txt" ||
        fail "under ${shell%% *}: no word of the unknown terminal type: $(cat "$WORK/note.txt")"
    grep -qF 'Set TERM' "$WORK/note.txt" || fail "under ${shell%% *}: the note does not say how to set TERM"
done

# A known type that cannot place the cursor (dumb, as Emacs' shell buffers set)
# is shown as a VT100 too, rather than row over row on the last line.
run_in_pane "TERM=dumb $BRASKO 2>note.txt"
wait_for_screen "$FORM"
send 9
wait_for_screen "$WORK/switched.txt"
send Escape
wait_for_exit 0
grep -qF 'the terminal type "dumb" cannot place the cursor' "$WORK/note.txt" ||
    fail "no word of the terminal that cannot place the cursor: $(cat "$WORK/note.txt")"

echo "unknown terminal type under sh and bash, and a dumb one: ok"
