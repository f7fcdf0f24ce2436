#!/usr/bin/env bash
# Installs the Debian 12 packages Brindle needs that are missing, and nothing else:
#   install-deps.sh run     building the plug-in and the offline host, and using them
#   install-deps.sh test    the above and the test tools: GoogleTest, Benchmark, clang with its
#                           sanitizer runtimes, ccache, Xvfb and openbox, Ardour, a German locale
#                           (the default)
# With everything present it changes nothing and needs no root. Otherwise it runs apt-get
# as root, or through sudo. It waits while another package manager holds apt's locks
# (BRINDLE_APT_LOCK_WAIT_SECONDS, default 1200) and never removes a package: apt-get stops
# instead of taking one away.
set -euo pipefail

profile="${1:-test}"
lock_wait_seconds="${BRINDLE_APT_LOCK_WAIT_SECONDS:-1200}"
lock_poll_seconds="${BRINDLE_APT_LOCK_POLL_SECONDS:-5}"

run_packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source
    libfftw3-dev
    libxtst-dev
    fonts-dejavu-core fonts-dejavu-extra
)

test_packages=(
    ccache
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb openbox x11-utils
    ardour python3
    locales
)

case "$profile" in
    run)  packages=("${run_packages[@]}") ;;
    test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    *)    echo "usage: install-deps.sh [run|test]" >&2; exit 2 ;;
esac

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done

# The update check compiles against libcurl's header, which every libcurl development package
# has (the module loads the library itself at run time, when it is there); installing one of
# them removes the others, so whichever is there stays, and OpenSSL's comes only when there is none.
if ! installed libcurl4-openssl-dev && ! installed libcurl4-gnutls-dev && ! installed libcurl4-nss-dev; then
    missing+=(libcurl4-openssl-dev)
fi

# The editor tests show and read values under a locale with a decimal comma.
needs_locale=false
if [ "$profile" = test ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    needs_locale=true
fi

if [ "${#missing[@]}" -eq 0 ] && [ "$needs_locale" = false ]; then
    echo "install-deps: all packages present"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "install-deps: something is missing, and installing it needs root (there is no sudo):" >&2

    if [ "${#missing[@]}" -gt 0 ]; then
        echo "  apt-get install --no-install-recommends --no-remove ${missing[*]}" >&2
    fi

    if [ "$needs_locale" = true ]; then
        echo "  the de_DE.UTF-8 locale: enable it in /etc/locale.gen, then run locale-gen" >&2
    fi

    echo "Run that as root (or run this script as root), then try again." >&2
    exit 1
fi

# apt-get as root. While another package manager holds a lock, it waits: dpkg's own lock
# through DPkg::Lock::Timeout, the package lists' and the download folder's (which apt-get
# does not wait for) by trying again until the time is up.
apt_get() {
    local deadline=$((SECONDS + lock_wait_seconds))
    local log status
    log="$(mktemp)"

    while true; do
        set +e
        "${as_root[@]}" apt-get -o DPkg::Lock::Timeout="$((deadline > SECONDS ? deadline - SECONDS : 0))" "$@" 2>&1 | tee "$log"
        status=${PIPESTATUS[0]}
        set -e

        if [ "$status" -eq 0 ] || ! grep -q "Could not get lock" "$log" || [ "$SECONDS" -ge "$deadline" ]; then
            break
        fi

        echo "install-deps: another package manager is running; waiting for it to finish" >&2
        sleep "$lock_poll_seconds"
    done

    rm -f "$log"
    return "$status"
}

if [ "${#missing[@]}" -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt_get update
    apt_get install -y --no-install-recommends --no-remove "${missing[@]}"
fi

if [ "$needs_locale" = true ]; then
    "${as_root[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
    "${as_root[@]}" locale-gen
fi
