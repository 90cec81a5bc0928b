#!/usr/bin/env bash
# The real documents in the web page (headless Chromium) against the program:
#   bash bench/web_page.sh [PATH-TO-BRASKO]   (default build/gcc/brasko; builds web/dist/ first)
set -euo pipefail
cd "$(dirname "$0")/.."
bash web/build.sh >/dev/null
node web/test/bench.mjs "${1:-build/gcc/brasko}"
