#!/usr/bin/env bash
# Installs every Debian package that building, testing and the tools need.
# Runs on a fresh Debian 12 machine as root (or through sudo when it is there).
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source
    libfftw3-dev
    libcurl4-openssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb openbox x11-utils libxtst-dev
    fonts-dejavu-core fonts-dejavu-extra
    ardour python3
    locales
)

if [ "$(id -u)" -eq 0 ]; then
    run_as_root() { "$@"; }
elif command -v sudo >/dev/null 2>&1; then
    run_as_root() { sudo "$@"; }
else
    echo "install-deps: needs root (or sudo) to install packages" >&2
    exit 1
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    echo "install-deps: all packages present"
else
    export DEBIAN_FRONTEND=noninteractive
    run_as_root apt-get update
    run_as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The editor tests show and read values under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    run_as_root sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | run_as_root tee -a /etc/locale.gen >/dev/null
    run_as_root locale-gen
fi
