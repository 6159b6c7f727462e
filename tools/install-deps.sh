#!/usr/bin/env bash
# Brings the Debian packages the build, the tests and the benchmarks need onto a
# Debian 12 machine. Safe to run again: it only installs what is missing.
# Recommends stay on: without them Mesa's software renderer is dropped and
# WebKitGTK cannot paint under Xvfb.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver libx11-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  libboost1.81-dev libcurl4-openssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libre2-dev libbrotli-dev libsqlite3-dev libzstd-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth dbus-x11 at-spi2-core
  wrk nginx-light hyperfine
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q "${missing[@]}"
fi
