#!/usr/bin/env bash
# Installs the Debian packages that building and running the plug-in and the
# renderer need; with --tests, also what only the tests and benchmarks need
# (test frameworks, sanitizer runtimes, LV2 hosting tools, a virtual display,
# the single-node Slurm cluster of the catalog test);
# and any packages named as further arguments (the benchmarks' peer plug-in).
# Safe to run again: it only calls apt when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source libebur128-dev libfftw3-dev
    libsndfile1-dev libflac-dev libavcodec-dev libavformat-dev libswresample-dev libavutil-dev
    libfontconfig1-dev libxcursor-dev libxrandr-dev libxinerama-dev
)
test_packages=(
    clang libclang-rt-dev llvm
    googletest libgtest-dev libbenchmark-dev
    lv2-dev sordi lilv-utils liblilv-dev
    xvfb xauth x11-utils openbox
    slurm-wlm munge
)

if [ "${1:-}" = "--tests" ]; then
    shift
    packages+=("${test_packages[@]}")
fi
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
