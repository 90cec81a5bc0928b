#!/usr/bin/env bash
# Installs what building and testing BRASKO needs, from Debian's packages.
set -euo pipefail
packages=(g++ clang cmake ninja-build libgtest-dev libncurses-dev tmux libclang-rt-14-dev)
if [ "${1:-}" = "--readers" ] || [ "${BRASKO_READERS:-}" = 1 ]; then
  packages+=(pandoc libreoffice-writer-nogui)
fi
sudo=""
if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${packages[@]}"
