#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (run as root, or with sudo available).
set -euo pipefail
packages=(
  build-essential cmake git pkg-config clang clang-format libclang-rt-14-dev
  nlohmann-json3-dev libspdlog-dev libboost-dev libgtest-dev libgmock-dev libbenchmark-dev
  libstb-dev libutf8proc-dev zlib1g-dev
  g++-mingw-w64-x86-64 wine wine64 xvfb xauth x11-utils imagemagick nsis tigervnc-standalone-server
  pulseaudio pulseaudio-utils
  chromium fonts-noto-cjk fonts-symbola
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The UI build needs Node.js 20 or later with npm; machines of this project come with it.
if ! command -v npm >/dev/null; then
  echo "setup: npm (Node.js 20 or later) is needed to build the UI" >&2
  exit 1
fi
