#!/usr/bin/env bash
# Builds the page into web/dist/: index.html, the page's script, and the
# converter (WebAssembly inside its loader, so that the page also works opened
# from a folder). Needs Debian's emscripten (scripts/install-deps.sh).
set -euo pipefail
web=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$web")
build=${BRASKO_WEB_BUILD:-$top/build/web}
jobs=${BRASKO_JOBS:-$(nproc)}
# Debian puts the modules Emscripten's tools need where another Node does not look.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S "$web" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"
dist=$web/dist
rm -rf "$dist"
mkdir -p "$dist"
cp "$web/page/index.html" "$web/page/brasko-page.js" "$dist/"
# The worker is made from this text (a worker cannot be loaded from a file://
# page): the loader goes in as one string.
python3 - "$build/brasko_core.js" "$dist/brasko-core.js" <<'PY'
import json, sys
loader = open(sys.argv[1], encoding="utf-8").read()
with open(sys.argv[2], "w", encoding="utf-8") as out:
    out.write("// The converter, for the page's worker: Emscripten's loader with the WebAssembly inside.\n")
    out.write("var braskoCoreText = " + json.dumps(loader) + ";\n")
PY
echo "web/dist: $(cd "$dist" && ls | tr '\n' ' ')"
