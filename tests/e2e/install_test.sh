# cmake --install puts the program, its man page and libbrasko in place:
# the example, built against the installed library with pkg-config (shared)
# and with find_package(brasko) (static), converts the real documents (or,
# without them, the examples) into the program's own bytes; --strip installs
# the program stripped.
set -u
BRASKO=$(readlink -f "$1")
SOURCE_DIR=$(readlink -f "$2")
BUILD_DIR=$(dirname "$BRASKO")
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/brasko-install.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
PREFIX=$SCRATCH/prefix

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null || fail "cmake --install failed"
[ -x "$PREFIX/bin/brasko" ] || fail "bin/brasko was not installed"
page=$(find "$PREFIX" -path '*/man1/brasko.1.gz')
[ -n "$page" ] || fail "the man page was not installed (gzipped)"
zcat "$page" >"$SCRATCH/brasko.1" || fail "the installed man page is not gzipped"
cmp -s "$SCRATCH/brasko.1" "$SOURCE_DIR/brasko.1" || fail "the installed man page differs from brasko.1"
# The page renders without warnings and names what it must.
if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$SCRATCH/brasko.1" 2>&1)
    [ -z "$warnings" ] || fail "the man page has troff warnings: $warnings"
    text=$(groff -man -Tutf8 "$SCRATCH/brasko.1" 2>/dev/null | sed 's/.\x08//g')
    for needed in "BRASKO.inf" "EXIT STATUS" "128" "WITHOUT A TERMINAL" "OPTIONS SCREEN" "SEE ALSO" "REPORTING BUGS"; do
        grep -qF -- "$needed" <<<"$text" || fail "the man page does not mention $needed"
    done
fi

# libbrasko: both libraries, the shared one under its SONAME, one header.
libdir=$(dirname "$(find "$PREFIX" -name libbrasko.a)")
[ -f "$libdir/libbrasko.a" ] || fail "libbrasko.a was not installed"
soname=$(readelf -d "$libdir/libbrasko.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libbrasko.so.1 ] || fail "libbrasko.so has the SONAME '$soname'"
[ -e "$libdir/$soname" ] || fail "$soname was not installed"
headers=$(cd "$PREFIX" && find . -name '*.h')
[ "$headers" = "./include/brasko/brasko.h" ] || fail "the headers installed are: $headers"
cmp -s "$PREFIX/include/brasko/brasko.h" "$SOURCE_DIR/include/brasko/brasko.h" || fail "the header differs"
exported=$(nm -D --defined-only "$libdir/libbrasko.so" | awk '{print $3}' | grep -v '^brasko_')
[ -z "$exported" ] || fail "libbrasko.so exports more than its interface: $exported"

# A library built with the sanitizers needs their runtime in the program.
compiler=cc
sanitize=()
runtime=()
if nm -D "$libdir/libbrasko.so" | grep -q ' U __asan_'; then
    compiler=clang
    sanitize=(-fsanitize=address,undefined -fsanitize-link-c++-runtime)
    runtime=(-lstdc++)
fi

# The example against the installed library, found by pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs brasko) || fail "pkg-config does not know brasko"
"$compiler" "${sanitize[@]}" -std=c99 -Wall -Wextra -Werror -o "$SCRATCH/shared_example" "$SOURCE_DIR/examples/convert_with_libbrasko.c" \
    $flags -Wl,-rpath,"$(pkg-config --variable=libdir brasko)" "${runtime[@]}" ||
    fail "the example does not build with pkg-config"
loaded=$(ldd "$SCRATCH/shared_example" | sed -n 's/.*libbrasko.so.1 => \([^ ]*\).*/\1/p')
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$libdir/libbrasko.so.1")" ] ||
    fail "the example does not use the installed library (it loads '$loaded')"

# And by find_package(brasko), linked statically.
mkdir -p "$SCRATCH/project"
cat >"$SCRATCH/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(example C)
find_package(brasko 1 REQUIRED)
add_executable(static_example $SOURCE_DIR/examples/convert_with_libbrasko.c)
target_link_libraries(static_example PRIVATE brasko::brasko_static)
EOF
cmake -S "$SCRATCH/project" -B "$SCRATCH/project/build" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_C_COMPILER="$compiler" \
    -DCMAKE_C_FLAGS="${sanitize[*]}" -DCMAKE_EXE_LINKER_FLAGS="${sanitize[*]} ${runtime[*]}" >/dev/null ||
    fail "find_package(brasko) does not configure"
cmake --build "$SCRATCH/project/build" >/dev/null || fail "the example does not build with find_package(brasko)"
static_example=$SCRATCH/project/build/static_example
if ldd "$static_example" | grep -q libbrasko; then fail "the static example loads libbrasko.so"; fi

# Both give the program's bytes for each document (from the file named and
# from standard input), and its status for one that fails.
documents=()
if [ -d "$SOURCE_DIR/../shared/realdocs" ]; then
    documents=("$SOURCE_DIR"/../shared/realdocs/*.DOC "$SOURCE_DIR"/../shared/realdocs/*.doc)
else
    echo "no ../shared/realdocs: the examples instead"
    documents=("$SOURCE_DIR"/examples/*.DOC)
fi
mkdir -p "$SCRATCH/converted"
for document in "${documents[@]}"; do
    name=$(basename "$document")
    cp "$document" "$SCRATCH/converted/$name"
    (cd "$SCRATCH/converted" && "$PREFIX/bin/brasko" "$name" </dev/null >/dev/null 2>&1) ||
        fail "the program does not convert $name"
    upper=${name^^}  # the program takes the name as DOS does
    program_rtf=$SCRATCH/converted/${upper%%.*}.RTF
    [ -f "$program_rtf" ] || fail "the program wrote no RTF for $name"
    "$SCRATCH/shared_example" "$document" >"$SCRATCH/shared.rtf" || fail "the example fails on $name"
    cmp -s "$SCRATCH/shared.rtf" "$program_rtf" || fail "the example's RTF of $name is not the program's"
    "$static_example" <"$document" >"$SCRATCH/static.rtf" || fail "the static example fails on $name"
    cmp -s "$SCRATCH/static.rtf" "$program_rtf" || fail "the static example's RTF of $name is not the program's"
done
printf '' >"$SCRATCH/EMPTY.DOC"
"$SCRATCH/shared_example" "$SCRATCH/EMPTY.DOC" >/dev/null 2>"$SCRATCH/error"
status=$?
[ "$status" = 1 ] || fail "an empty document gives the example the status $status"
grep -qF "Input past end of file" "$SCRATCH/error" || fail "the example does not give the report's message"

# --strip: the program without its symbols, the same program otherwise.
cmake --install "$BUILD_DIR" --prefix "$SCRATCH/stripped" --strip >/dev/null || fail "cmake --install --strip failed"
if readelf -S "$SCRATCH/stripped/bin/brasko" | grep -qE '\.symtab|\.debug_info'; then
    fail "the program installed with --strip keeps its symbols"
fi
[ "$(stat -c %s "$SCRATCH/stripped/bin/brasko")" -lt "$(stat -c %s "$PREFIX/bin/brasko")" ] ||
    fail "the stripped program is no smaller"
"$SCRATCH/stripped/bin/brasko" --version | head -1 | grep -q '^brasko ' || fail "the stripped program does not run"
echo "install: ok (${#documents[@]} documents)"
