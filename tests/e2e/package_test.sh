# cpack -G DEB makes brasko_<version>_<arch>.deb: it holds the program
# (stripped), libbrasko, its header, pkg-config and CMake files, the man page
# gzipped, the copyright and the bash completion, and says what it depends
# on; unpacked with dpkg -x, its program converts a real document as the
# build's does, and its completion offers the options and the charsets.
set -u
BRASKO=$(readlink -f "$1")
SOURCE_DIR=$(readlink -f "$2")
BUILD_DIR=$(dirname "$BRASKO")
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/brasko-package.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

command -v dpkg-deb >/dev/null || { echo "no dpkg-deb: skipped"; exit 0; }
cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$SCRATCH/out" >"$SCRATCH/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$SCRATCH/cpack.log")"
version=$("$BRASKO" --version | sed -n '1s/^brasko //p')
package=$SCRATCH/out/brasko_${version}_$(dpkg --print-architecture).deb
[ -f "$package" ] || fail "no $(basename "$package"): $(ls "$SCRATCH/out")"

contents=$(dpkg -c "$package" | awk '{print $6}')
for needed in ./usr/bin/brasko ./usr/lib/libbrasko.so.1 ./usr/lib/libbrasko.a ./usr/include/brasko/brasko.h \
    ./usr/lib/pkgconfig/brasko.pc ./usr/lib/cmake/brasko/braskoConfig.cmake ./usr/share/man/man1/brasko.1.gz \
    ./usr/share/doc/brasko/copyright ./usr/share/bash-completion/completions/brasko; do
    grep -qxF "$needed" <<<"$contents" || fail "the package holds no $needed"
done
depends=$(dpkg-deb -f "$package" Depends)
for library in libc6 libstdc++6 libncursesw6; do
    grep -q "$library" <<<"$depends" || fail "Depends does not name $library: $depends"
done
if readelf -d "$BRASKO" | grep -q 'libpng16'; then
    grep -q libpng16 <<<"$depends" || fail "Depends does not name libpng: $depends"
fi

root=$SCRATCH/root
dpkg -x "$package" "$root" || fail "dpkg -x failed"
program=$root/usr/bin/brasko
if readelf -S "$program" | grep -qE '\.symtab|\.debug_info'; then fail "the package's program is not stripped"; fi
zcat "$root/usr/share/man/man1/brasko.1.gz" | cmp -s - "$SOURCE_DIR/brasko.1" || fail "the man page is not brasko.1"
grep -qF "$(sed -n 's/^\(Copyright (c) .*\)/\1/p' "$SOURCE_DIR/LICENSE")" "$root/usr/share/doc/brasko/copyright" ||
    fail "the copyright file does not hold the licence's copyright"
grep -q '^License: Expat' "$root/usr/share/doc/brasko/copyright" || fail "the copyright file names no licence"

# The unpacked program converts a real document (or an example) as the build's does.
document=$SOURCE_DIR/../shared/realdocs/STELLA.DOC
[ -f "$document" ] || document=$SOURCE_DIR/examples/LETTER.DOC
for which in package build; do
    mkdir -p "$SCRATCH/$which"
    cp "$document" "$SCRATCH/$which/DOC.DOC"
done
(cd "$SCRATCH/package" && "$program" DOC.DOC </dev/null >/dev/null 2>&1) || fail "the package's program fails"
(cd "$SCRATCH/build" && "$BRASKO" DOC.DOC </dev/null >/dev/null 2>&1) || fail "the build's program fails"
cmp -s "$SCRATCH/package/DOC.RTF" "$SCRATCH/build/DOC.RTF" || fail "the package's program writes other bytes"

# The completion: the words typed so far, and what it offers.
completes() {  # expected, words...
    local expected=$1; shift
    local got
    got=$(
        source "$root/usr/share/bash-completion/completions/brasko"
        COMP_WORDS=("$program" "$@")
        COMP_CWORD=$#
        _brasko
        printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
    )
    [ "$got" = "$expected" ] || fail "completing '$*' offers '$got', not '$expected'"
}
completes "--charset= " --ch
completes "--keep-layout " --keep
completes "atari auto pc raw " --charset =
completes "atari auto " --charset = a
completes "--charset=pc " --charset=p
completes "--no " --n
mkdir "$SCRATCH/folder"
(cd "$SCRATCH" && completes "folder " -o fol) || exit 1
echo "package: ok ($(basename "$package"), $(wc -l <<<"$contents") entries)"
