#!/usr/bin/env bash
# Installs what the tests need on Debian or Ubuntu (run it as root): those
# of the packages below that are missing, and nothing when none is.
# tests/run.sh calls it first.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev
          nlohmann-json3-dev zlib1g-dev libzstd-dev pkg-config zstd gzip python3 faketime
          e2fsprogs xfsprogs btrfs-progs util-linux man-db lintian)
missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
