#!/usr/bin/env bash
# Configures and builds one build folder: build.sh <folder> <build type> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

folder="$1"
type="$2"
shift 2

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

cmake -S . -B "$folder" "${generator[@]}" -DCMAKE_BUILD_TYPE="$type" "$@"
cmake --build "$folder" --parallel "$(nproc)"
