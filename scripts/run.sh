#!/usr/bin/env bash
# Builds Brindle, installs the plug-in into ~/.vst3 and renders a short demo through
# the installed module with the offline host, set as the factory preset "Shimmer Up"
# (an octave up into a spectral reverb, half dry): writes brindle-demo.wav (and the dry
# demo signal, brindle-demo-dry.wav) in the current folder.
# It installs the packages that building and running need when one is missing (the only
# step that needs root; scripts/install-deps.sh run). Run through sudo, it does the rest as
# the user who called sudo, so the plug-in lands in their ~/.vst3, where their DAW looks.
# The build, in build-release/, is always the plug-in as released, whatever an earlier
# configure left there: optimised, no assertion logging, no update server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(pwd)"
build="$root/build-release"
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"

"$root/scripts/install-deps.sh" run
continue_as_invoking_user "$root" "$out" "$build"

"$root/scripts/build.sh" "$build" Release \
    -DBRINDLE_UPDATE_URL= \
    -DBRINDLE_TOOLS=ON -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=OFF -DBRINDLE_FUZZ=OFF \
    -DBRINDLE_SANITIZE= -DBRINDLE_LOG_ASSERTIONS=OFF -DBRINDLE_JUCE_FFT=OFF \
    -DBRINDLE_LTO=OFF -DBRINDLE_WERROR=OFF

vst3="$invoking_home/.vst3"
mkdir -p "$vst3"
rm -rf "$vst3/Brindle.vst3"
cp -r "$build/Brindle_artefacts/Release/VST3/Brindle.vst3" "$vst3/"

if [ -n "$invoking_owner" ]; then
    chown "$invoking_owner:" "$vst3"
    chown -R "$invoking_owner:" "$vst3/Brindle.vst3"
fi

echo "Installed $vst3/Brindle.vst3"

# The offline host needs no display.
host() { DISPLAY="$brindle_no_display" "$build/tools/brindle_host_artefacts/Release/brindle_host" "$@"; }
host info "$vst3/Brindle.vst3" | sed -n 1,3p

# A factory preset is the default setting plus its overrides; the host sets the overrides of
# "Shimmer Up" through the parameters, as a project's automation would.
# Keep these in step with "Shimmer Up" in presets/FactoryPresets.cpp.
shimmer_up=(
    --param "Shift Enable=1" --param "Shift (semitones)=12"
    --param "Reverb Enable=1" --param "Reverb Decay=0.7" --param "Reverb Diffusion=0.6"
    --param "Dry/Wet=0.5"
)

host render "$vst3/Brindle.vst3" --signal demo --seconds 6 --rate 48000 --block 512 \
    --param "Dry/Wet=0" --out "$out/brindle-demo-dry.wav"
host render "$vst3/Brindle.vst3" --signal demo --seconds 6 --rate 48000 --block 512 \
    "${shimmer_up[@]}" --out "$out/brindle-demo.wav"

if [ -n "$invoking_owner" ]; then
    chown "$invoking_owner:" "$out/brindle-demo-dry.wav" "$out/brindle-demo.wav"
fi
