#!/usr/bin/env bash
# The page's tests: builds web/dist/ with Emscripten, then drives it in
# headless Chromium and compares what it gives with what the program at $1
# gives. Skips, saying why, where Emscripten or Chromium is not installed.
set -euo pipefail
web=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:?usage: web/test.sh PATH-TO-BRASKO}")
chromium=${BRASKO_CHROMIUM:-/usr/bin/chromium}
missing=()
command -v em++ >/dev/null || missing+=("em++ (Debian's emscripten)")
[ -x "$chromium" ] || missing+=("$chromium (Debian's chromium)")
command -v node >/dev/null || missing+=("node")
if [ ${#missing[@]} -gt 0 ]; then
  echo "web tests skipped: not installed: ${missing[*]} (bash scripts/install-deps.sh installs them)"
  exit 0
fi
bash "$web/build.sh"
if [ ! -d "$web/node_modules/puppeteer-core" ]; then
  (cd "$web" && npm ci --no-audit --no-fund)
fi
BRASKO_BINARY=$program BRASKO_CHROMIUM=$chromium node --test "$web/test/page_test.mjs"
