#!/usr/bin/env bash
# A folder of many documents, as users convert them: the real documents beside
# the repository (../shared/realdocs; without them, the examples) copied in
# turn into one folder to 1,000 and to 10,000 documents, each also in a
# variant whose folders and names are lower case on disk (so that every name
# of the command line, upper-cased, is found by the case rule: that variant
# lies in a folder of its own, lower/, where no upper-case twin answers the
# name as spelt). Times, in 5 rounds after a warm-up round (every round runs
# each measure once, so that a slow spell of a shared machine falls on all of
# them alike), page cache warm:
#   brasko -y -o OUT over the folder's documents, into an empty folder
#   cp -r of the same folder, into a new folder
# then the peak memory (/usr/bin/time -v) of each conversion once. The names
# go on the command line (xargs -s, one run while they fit, which 10,000 do),
# or by --files-from where the program has it. Prints the medians, the ratios
# against the targets and the sha256 of the RTF files together (so that runs
# can be compared byte for byte); the same text goes to bench/out/batch.txt.
# Run by bench/run.sh after its own measures; work files live in
# bench/out/batch and are deleted at the end.
#
# Usage: bash bench/batch.sh [path/to/brasko]
# BENCH_ROUNDS sets the number of rounds (default 5).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/bench/out
build=$out/build
runs=${BENCH_ROUNDS:-5}
sizes=(1000 10000)
mkdir -p "$out"

