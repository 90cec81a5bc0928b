# Shared by the end-to-end scripts (sourced, not run): a private tmux server
# with one 80x25 pane running a plain shell, bounded waits on what the pane
# shows, and the check that every way out leaves the terminal as it was.
#
# Usage in a script: source "$(dirname "$0")/tmux_helpers.sh" "$@"

set -u
export LC_ALL=C.UTF-8  # the screens are compared character by character
BRASKO=$(readlink -f "$1")
SOURCE_DIR=$(readlink -f "$2")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/brasko-e2e.XXXXXX")
TMUX_SERVER=(tmux -L "brasko-$$" -f /dev/null)
PANE=main

cleanup() {
    "${TMUX_SERVER[@]}" kill-server 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

capture() { "${TMUX_SERVER[@]}" capture-pane -p -t "$PANE"; }
capture_colours() { "${TMUX_SERVER[@]}" capture-pane -p -e -t "$PANE"; }
send() { "${TMUX_SERVER[@]}" send-keys -t "$PANE" "$@"; }
type_text() { "${TMUX_SERVER[@]}" send-keys -t "$PANE" -l -- "$1"; }
pane_format() { "${TMUX_SERVER[@]}" display-message -p -t "$PANE" "$1"; }
screen_row() { capture | sed -n "$1p"; }

fail() {
    echo "FAIL: $*" >&2
    echo "--- the pane shows:" >&2
    capture >&2 || true
    exit 1
}

# Polls until `condition` (a command) succeeds, for at most about ten seconds.
eventually() {
    local attempt
    for attempt in $(seq 200); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

shows_text() { capture | grep -qF -- "$1"; }
row_is() { [ "$(screen_row "$1")" = "$2" ]; }
screen_is() { [ "$(capture)" = "$(cat "$1")" ]; }

wait_for_text() { eventually shows_text "$1" || fail "the pane never showed: $1"; }
wait_for_row() { eventually row_is "$1" "$2" || fail "row $1 never read: '$2' (it reads '$(screen_row "$1")')"; }
wait_for_screen() {
    eventually screen_is "$1" || { diff <(capture) "$1" >&2; fail "the pane never matched $1"; }
}

# Starts a pane with a plain shell: bash, or the one named (sh). A later
# pane is a new session beside the earlier ones, which stay until the end:
# ending the last one would end the server under the next.
PANES_STARTED=0
start_pane() {
    local shell=${1:-bash --norc --noprofile}
    PANES_STARTED=$((PANES_STARTED + 1))
    [ "$PANES_STARTED" = 1 ] || PANE=main$PANES_STARTED
    "${TMUX_SERVER[@]}" new-session -d -x 80 -y 25 -s "$PANE" \
        "env -i PATH=/usr/bin:/bin HOME=$WORK HISTFILE=/dev/null TERM=screen-256color LANG=C.UTF-8 PS1='$ ' $shell"
    wait_for_text '$'
}

# Runs a command line in the pane's shell, in the work directory, recording its
# exit status and the terminal's modes before and after. The screen is cleared
# first so that what the program leaves on the normal screen starts at row 2.
run_in_pane() {
    rm -f "$WORK/rc"
    type_text "clear; cd $WORK && stty -g >stty.before; $1; echo \$? >rc.tmp; stty -g >stty.after; stty -a >stty.text; mv rc.tmp rc"
    send Enter
}

program_ended() { [ -f "$WORK/rc" ]; }

# A First Word document: page layout, header, footer, footnote and ruler
# lines, then as many text lines as asked for, each with two tab fills.
make_document() {
    python3 - "$@" <<'PY'
import sys
head = (b"\x1f066030003040000132006000006008000\r\n\x1f1\x1f\x1f\x1f1\r\n\x1f2\x1f#\x1f\x1f1\r\n"
        b"\x1fF0110030001\r\n\x1f9[...>\x07>.>.\x07....\x07....\x07....\x07....\x07....]0110\r\n")
line = b"Some words\x1dand a tab\x1dstop here and there\r\n"
with open(sys.argv[1], "wb") as out:
    out.write(head)
    lines = int(sys.argv[2])
    while lines > 0:  # a piece at a time: a long document need not fit in memory
        out.write(line * min(lines, 100000))
        lines -= 100000
PY
}

# A long document's conversion is caught part-way by a key or a signal only
# where it takes longer than the key takes to arrive: the scripts double the
# document while it is not, up to four times.
figure_or_done() { shows_text "% Completed" || program_ended; }

# Waits for the program's end and checks its exit status and that the terminal
# is restored: the same modes, cooked with echo, the cursor shown, the normal
# screen, and no colour left over on it.
wait_for_exit() {
    eventually program_ended || fail "the program did not end"
    local status
    status=$(cat "$WORK/rc")
    [ "$status" = "$1" ] || fail "exit status $status, expected $1"
    cmp -s "$WORK/stty.before" "$WORK/stty.after" ||
        fail "terminal modes not restored: $(cat "$WORK/stty.before") became $(cat "$WORK/stty.after")"
    grep -qw -- 'icanon' "$WORK/stty.text" && grep -qw -- 'echo' "$WORK/stty.text" ||
        fail "stty -a after the end: $(cat "$WORK/stty.text")"
    [ "$(pane_format '#{alternate_on}')" = 0 ] || fail "the terminal is still on the alternate screen"
    [ "$(pane_format '#{cursor_flag}')" = 1 ] || fail "the cursor is still hidden"
    ! capture_colours | grep -q $'\e\\[' || fail "colours were left set on the normal screen"
}

# The error and stop reports pause about half a second and drop the keys typed
# meanwhile; the key that answers "Hit any key" comes after that pause.
answer_hit_any_key() {
    wait_for_text "Hit any key to return to system"
    sleep 0.7
    type_text "$1"
}
