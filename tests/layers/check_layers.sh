#!/usr/bin/env bash
# A lower layer cannot include a higher one: for each layer and each header of
# a layer above it, compiling the include with the lower layer's include roots
# must fail for want of the file, and with the higher layer's roots must work.
# Usage: check_layers.sh COMPILER INCLUDE_ROOTS_DIR
set -u
compiler=$1 roots=$2
layers=(frame convert console entry)
headers=(frame/document_reader.h convert/line_rules.h console/conversion_screen.h entry/startup.h)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

roots_up_to() {  # the -I flags of layers 0..$1
    local flags=() i
    for ((i = 0; i <= $1; i++)); do flags+=("-I$roots/brasko_${layers[i]}"); done
    echo "${flags[@]}"
}

compile() {  # header, flags...
    local header=$1; shift
    echo "#include \"$header\"" | "$compiler" -std=c++20 -fsyntax-only -x c++ - "$@" 2>&1
}

failures=0
for ((low = 0; low < ${#layers[@]}; low++)); do
    for ((high = low + 1; high < ${#layers[@]}; high++)); do
        header=${headers[high]}
        # shellcheck disable=SC2046
        if output=$(compile "$header" $(roots_up_to "$low")); then
            echo "FAIL: ${layers[low]} can include $header"; failures=$((failures + 1))
        elif ! grep -qE "No such file|file not found" <<<"$output"; then
            echo "FAIL: ${layers[low]} including $header failed otherwise:"; echo "$output"; failures=$((failures + 1))
        fi
        # shellcheck disable=SC2046
        if ! output=$(compile "$header" $(roots_up_to "$high")); then
            echo "FAIL: ${layers[high]} cannot include its own $header:"; echo "$output"; failures=$((failures + 1))
        fi
    done
done
# The pictures stand beside frame at the bottom: they reach no other folder,
# and frame does not reach them.
for header in frame/document_reader.h "${headers[@]:1}"; do
    if compile "$header" "-I$roots/brasko_picture" >/dev/null; then
        echo "FAIL: picture can include $header"; failures=$((failures + 1))
    fi
done
if ! output=$(compile frame/document_reader.h "-I$roots/brasko_frame"); then
    echo "FAIL: frame cannot include its own header:"; echo "$output"; failures=$((failures + 1))
fi
if compile picture/gem_image.h "-I$roots/brasko_frame" >/dev/null; then
    echo "FAIL: frame can include picture/gem_image.h"; failures=$((failures + 1))
fi
if ! output=$(compile picture/gem_image.h "-I$roots/brasko_picture"); then
    echo "FAIL: picture cannot include its own header:"; echo "$output"; failures=$((failures + 1))
fi
# The library stands on the conversion, beside console: it reaches the
# conversion and neither console nor entry, and neither reaches it.
library_roots=("-I$roots/brasko_library_code" "-I$roots/brasko_convert" "-I$roots/brasko_frame" "-I$roots/brasko_picture")
for header in console/conversion_screen.h entry/startup.h; do
    if compile "$header" "${library_roots[@]}" >/dev/null; then
        echo "FAIL: library can include $header"; failures=$((failures + 1))
    fi
done
if ! output=$(compile convert/conversion_run.h "${library_roots[@]}"); then
    echo "FAIL: library cannot include convert/conversion_run.h:"; echo "$output"; failures=$((failures + 1))
fi
echo "layer pairs checked, $failures failures"
[ "$failures" = 0 ]
