#!/usr/bin/env bash
# A folder of many small documents: one run over all of them against one run
# for each. Takes the real documents beside the repository (../shared/realdocs)
# or, without them, the examples, copies them COPIES times (default 100) into
# bench/out/many, and times, after a warm-up, both ways with --yes.
#
# Usage: bash bench/many_documents.sh [path/to/brasko] [COPIES]
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/bench/out
build=$out/build
copies=${2:-100}
mkdir -p "$out"
cmake -S "$root" -B "$build" -G Ninja -DBRASKO_TESTS=OFF >/dev/null
cmake --build "$build" --target brasko >/dev/null
brasko=$(readlink -f "${1:-$build/brasko}")

sources=("$root"/../shared/realdocs/*.[Dd][Oo][Cc])
[ -e "${sources[0]}" ] || sources=("$root"/examples/*.DOC)
folder=$out/many
rm -rf "$folder"
mkdir -p "$folder"
for ((copy = 1; copy <= copies; copy++)); do
    for source in "${sources[@]}"; do
        name=$(basename "$source")
        cp "$source" "$folder/C${copy}_${name^^}"
    done
done
cd "$folder"
count=$(ls | wc -l)

one_run() { "$brasko" --yes ./*.DOC </dev/null >/dev/null; }
each_run() { for document in ./*.DOC; do printf y | "$brasko" "$document" >/dev/null; done; }
seconds() {  # the wall time of the function named, in seconds
    local start end
    start=$(date +%s.%N)
    "$1"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
one_run; each_run  # warm-up
one=$(seconds one_run)
each=$(seconds each_run)
printf '%d documents (%d bytes): one run %.3f s, one run each %.3f s, %.1f times faster\n' \
    "$count" "$(cat ./*.DOC | wc -c)" "$one" "$each" "$(echo "$each / $one" | bc -l)" | tee "$out/many_documents.txt"
cd "$out"
rm -rf "$folder"
