#!/usr/bin/env bash
# Builds everything with assertion logging on and runs every test (unit, sound,
# end-to-end through the offline host and through Ardour).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build-tests" Release -DBRINDLE_LOG_ASSERTIONS=ON

cd "$root/build-tests"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
