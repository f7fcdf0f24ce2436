#!/usr/bin/env bash
# scripts/install-deps.sh against fake package tools: dpkg-query answers from a list of
# installed packages, apt-get records its calls (and can report apt's lock as held for its
# first calls), sudo records what it was asked and runs only apt-get, id gives the user,
# locale lists the locales. Nothing on the machine is installed, removed or changed.
#   install_deps_test.sh    prints each case; exits 1 when any fails
# The fakes' bodies (in single quotes) expand their variables when they run, not here.
# shellcheck disable=SC2016
set -uo pipefail

script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run_packages="build-essential cmake ninja-build pkg-config juce-modules-source libfftw3-dev libxtst-dev fonts-dejavu-core fonts-dejavu-extra"
test_packages="ccache libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev xvfb openbox x11-utils ardour python3 locales"
everything="$run_packages $test_packages libcurl4-gnutls-dev"

# fake <name> <body>: a command of that name on the fakes' PATH.
fake() {
    printf '#!/usr/bin/env bash\n%s\n' "$2" > "$work/bin/$1"
    chmod +x "$work/bin/$1"
}

# Only the fakes and the plain tools the script uses are on its PATH: a real sudo or
# apt-get is never found.
mkdir -p "$work/bin" "$work/tools"
for tool in bash env grep sed tee mktemp rm sleep wc cat cp; do
    ln -s "$(command -v "$tool")" "$work/tools/$tool"
done

fake dpkg-query 'for p in $FAKE_INSTALLED; do [ "$p" = "${!#}" ] && { printf "install ok installed"; exit 0; }; done
echo "dpkg-query: no packages found matching ${!#}" >&2; exit 1'
fake apt-get 'echo "$*" >> "$FAKE_LOG/apt-get"
calls=$(wc -l < "$FAKE_LOG/apt-get")
if [ "$calls" -le "${FAKE_LOCKED_CALLS:-0}" ]; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
fi'
fake id '[ "${1:-}" = -u ] && echo "$FAKE_UID"'
fake locale '[ "${1:-}" = -a ] && printf "C\nC.utf8\nPOSIX\n" && [ "$FAKE_LOCALE" = present ] && echo de_DE.utf8; exit 0'
fake sudo-present 'echo "$*" >> "$FAKE_LOG/sudo"; [ "$1" = apt-get ] && exec "$@"; exit 0'

failures=0

# run_case <name> <profile> <uid> <sudo: yes|no> <installed> <locale: present|missing> <locked calls> <lock wait s>
# Runs the script; leaves its exit status in $status, its output in $output and the recorded
# calls in $log/apt-get and $log/sudo.
run_case() {
    log="$work/log/$1"
    mkdir -p "$log"
    : > "$log/apt-get"
    : > "$log/sudo"
    rm -f "$work/bin/sudo"
    [ "$4" = yes ] && cp "$work/bin/sudo-present" "$work/bin/sudo"

    output="$(PATH="$work/bin:$work/tools" FAKE_LOG="$log" FAKE_UID="$3" FAKE_INSTALLED="$5" FAKE_LOCALE="$6" \
              FAKE_LOCKED_CALLS="$7" BRINDLE_APT_LOCK_WAIT_SECONDS="$8" BRINDLE_APT_LOCK_POLL_SECONDS=0 \
              "$script" "$2" 2>&1)"
    status=$?
}

# check <description> <command...>: one expectation of the current case.
check() {
    local description="$1"
    shift

    if "$@"; then
        echo "  ok: $description"
    else
        echo "  FAILED: $description"
        echo "$output" | sed 's/^/    | /'
        echo "    apt-get calls:"; sed 's/^/    | /' "$log/apt-get"
        echo "    sudo calls:"; sed 's/^/    | /' "$log/sudo"
        failures=$((failures + 1))
    fi
}

