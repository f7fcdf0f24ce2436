#!/usr/bin/env bash
# Configures and builds one build folder:
#   build.sh <folder> <build type> [cmake options...]
# BRINDLE_TARGETS (space-separated) builds only those targets instead of everything;
# BRINDLE_JOBS sets the number of parallel compiles (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

folder="$1"
type="$2"
shift 2

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

cmake -S . -B "$folder" "${generator[@]}" -DCMAKE_BUILD_TYPE="$type" "$@"

if [ -n "${BRINDLE_TARGETS:-}" ]; then
    # shellcheck disable=SC2086
    cmake --build "$folder" --parallel "${BRINDLE_JOBS:-$(nproc)}" --target ${BRINDLE_TARGETS}
else
    cmake --build "$folder" --parallel "${BRINDLE_JOBS:-$(nproc)}"
fi
