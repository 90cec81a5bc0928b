#!/usr/bin/env bash
# Installs what building and testing BRASKO needs, from Debian's packages.
set -euo pipefail
# The readers (pandoc, LibreOffice) let the tests open every converted document
# the way users do; --no-readers leaves them out for a quick build. pdftotext
# reads back the PDF LibreOffice sets, and Liberation Mono has Courier New's
# widths, so that its lines break where the document's do. netpbm's gemtopnm
# checks the picture reader; time measures peak memory in the fault tests;
# dosfstools makes the floppy image that a test converts as no First Word document.
# The web set builds the page (Emscripten) and tests it in a real browser
# (Chromium, driven from Node by web/package.json's pinned puppeteer-core);
# --no-web leaves it out. Options may come in any order.
packages=(g++ clang cmake ninja-build libgtest-dev libncurses-dev tmux libclang-rt-14-dev python3 time libpng-dev netpbm dosfstools)
readers=yes
web=yes
for option in "$@"; do
  case $option in
    --no-readers) readers=no ;;
    --no-web) web=no ;;
    *) echo "install-deps.sh: unknown option $option (--no-readers, --no-web)" >&2; exit 1 ;;
  esac
done
if [ $readers = yes ]; then
  packages+=(pandoc libreoffice-writer-nogui poppler-utils fonts-liberation2)
fi
if [ $web = yes ]; then
  packages+=(emscripten chromium)
  # A Node that is not Debian's brings its own npm; Debian's would clash with it.
  command -v npm >/dev/null || packages+=(npm)
fi
sudo=""
if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${packages[@]}"
if [ $web = yes ]; then
  (cd "$(dirname "$0")/../web" && npm ci --no-audit --no-fund)
fi
