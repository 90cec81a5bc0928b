#!/usr/bin/env bash
# Installs what building and testing BRASKO needs, from Debian's packages.
set -euo pipefail
# The readers (pandoc, LibreOffice) let the tests open every converted document
# the way users do; --no-readers leaves them out for a quick build. pdftotext
# reads back the PDF LibreOffice sets, and Liberation Mono has Courier New's
# widths, so that its lines break where the document's do. netpbm's gemtopnm
# checks the picture reader; time measures peak memory in the fault tests.
packages=(g++ clang cmake ninja-build libgtest-dev libncurses-dev tmux libclang-rt-14-dev python3 time libpng-dev netpbm)
if [ "${1:-}" != "--no-readers" ]; then
  packages+=(pandoc libreoffice-writer-nogui poppler-utils fonts-liberation2)
fi
sudo=""
if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${packages[@]}"