calls() { wc -l < "$log/$1"; }
installs() { grep ' install ' "$log/apt-get"; }
installed_list() { installs | sed 's/.*--no-remove //'; }
without() { local p="$1"; shift; echo "$*" | tr ' ' '\n' | grep -vx "$p" | tr '\n' ' '; }

echo "== an ordinary user with every package present needs no root"
run_case present test 1000 no "$everything" present 0 60
check "succeeds" test "$status" -eq 0
check "runs no apt-get" test "$(calls apt-get)" -eq 0
check "says so" grep -q "all packages present" <<< "$output"

echo "== the build's packages present, the test tools missing: enough to build and run"
run_case run-profile run 1000 no "$run_packages libcurl4-openssl-dev" missing 0 60
check "succeeds without root" test "$status" -eq 0
check "runs no apt-get" test "$(calls apt-get)" -eq 0

echo "== a package missing, no root and no sudo: fails and says what to run"
run_case no-root test 1000 no "$(without cmake "$everything")" present 0 60
check "fails" test "$status" -ne 0
check "names the command" grep -q "apt-get install --no-install-recommends --no-remove cmake$" <<< "$output"
check "runs no apt-get" test "$(calls apt-get)" -eq 0

echo "== an ordinary user with sudo: only what is missing, through sudo, never removing a package"
run_case with-sudo test 1000 yes "$(without clang "$(without xvfb "$everything")")" present 0 60
check "succeeds" test "$status" -eq 0
check "updates, then installs" test "$(cut -d' ' -f3 "$log/apt-get" | tr '\n' ' ')" = "update install "
check "both through sudo" test "$(grep -c '^apt-get' "$log/sudo")" -eq 2
check "installs exactly the missing two" test "$(installed_list)" = "clang xvfb"
check "may remove nothing" grep -q -- "--no-remove" <<< "$(installs)"
check "waits for dpkg's lock" grep -q "^-o DPkg::Lock::Timeout=[1-9]" "$log/apt-get"

echo "== GnuTLS's libcurl development package present: OpenSSL's is not installed over it"
run_case gnutls-curl test 0 no "$everything" present 0 60
check "installs nothing" test "$(calls apt-get)" -eq 0

echo "== no libcurl development package at all: OpenSSL's is installed"
run_case no-curl test 0 no "$(without libcurl4-gnutls-dev "$everything")" present 0 60
check "succeeds" test "$status" -eq 0
check "installs libcurl4-openssl-dev only" test "$(installed_list)" = "libcurl4-openssl-dev"
check "as root, without sudo" test "$(calls sudo)" -eq 0

echo "== building only: the test tools are not installed with a build package"
run_case run-missing run 0 no "$(without cmake "$run_packages") libcurl4-openssl-dev" present 0 60
check "installs cmake alone" test "$(installed_list)" = "cmake"

echo "== another package manager holds apt's lock: waits and goes on"
run_case locked test 0 no "$(without ardour "$everything")" present 2 60
check "succeeds" test "$status" -eq 0
check "tries the update until the lock is free, then installs" \
    test "$(cut -d' ' -f3 "$log/apt-get" | tr '\n' ' ')" = "update update update install "
check "says it waits" grep -q "another package manager is running" <<< "$output"

echo "== the lock is still held when the wait is over: fails"
run_case locked-too-long test 0 no "$(without ardour "$everything")" present 1000 0
check "fails" test "$status" -ne 0
check "installs nothing" test -z "$(installs)"

echo "== the German locale missing: generated through sudo, no package installed"
run_case locale test 1000 yes "$everything" missing 0 60
check "succeeds" test "$status" -eq 0
check "runs no apt-get" test "$(calls apt-get)" -eq 0
check "enables it in /etc/locale.gen" test "$(head -n 1 "$log/sudo" | cut -d' ' -f1)" = "sed"
check "then runs locale-gen" test "$(tail -n 1 "$log/sudo")" = "locale-gen"

if [ "$failures" -gt 0 ]; then
    echo "FAIL: $failures expectations not met"
    exit 1
fi

echo "PASS"
