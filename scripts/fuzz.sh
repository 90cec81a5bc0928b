#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz and runs them for N seconds in all
# (default 60; half for the conversion, half for the picture reader) on seed
# corpora made of the example and the real documents and pictures. Arguments
# after N go to both, e.g. "bash scripts/fuzz.sh 1800 -jobs=8 -workers=8".
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=$(pwd)/build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRASKO_FUZZ=ON -DBRASKO_TESTS=OFF >/dev/null
cmake --build "$build" --target brasko_fuzzer brasko_picture_fuzzer
picture_seconds=$((seconds / 2))

# A seed is two bytes of settings length (little endian), the settings, the document.
seeds=$build/seeds
corpus=$build/corpus
mkdir -p "$seeds" "$corpus"
seed() {  # name, settings file or "", document
  local out=$seeds/$1 length=0
  if [ -n "$2" ]; then length=$(wc -c <"$2"); fi
  printf "\\x$(printf %02x $((length % 256)))\\x$(printf %02x $((length / 256)))" >"$out"
  if [ -n "$2" ]; then cat "$2" >>"$out"; fi
  head -c 40000 "$3" >>"$out"
}
settings=$build/default.inf
printf '"BRASKO - Status File"\r\n"{\\f0\\fmodern Courier New;}{\\f8\\fswiss Arial;}{\\f16\\froman Times New;}"\r\n"\\f0 \\fs24 ","\\f0 \\fs20 ","\\f0 \\fs15 ","\\f0 \\fs48 "\r\n"0.8"\r\n"0.33","-1","0.5","-1"\r\n"YES"\r\n' >"$settings"
for document in examples/*.DOC ../shared/realdocs/*.DOC ../shared/realdocs/*.doc; do
  [ -f "$document" ] || continue
  name=$(basename "$document")
  seed "$name" "" "$document"
  seed "settings-$name" "$settings" "$document"
done

"$build/fuzz/brasko_fuzzer" -max_total_time="$((seconds - picture_seconds))" -max_len=40000 -timeout=20 \
  -rss_limit_mb=2048 -artifact_prefix="$build/" -print_final_stats=1 "$@" "$corpus" "$seeds"

# Picture seeds: the real pictures, and the bodies of the real picture lines.
picture_seeds=$build/picture-seeds
picture_corpus=$build/picture-corpus
mkdir -p "$picture_seeds" "$picture_corpus"
for picture in ../shared/realdocs/pictures/*.IMG; do
  if [ -f "$picture" ]; then cp "$picture" "$picture_seeds/"; fi
done
for document in ../shared/realdocs/*.DOC; do
  [ -f "$document" ] || continue
  body=$(LC_ALL=C grep -a -o $'\x1f''8[^[:cntrl:]]*' "$document" | head -n 1 | LC_ALL=C cut -c 3-) || true
  if [ -n "$body" ]; then printf '%s' "$body" >"$picture_seeds/line-$(basename "$document")"; fi
done
"$build/fuzz/brasko_picture_fuzzer" -max_total_time="$picture_seconds" -max_len=16384 -timeout=20 \
  -rss_limit_mb=2048 -artifact_prefix="$build/picture-" -print_final_stats=1 "$@" "$picture_corpus" "$picture_seeds"
