#!/usr/bin/env bash
# Builds Brindle, installs the plug-in into ~/.vst3 and renders a short demo through
# the installed module with the offline host, set as the factory preset "Shimmer Up"
# (an octave up into a spectral reverb, half dry): writes brindle-demo.wav (and the dry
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
"$host" info "$HOME/.vst3/Brindle.vst3" | sed -n 1,3p

# A factory preset is the default setting plus its overrides; the host sets the overrides of
# "Shimmer Up" through the parameters, as automation would.
# Keep these in step with "Shimmer Up" in presets/FactoryPresets.cpp.
shimmer_up=(
    --param "Shift Enable=1" --param "Shift (semitones)=12"
    --param "Reverb Enable=1" --param "Reverb Decay=0.7" --param "Reverb Diffusion=0.6"
    --param "Dry/Wet=0.5"
)

"$host" render "$HOME/.vst3/Brindle.vst3" --signal demo --seconds 6 --rate 48000 --block 512 \
    --param "Dry/Wet=0" --out "$out/brindle-demo-dry.wav"
"$host" render "$HOME/.vst3/Brindle.vst3" --signal demo --seconds 6 --rate 48000 --block 512 \
    "${shimmer_up[@]}" --out "$out/brindle-demo.wav"
