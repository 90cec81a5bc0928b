#!/usr/bin/env bash
# Throughput and memory of the conversion, against the floor of the file
# system. Builds brasko (or takes the binary given as the first argument),
# generates a 256 MB and a 16 MB First Word document, and times, in 5 rounds
# after a warm-up round, with the page cache warm:
#   (a) brasko converting the 256 MB document, output redirected
#   (b) cp of the same document
#   (c) sed 's/\\/\\\\/g' over it (LC_ALL=C: a plain byte filter)
#   (d) brasko converting it inside an 80x25 tmux pane
#   (e) brasko pinned to one processor (taskset), against (f) cp pinned alike
#   (g) brasko pinned to two processors, against (h) cp pinned alike
#   (i) the floor on one processor: reading the document and writing as many
#       bytes as its RTF holds, in brasko's read and write sizes, no
#       translation (bench/io_floor.cpp); (j) the same with one 16-byte vector
#       pass over the bytes that finds the special ones and acts on none
# then the peak memory (/usr/bin/time -v) of converting each document once.
# Prints the medians, MB/s (1 MB = 1,048,576 bytes), the processor time (user
# + system) of the brasko runs, the ratios and the outputs' sha256; the same
# text goes to bench/out/results.txt. Work files live in bench/out/; the big
# ones are deleted at the end. Then bench/batch.sh times a folder of 1,000
# and of 10,000 documents with the same brasko.
#
# Usage: bash bench/run.sh [path/to/brasko]
# BENCH_ONE_CPU and BENCH_TWO_CPUS choose the processors of the pinned runs
# (taskset lists; default 0 and 0,1).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/bench/out
build=$out/build
runs=5
one_cpu=${BENCH_ONE_CPU:-0}
two_cpus=${BENCH_TWO_CPUS:-0,1}
mkdir -p "$out"

if [ ! -x /usr/bin/time ]; then
    sudo_if_needed=()
    [ "$(id -u)" = 0 ] || sudo_if_needed=(sudo)
    "${sudo_if_needed[@]}" apt-get install -y time
fi

cmake -S "$root" -B "$build" -G Ninja -DBRASKO_TESTS=OFF >/dev/null
cmake --build "$build" --target brasko make_document io_floor >/dev/null
brasko=$(readlink -f "${1:-$build/brasko}")

cd "$out"
big=BENCH256.DOC
small=BENCH16.DOC
"$build/bench/make_document" 256 "$big"
"$build/bench/make_document" 16 "$small"
big_bytes=$(stat -c %s "$big")

now_ns() { date +%s%N; }

