#!/usr/bin/env bash
# Our code's folders are layers, and a folder includes only from the layers below it:
#   effects/    nothing of ours
#   engine/     effects/
#   presets/    engine/ and effects/
#   processor/ and editor/ sit on top (and include each other's headers: the processor
#   creates the editor).
#   layering_test.sh [checkout]    prints each include that reaches up; exits 1 if any does
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"

declare -A allowed=(
    [effects]=""
    [engine]="effects"
    [presets]="engine effects"
)

violations=0

for folder in effects engine presets; do
    while IFS= read -r line; do
        included="$(sed -E 's/.*#include *"([a-z]+)\/.*/\1/' <<< "${line#*:}")"

        if [ "$included" != "$folder" ] && [[ " ${allowed[$folder]} " != *" $included "* ]]; then
            echo "$folder/ reaches up to $included/: $line"
            violations=$((violations + 1))
        fi
    done < <(cd "$root" && grep -HnE '^ *# *include *"[a-z]+/' "$folder"/*.h "$folder"/*.cpp)
done

if [ "$violations" -gt 0 ]; then
    echo "FAIL: $violations includes reach a layer above"
    exit 1
fi

echo "PASS"
