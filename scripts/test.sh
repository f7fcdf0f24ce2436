#!/usr/bin/env bash
# Builds and runs every test:
#   1. the main build (assertion logging on): unit, sound, reliability, editor (under
#      Xvfb) and end-to-end tests through the offline host and through Ardour;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer (clang): the dsp-labelled tests (the
#      test binary without the editor tests; it builds neither the host tool nor the module,
#      so the end-to-end cases in it skip), then each libFuzzer target for a bounded time
#      from its seed corpus;
#   3. ThreadSanitizer (clang): the cases where other threads race the audio thread.
# Every build treats a warning in our code as an error. Each build folder is configured with
# every option the stage relies on, so an earlier configure by hand changes nothing.
# It installs the packages that are missing (the only step that needs root; run through
# sudo, it does the rest as the user who called sudo).
# BRINDLE_LONG_STRESS=1 runs the long variants of the reliability suite; BRINDLE_FUZZ_SECONDS
# and BRINDLE_FUZZ_SEED (0 for a random one) set how long and from where each fuzzer runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"
jobs="$(nproc)"
fuzz_seconds="${BRINDLE_FUZZ_SECONDS:-45}"
fuzz_seed="${BRINDLE_FUZZ_SEED:-1}"   # a fixed seed: the same code always meets the same inputs

stage() { echo; echo "==== $* ($(date +%H:%M:%S))"; }

# Options every build of this script sets, whatever its folder's cache holds.
common_options=(
    -DBRINDLE_UPDATE_URL= -DBRINDLE_TESTS=ON -DBRINDLE_LOG_ASSERTIONS=ON -DBRINDLE_WERROR=ON
    -DBRINDLE_JUCE_FFT=OFF -DBRINDLE_LTO=OFF
)

# Nothing here may reach an X server it did not start: the editor tests start their own.
export DISPLAY="$brindle_no_display"

# sanitized_build <folder> <targets> [cmake options...]: a clang RelWithDebInfo build of
# only <targets> (space-separated) in $root/<folder>, without tools or benchmarks and with
# assertion logging on.
sanitized_build() {
    local folder="$1" targets="$2"
    shift 2
    CC=clang CXX=clang++ BRINDLE_TARGETS="$targets" \
        "$root/scripts/build.sh" "$root/$folder" RelWithDebInfo \
            "${common_options[@]}" -DBRINDLE_TOOLS=OFF -DBRINDLE_BENCH=OFF "$@"
}

stage "packages"
"$root/scripts/install-deps.sh" test
continue_as_invoking_user "$root" "$root/build-tests" "$root/build-asan" "$root/build-tsan"

stage "main build"
"$root/scripts/build.sh" "$root/build-tests" Release \
    "${common_options[@]}" -DBRINDLE_TOOLS=ON -DBRINDLE_BENCH=ON -DBRINDLE_SANITIZE= -DBRINDLE_FUZZ=OFF

stage "main tests"
(cd "$root/build-tests" && ctest --output-on-failure --parallel "$jobs" --timeout 900)

stage "address and undefined-behaviour sanitizers"
sanitized_build build-asan "brindle_tests fuzz_state fuzz_preset_file" \
    -DBRINDLE_SANITIZE=address,undefined -DBRINDLE_FUZZ=ON

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$root/build-asan" && ctest --output-on-failure --parallel "$jobs" --timeout 900 -L dsp)

stage "fuzzing, ${fuzz_seconds} s per target"
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT

for target in state preset_file; do
    seeds="$root/tests/fuzz/corpus/$target"
    log="$corpus/$target.log"
    mkdir -p "$corpus/$target"
    cp "$seeds"/* "$corpus/$target/"
    # A unit that runs longer than 20 s counts as a hang and fails the run like a crash.
    if ! (cd "$corpus" && timeout $((fuzz_seconds * 4 + 120)) "$root/build-asan/tests/fuzz/fuzz_$target" \
            -max_total_time="$fuzz_seconds" -seed="$fuzz_seed" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
            "$corpus/$target" > "$log" 2>&1); then
        grep -v '^#[0-9]' "$log" | tail -n 120
        echo "fuzz_$target failed"
        exit 1
    fi
    tail -n 6 "$log"
done

stage "thread sanitizer"
sanitized_build build-tsan brindle_tests -DBRINDLE_SANITIZE=thread -DBRINDLE_FUZZ=OFF

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
(cd "$root/build-tsan" && ctest --output-on-failure --parallel "$jobs" --timeout 900 -R '^(Concurrency|State|PresetManager)\.')

stage "all tests passed"