if [ -z "${1:-}" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DBRASKO_TESTS=OFF >/dev/null
    cmake --build "$build" --target brasko >/dev/null
fi
brasko=$(readlink -f "${1:-$build/brasko}")

sources=("$root"/../shared/realdocs/*.[Dd][Oo][Cc])
[ -e "${sources[0]}" ] || sources=("$root"/examples/*.DOC)
work=$out/batch
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# `count` documents in folder `folder`: the sources in turn, the n-th named
# C<n>_<source's name>, upper-cased, or lower-cased with `lower`. One tee a
# source writes all of its copies.
make_folder() {
    local folder=$1 count=$2 case=$3 index copies name
    mkdir "$folder"
    for ((index = 0; index < ${#sources[@]}; index++)); do
        copies=()
        for ((n = index + 1; n <= count; n += ${#sources[@]})); do
            name=$(basename "${sources[index]}")
            name="C${n}_${name^^}"
            [ "$case" = lower ] && name=${name,,}
            copies+=("$folder/$name")
        done
        [ ${#copies[@]} -gt 0 ] && tee "${copies[@]}" <"${sources[index]}" >/dev/null
    done
    # The documents' names in byte order, as a shell's wildcard gives them.
    (cd "$folder" && ls) | sed "s|^|$folder/|" >"$folder.names"
}
mkdir lower
for size in "${sizes[@]}"; do
    make_folder "DOCS$size" "$size" upper
    make_folder "lower/docs$size" "$size" lower
done

# The command that converts the documents of folder $1 into folder $2, in `command`.
# The help text taken whole first: grep -q quitting early would have the
# program killed by SIGPIPE, which pipefail takes for no match.
if grep -q -- '--files-from' <<<"$("$brasko" --help 2>&1)"; then
    conversion() { command=("$brasko" -y -o "$2" --files-from="$1.names"); }
    passed="--files-from"
else
    # As long a command line as the system takes: one run while the names fit.
    line_limit=$(($(getconf ARG_MAX) - $(env | wc -c) - 4096))
    conversion() { command=(xargs -a "$1.names" -s "$line_limit" "$brasko" -y -o "$2"); }
    passed="the command line (xargs -s $line_limit)"
fi
convert() {
    conversion "$1" "$2"
    "${command[@]}" </dev/null >/dev/null
}
runs_needed() {  # how many runs of the program the folder's names take
    if [ -n "${line_limit:-}" ]; then xargs -a "$1.names" -s "$line_limit" echo | wc -l; else echo 1; fi
}

now_ns() { date +%s%N; }
# Nanoseconds of one conversion of folder $1 into an empty folder $2.
time_convert() {
    local start end
    rm -rf "$2"
    mkdir "$2"
    start=$(now_ns)
    convert "$1" "$2"
    end=$(now_ns)
    echo $((end - start))
}
# Nanoseconds of cp -r of folder $1 into the new folder $2.
time_copy() {
    local start end
    rm -rf "$2"
    start=$(now_ns)
    cp -r "$1" "$2"
    end=$(now_ns)
    echo $((end - start))
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p" | awk '{printf "%.3f", $1 / 1e9}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

declare -A samples
for round in $(seq 0 "$runs"); do
    for size in "${sizes[@]}"; do
        t_upper=$(time_convert "DOCS$size" "OUT$size")
        t_copy=$(time_copy "DOCS$size" "COPY$size")
        t_lower=$(time_convert "lower/docs$size" "out$size")
        [ "$round" = 0 ] && continue
        samples[brasko$size]+=" $t_upper"
        samples[cp$size]+=" $t_copy"
        samples[lower$size]+=" $t_lower"
    done
done

peak_kb() {  # the peak memory of converting folder $1 into an empty folder $2
    rm -rf "$2"
    mkdir "$2"
    conversion "$1" "$2"
    /usr/bin/time -v "${command[@]}" </dev/null 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
rtf_sum() { (cd "$1" && cat ./*.RTF) | sha256sum | cut -d' ' -f1; }

declare -A t peak sum
for size in "${sizes[@]}"; do
    # shellcheck disable=SC2086  # the samples are words
    for measure in brasko cp lower; do t[$measure$size]=$(median ${samples[$measure$size]}); done
    peak[upper$size]=$(peak_kb "DOCS$size" "OUT$size")
    sum[upper$size]=$(rtf_sum "OUT$size")
    peak[lower$size]=$(peak_kb "lower/docs$size" "out$size")
    sum[lower$size]=$(rtf_sum "out$size")
done

{
    echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), file system $(df -T "$work" | awk 'NR == 2 {print $2}'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "brasko: $brasko; names by $passed"
    echo "documents: ${#sources[@]} sources in turn; medians of $runs rounds (each runs every measure once) after a warm-up round, page cache warm"
    printf '%-44s %9s %9s %10s  %s\n' measure seconds "/ cp -r" "peak KB" "RTF files' sha256"
    for size in "${sizes[@]}"; do
        bytes=$(cat "DOCS$size"/* | wc -c)
        echo "$size documents ($bytes bytes), $(runs_needed "DOCS$size") run(s) of brasko"
        printf '%-44s %9s %9s %10s  %s\n' "  brasko -y -o OUT, names as on disk" "${t[brasko$size]}" \
            "$(ratio "${t[brasko$size]}" "${t[cp$size]}")" "${peak[upper$size]}" "${sum[upper$size]}"
        printf '%-44s %9s %9s %10s  %s\n' "  brasko -y -o out, names lower case on disk" "${t[lower$size]}" \
            "$(ratio "${t[lower$size]}" "${t[cp$size]}")" "${peak[lower$size]}" "${sum[lower$size]}"
        printf '%-44s %9s %9s\n' "  cp -r" "${t[cp$size]}" 1.00
    done
    small=${sizes[0]} large=${sizes[1]}
    echo "targets: $small documents at most 3 times cp -r: $(ratio "${t[brasko$small]}" "${t[cp$small]}")" \
        "(lower case $(ratio "${t[lower$small]}" "${t[cp$small]}"));" \
        "$large documents at most 11 times the $small's time: $(ratio "${t[brasko$large]}" "${t[brasko$small]}")" \
        "(lower case $(ratio "${t[lower$large]}" "${t[lower$small]}"), cp -r $(ratio "${t[cp$large]}" "${t[cp$small]}"));" \
        "peak memory at most 8192 KB"
} | tee "$out/batch.txt"

cd "$out"
rm -rf "$work"
