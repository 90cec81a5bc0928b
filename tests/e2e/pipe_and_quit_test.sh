# Ways out that leave the shell no chance to tidy up: standard output a pipe
# whose reader has gone (SIGPIPE), and Ctrl-\ (SIGQUIT), each under sh and
# under bash. The program ends with 128 plus the signal's number, and the
# terminal is as it was.
source "$(dirname "$0")/tmux_helpers.sh" "$@"

FORM="$SOURCE_DIR/docs/options-screen.txt"

for shell in sh "bash --norc --noprofile"; do
    start_pane "$shell"
    name=${shell%% *}

    # The pipe's reader has ended before the program writes its first line;
    # the screen is still drawn on the keyboard's terminal meanwhile.
    rm -f "$WORK/pipe.rc"
    run_in_pane "{ sleep 0.5; $BRASKO; echo \$? >pipe.rc; } | true"
    wait_for_exit 0  # the status of the pipeline: that of true
    [ "$(cat "$WORK/pipe.rc")" = 141 ] || fail "under $name: exit status $(cat "$WORK/pipe.rc") after SIGPIPE, expected 141"

    # Ctrl-\ while the options screen waits for a key.
    run_in_pane "$BRASKO"
    wait_for_screen "$FORM"
    send 'C-\'
    wait_for_exit 131
done

echo "SIGPIPE and SIGQUIT under sh and bash: ok"