# Nanoseconds one run of "$@" takes, after its previous output (the file
# named first) is removed: brasko would ask, and deleting is not the job.
# The processor time (user + system, all threads) it took goes to cpu.ns.
time_once() {
    local start end TIMEFORMAT='%3U %3S'
    rm -f "$1"
    shift
    start=$(now_ns)
    { time "$@" 2>&3; } 3>&2 2>cpu.times
    end=$(now_ns)
    awk '{printf "%.0f\n", ($1 + $2) * 1e9}' cpu.times >cpu.ns
    echo $((end - start))
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p" | awk '{printf "%.3f", $1 / 1e9}'; }

convert_redirected() { "$brasko" "$big" </dev/null >/dev/null; }
copy_document() { cp "$big" copy.DOC; }
convert_on_one() { taskset -c "$one_cpu" "$brasko" "$big" </dev/null >/dev/null; }
copy_on_one() { taskset -c "$one_cpu" cp "$big" copy.DOC; }
convert_on_two() { taskset -c "$two_cpus" "$brasko" "$big" </dev/null >/dev/null; }
copy_on_two() { taskset -c "$two_cpus" cp "$big" copy.DOC; }
floor_io_on_one() { taskset -c "$one_cpu" "$build/bench/io_floor" "$big" floor.out "$rtf_size" io >/dev/null; }
floor_scan_on_one() { taskset -c "$one_cpu" "$build/bench/io_floor" "$big" floor.out "$rtf_size" scan >/dev/null; }
sed_filter() { sed 's/\\/\\\\/g' "$big" >sed.out; }

# The terminal run: a private tmux server with one 80x25 pane; the pane's
# shell times the conversion itself and leaves the nanoseconds in a file.
tmux_server=(tmux -L "brasko-bench-$$" -f /dev/null)
stop_tmux() { "${tmux_server[@]}" kill-server 2>/dev/null || true; }
trap stop_tmux EXIT
"${tmux_server[@]}" new-session -d -x 80 -y 25 -s bench \
    "env -i PATH=/usr/bin:/bin HOME=$out HISTFILE=/dev/null TERM=screen-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile"
convert_in_pane() {
    rm -f BENCH256.RTF pane.ns
    "${tmux_server[@]}" send-keys -t bench -l -- \
        "cd $out && s=\$(date +%s%N) && '$brasko' $big; e=\$(date +%s%N); echo \$((e - s)) >pane.tmp && mv pane.tmp pane.ns"
    "${tmux_server[@]}" send-keys -t bench Enter
    while [ ! -f pane.ns ]; do sleep 0.02; done
    cat pane.ns
}

# A warm-up round, then $runs rounds that each time every measure once: a
# slower or faster spell of a shared machine then falls on all of them alike.
samples_brasko=() samples_cp=() samples_sed=() samples_pane=()
samples_one=() samples_cp_one=() samples_two=() samples_cp_two=()
samples_floor_io=() samples_floor_scan=()
cpu_brasko=() cpu_one=() cpu_two=()
for round in $(seq 0 "$runs"); do
    t_a=$(time_once BENCH256.RTF convert_redirected)
    c_a=$(cat cpu.ns)
    rtf_size=$(stat -c %s BENCH256.RTF)
    t_b=$(time_once copy.DOC copy_document)
    t_c=$(time_once sed.out sed_filter)
    t_d=$(convert_in_pane)
    t_e=$(time_once BENCH256.RTF convert_on_one)
    c_e=$(cat cpu.ns)
    t_f=$(time_once copy.DOC copy_on_one)
    t_g=$(time_once BENCH256.RTF convert_on_two)
    c_g=$(cat cpu.ns)
    t_h=$(time_once copy.DOC copy_on_two)
    t_i=$(time_once floor.out floor_io_on_one)
    t_j=$(time_once floor.out floor_scan_on_one)
    [ "$round" = 0 ] && continue
    samples_brasko+=("$t_a") samples_cp+=("$t_b") samples_sed+=("$t_c") samples_pane+=("$t_d")
    samples_one+=("$t_e") samples_cp_one+=("$t_f") samples_two+=("$t_g") samples_cp_two+=("$t_h")
    samples_floor_io+=("$t_i") samples_floor_scan+=("$t_j")
    cpu_brasko+=("$c_a") cpu_one+=("$c_e") cpu_two+=("$c_g")
done
t_brasko=$(median "${samples_brasko[@]}")
t_cp=$(median "${samples_cp[@]}")
t_sed=$(median "${samples_sed[@]}")
t_pane=$(median "${samples_pane[@]}")
t_one=$(median "${samples_one[@]}")
t_cp_one=$(median "${samples_cp_one[@]}")
t_two=$(median "${samples_two[@]}")
t_cp_two=$(median "${samples_cp_two[@]}")
t_floor_io=$(median "${samples_floor_io[@]}")
t_floor_scan=$(median "${samples_floor_scan[@]}")
u_brasko=$(median "${cpu_brasko[@]}")
u_one=$(median "${cpu_one[@]}")
u_two=$(median "${cpu_two[@]}")

peak_kb() {
    rm -f "${1%.DOC}.RTF"
    /usr/bin/time -v "$brasko" "$1" </dev/null 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

# The last round's outputs of the pinned runs and the pane's.
sum_two=$(sha256sum BENCH256.RTF | cut -d' ' -f1)
rm -f BENCH256.RTF
convert_on_one
sum_one=$(sha256sum BENCH256.RTF | cut -d' ' -f1)
rm -f BENCH256.RTF
convert_in_pane >/dev/null
sum_pane=$(sha256sum BENCH256.RTF | cut -d' ' -f1)
rm -f BENCH256.RTF
convert_redirected
sum_brasko=$(sha256sum BENCH256.RTF | cut -d' ' -f1)
rtf_bytes=$(stat -c %s BENCH256.RTF)
sum_cp=$(sha256sum copy.DOC | cut -d' ' -f1)
sum_sed=$(sha256sum sed.out | cut -d' ' -f1)
peak_small=$(peak_kb "$small")
sum_small=$(sha256sum BENCH16.RTF | cut -d' ' -f1)
peak_big=$(peak_kb "$big")
stop_tmux

mbs() { awk -v b="$big_bytes" -v t="$1" 'BEGIN {printf "%.0f", b / 1048576 / t}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

{
    echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), file system $(df -T "$out" | awk 'NR == 2 {print $2}'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "brasko: $brasko"
    echo "document: $big_bytes bytes, sha256 $(sha256sum "$big" | cut -d' ' -f1); RTF $rtf_bytes bytes"
    echo "medians of $runs rounds (each runs every measure once) after a warm-up round, page cache warm"
    printf '%-34s %8s %8s  %s\n' measure seconds MB/s "output sha256"
    printf '%-34s %8s %8s  %s\n' "(a) brasko, output redirected" "$t_brasko" "$(mbs "$t_brasko")" "$sum_brasko"
    printf '%-34s %8s %8s  %s\n' "(b) cp" "$t_cp" "$(mbs "$t_cp")" "$sum_cp"
    printf '%-34s %8s %8s  %s\n' "(c) sed 's/\\\\/\\\\\\\\/g'" "$t_sed" "$(mbs "$t_sed")" "$sum_sed"
    printf '%-34s %8s %8s  %s\n' "(d) brasko in an 80x25 tmux pane" "$t_pane" "$(mbs "$t_pane")" "$sum_pane"
    printf '%-34s %8s %8s  %s\n' "(e) brasko on 1 processor ($one_cpu)" "$t_one" "$(mbs "$t_one")" "$sum_one"
    printf '%-34s %8s %8s  %s\n' "(f) cp on 1 processor" "$t_cp_one" "$(mbs "$t_cp_one")" "$sum_cp"
    printf '%-34s %8s %8s  %s\n' "(g) brasko on 2 processors ($two_cpus)" "$t_two" "$(mbs "$t_two")" "$sum_two"
    printf '%-34s %8s %8s  %s\n' "(h) cp on 2 processors" "$t_cp_two" "$(mbs "$t_cp_two")" "$sum_cp"
    printf '%-34s %8s %8s\n' "(i) floor on 1: read and write" "$t_floor_io" "$(mbs "$t_floor_io")"
    printf '%-34s %8s %8s\n' "(j) floor on 1: and a vector pass" "$t_floor_scan" "$(mbs "$t_floor_scan")"
    echo "processor time (user + system): (a) $u_brasko s, (e) $u_one s, (g) $u_two s"
    echo "against the floors: on 1 processor (e)/(j) $(ratio "$t_one" "$t_floor_scan") (target <= 2.0)," \
        "on 2 processors (g)/(j) $(ratio "$t_two" "$t_floor_scan") (target <= 1.3)," \
        "unpinned (a)/(i) $(ratio "$t_brasko" "$t_floor_io") (target <= 1.2)," \
        "processor time unpinned/1 processor $(ratio "$u_brasko" "$u_one") (target <= 1.6)"
    echo "against cp: brasko/cp $(ratio "$t_brasko" "$t_cp"), on 1 processor $(ratio "$t_one" "$t_cp_one")," \
        "on 2 processors $(ratio "$t_two" "$t_cp_two"); floors on 1 processor (i)/cp $(ratio "$t_floor_io" "$t_cp_one")," \
        "(j)/cp $(ratio "$t_floor_scan" "$t_cp_one"); brasko/sed $(ratio "$t_brasko" "$t_sed") (target <= 0.25)," \
        "terminal/redirected $(ratio "$t_pane" "$t_brasko") (target <= 1.2)"
    echo "peak memory: 16 MB document $peak_small KB (RTF sha256 $sum_small), 256 MB document $peak_big KB (target <= 8192 KB, the same for both)"
} | tee results.txt

rm -f "$big" "$small" BENCH256.RTF BENCH16.RTF copy.DOC floor.out sed.out pane.ns cpu.times cpu.ns

# Many documents in one folder, as users convert them (bench/batch.sh).
bash "$root/bench/batch.sh" "$brasko"
