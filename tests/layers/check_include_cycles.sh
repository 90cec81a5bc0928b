#!/usr/bin/env bash
# No two files, and no two units (a name's .h and .cpp as one), include each
# other, directly or through others: scripts/include_cycles.py finds none in
# the program's code, and finds each kind in a small tree made to hold one.
# Usage: check_include_cycles.sh PYTHON SOURCE_ROOT
set -u
python=$1 root=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

if ! output=$("$python" "$root/scripts/include_cycles.py" "$root"); then
    echo "FAIL: the program's includes have a cycle:"; echo "$output"; failures=$((failures + 1))
fi

# tree NAME FILE=INCLUDED...: a tree whose FILE includes INCLUDED.
tree() {
    local dir=$scratch/$1 pair; shift
    mkdir -p "$dir/frame" "$dir/convert"
    for pair in "$@"; do
        echo "#include \"${pair#*=}\"" >>"$dir/${pair%%=*}"
        touch "$dir/${pair#*=}"
    done
    echo "$dir"
}
expect_cycle() {  # kind, tree
    local output
    if output=$("$python" "$root/scripts/include_cycles.py" "$2"); then
        echo "FAIL: a $1 cycle was not found:"; echo "$output"; failures=$((failures + 1))
    elif ! grep -q "$3" <<<"$output"; then
        echo "FAIL: the $1 cycle was not named:"; echo "$output"; failures=$((failures + 1))
    fi
}
expect_cycle file "$(tree files frame/a.h=convert/b.h convert/b.h=frame/c.h frame/c.h=frame/a.h)" \
    "file cycles: \[\['convert/b.h', 'frame/a.h', 'frame/c.h'\]\]"
expect_cycle unit "$(tree units frame/a.cpp=frame/b.h frame/b.cpp=frame/a.h frame/a.h=frame/c.h)" \
    "frame/a <-> frame/b"
# Without the closing include the same trees hold no cycle.
if ! output=$("$python" "$root/scripts/include_cycles.py" "$(tree open frame/a.h=convert/b.h frame/a.cpp=frame/b.h)"); then
    echo "FAIL: a cycle found where there is none:"; echo "$output"; failures=$((failures + 1))
fi
echo "include cycles checked, $failures failures"
[ "$failures" = 0 ]
