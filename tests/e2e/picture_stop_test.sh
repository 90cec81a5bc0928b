# The space bar stops a document of pictures alone, in a terminal: the
# keyboard is looked at for each picture and while a large one is made, not
# only at tab fills. An old RTF file stays as it was after the stop, and no
# new file is left beside it; without one, what was written stays.
source "$(dirname "$0")/tmux_helpers.sh" "$@"

# A picture of 2048 x 2048 random pixels in 8 planes (a PNG as large as its
# pixels, made anew each time), placed forty times; no tab fill anywhere.
python3 - "$WORK" <<'PY'
import os, random, struct, sys
random.seed(7)
data = bytearray(struct.pack(">8H", 1, 8, 8, 2, 85, 85, 2048, 2048))
for line in range(2048 * 8):
    plane = random.randbytes(256)
    data += b"\x80\xff" + plane[:255] + b"\x80\x01" + plane[255:]
open(os.path.join(sys.argv[1], "NOISY.IMG"), "wb").write(data)
head = b"\x1f06603050503\r\n\x1f9[" + b"." * 63 + b"]\r\n"
open(os.path.join(sys.argv[1], "PICTURES.DOC"), "wb").write(head + b"Text\r\n\x1f8000300001\\NOISY.IMG\r\n" * 40)
PY
start_pane

for old in yes no; do
    rm -f "$WORK/PICTURES.RTF"
    [ "$old" = yes ] && printf 'old\r\n' >"$WORK/PICTURES.RTF"
    run_in_pane "$BRASKO --pictures --yes PICTURES.DOC"
    wait_for_text "Processing PICTURES.DOC"
    send Space
    wait_for_text "Hit any key to return to system"
    shows_text "STOP in module BRASKO   at address " || fail "no stop report"
    ! shows_text "Successfully" || fail "the conversion was not stopped"
    answer_hit_any_key x
    wait_for_exit 2
    if [ "$old" = yes ]; then
        [ "$(cat "$WORK/PICTURES.RTF")" = $'old\r' ] || fail "the old RTF file was not kept"
    else
        [ -s "$WORK/PICTURES.RTF" ] || fail "nothing of the RTF stayed"
        [ "$(tail -c 1 "$WORK/PICTURES.RTF")" != "}" ] || fail "the stopped RTF was closed with }"
    fi
    [ -z "$(ls "$WORK" | grep '\.new')" ] || fail "a new file was left: $(ls "$WORK")"
done

echo "picture stop: ok"
