#!/usr/bin/env bash
# Builds Brindle, installs the plug-in into ~/.vst3 and renders a short demo through
# the installed module with the offline host: writes brindle-demo.wav (and the dry
# demo signal, brindle-demo-dry.wav) in the current folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" Release -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=OFF

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Brindle.vst3"
cp -r "$root/build/Brindle_artefacts/Release/VST3/Brindle.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Brindle.vst3"

host="$root/build/tools/brindle_host_artefacts/Release/brindle_host"
"$host" info "$HOME/.vst3/Brindle.vst3" | head -n 3

# The demo phrase through the plug-in's factory-default setting, and the dry phrase for comparison.
"$host" render "$HOME/.vst3/Brindle.vst3" --signal demo --seconds 6 --rate 48000 --block 512 \
    --param "Dry/Wet=0" --out "$out/brindle-demo-dry.wav"
"$host" render "$HOME/.vst3/Brindle.vst3" --signal demo --seconds 6 --rate 48000 --block 512 \
    --out "$out/brindle-demo.wav"
