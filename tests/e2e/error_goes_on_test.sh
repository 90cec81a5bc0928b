# Several documents in a terminal: the error report of one that is not the
# last says that the run goes on after the key, and it does; that of the last
# one says the program returns to the system.
source "$(dirname "$0")/tmux_helpers.sh" "$@"

python3 - "$WORK" <<'PY'
import os, sys
head = b"\x1f06603050503\r\n\x1f9[" + b"." * 63 + b"]\r\n"
open(os.path.join(sys.argv[1], "LONG.DOC"), "wb").write(head + b"x" * 40000 + b"\r\n")
open(os.path.join(sys.argv[1], "FINE.DOC"), "wb").write(head + b"Fine.\r\n")
PY
start_pane

run_in_pane "$BRASKO LONG.DOC FINE.DOC"
wait_for_text "Hit any key to go on"
! shows_text "Hit any key to return to system" || fail "the report says the run ends"
sleep 0.7  # the report drops the keys typed during its pause
type_text x
wait_for_exit 1
shows_text "FINE.DOC : Successfully created new file : FINE.RTF" || fail "the run did not go on"
shows_text "1 converted, 0 skipped, 1 failed" || fail "no count"

run_in_pane "$BRASKO -y FINE.DOC LONG.DOC"
wait_for_text "Hit any key to return to system"
answer_hit_any_key x
wait_for_exit 1

echo "an error among several: ok"
