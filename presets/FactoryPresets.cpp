/*
 * Builds the factory preset list as serialised parameter states. Each entry starts as a copy of
 * the parameter tree, takes its overrides by id, becomes XML and is appended to presets with its
 * name and category. Call order is list order, so inserting or moving a call shifts the positions
 * of other presets. A parameter that an entry does not name keeps the tree's value, so a changed
 * default also changes the presets that leave it out. Choices are stored as bare indices, so
 * reordering a choice list would give these numbers another meaning.
 */
#include "PresetManager.h"

#include "engine/ParameterIds.h"

// The 44 factory presets in the order the preset browser lists them. Each one is the
// default parameter tree with the overrides applied in list order; values are plain
// (a switch 0 or 1, a choice its index). An override may repeat a default: it is kept
// so that every preset says what it relies on.
void PresetManager::buildFactoryPresets()
{
    // With an empty override list the loop in addFactoryPreset does nothing, so this state is the
    // default tree itself.
    addFactoryPreset ("Init", "Default", {});
    // The one preset that overrides fftSize; the others carry the default size in their stored
    // state. The four presets of this category use the freezeMode indices 0, 3, 2 and 1, one each.
    addFactoryPreset ("Static Hold", "Freeze & Hold", {
        { paramIds::freezeActive, 1.0f },
        { paramIds::freezeMode, 0.0f },
        { paramIds::dryWet, 1.0f },
        { paramIds::fftSize, 1.0f }
    });
    addFactoryPreset ("Evolving Pad", "Freeze & Hold", {
        { paramIds::freezeActive, 1.0f },
        { paramIds::freezeMode, 3.0f },
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.7f },
        { paramIds::reverbDiffusion, 0.8f },
        { paramIds::dryWet, 1.0f }
    });
    // The blur and tilt switches are set along with their amounts, because an amount alone would
    // leave the switch at its default.
    addFactoryPreset ("Decay Drone", "Freeze & Hold", {
        { paramIds::freezeActive, 1.0f },
        { paramIds::freezeMode, 2.0f },
        { paramIds::blurEnable, 1.0f },
        { paramIds::blurDecay, 0.9f },
        { paramIds::tiltEnable, 1.0f },
        { paramIds::tiltAmount, -0.3f },
        { paramIds::dryWet, 1.0f }
    });
    addFactoryPreset ("Accumulate Wash", "Freeze & Hold", {
        { paramIds::freezeActive, 1.0f },
        { paramIds::freezeMode, 1.0f },
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.6f },
        { paramIds::reverbDiffusion, 0.9f },
        { paramIds::dryWet, 0.8f }
    });
    // 12 semitones double a frequency (2 to the power 12/12), so 440 Hz goes to 880 Hz; a dryWet
    // of 0.5 keeps the original beside it.
    addFactoryPreset ("Shimmer Up", "Pitch Effects", {
        { paramIds::shiftEnable, 1.0f },
        { paramIds::shiftSemitones, 12.0f },
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.7f },
        { paramIds::reverbDiffusion, 0.6f },
        { paramIds::dryWet, 0.5f }
    });
    // -12 semitones halve a frequency, so a 30 Hz partial lands at 15 Hz. This is the kind of
    // downward move that SubsonicFilter describes.
    addFactoryPreset ("Sub Bass", "Pitch Effects", {
        { paramIds::shiftEnable, 1.0f },
        { paramIds::shiftSemitones, -12.0f },
        { paramIds::tiltEnable, 1.0f },
        { paramIds::tiltAmount, -0.6f },
        { paramIds::dryWet, 0.6f }
    });
    // 0.1 semitone is 10 cents, a ratio of about 1.0058: 440 Hz becomes about 442.5 Hz, which
    // beats slowly against the dry share. At a dryWet of 1 there would be no dry tone to beat
    // against.
    addFactoryPreset ("Detune Chorus", "Pitch Effects", {
        { paramIds::shiftEnable, 1.0f },
        { paramIds::shiftSemitones, 0.1f },
        { paramIds::blurEnable, 1.0f },
        { paramIds::blurDecay, 0.3f },
        { paramIds::dryWet, 0.5f }
    });
    // 7 semitones are a ratio of about 1.498, close to 3:2. The harmony needs the dry signal as
    // its lower note, so dryWet stays well below 1.
    addFactoryPreset ("Fifth Harmony", "Pitch Effects", {
        { paramIds::shiftEnable, 1.0f },
        { paramIds::shiftSemitones, 7.0f },
        { paramIds::dryWet, 0.4f }
    });
    // The seed is written out, so this preset does not depend on the default seed; "Extreme Shift"
    // below leaves it at the default.
    addFactoryPreset ("Full Scramble", "Glitch & Destroy", {
        { paramIds::scrambleEnable, 1.0f },
        { paramIds::scrambleAmount, 1.0f },
        { paramIds::scrambleSeed, 42.0f },
        { paramIds::dryWet, 1.0f }
    });
    addFactoryPreset ("Gate Skeleton", "Glitch & Destroy", {
        { paramIds::gateEnable, 1.0f },
        { paramIds::gateThreshold, -25.0f },
        { paramIds::dryWet, 1.0f }
    });
    // 19 semitones are an octave plus a fifth, a ratio of about 2.997, so 200 Hz goes to about 599
    // Hz.
    addFactoryPreset ("Extreme Shift", "Glitch & Destroy", {
        { paramIds::shiftEnable, 1.0f },
        { paramIds::shiftSemitones, 19.0f },
        { paramIds::scrambleEnable, 1.0f },
        { paramIds::scrambleAmount, 0.4f },
        { paramIds::dryWet, 0.8f }
    });
    // -5 semitones are a ratio of about 0.749, so 100 Hz goes to about 75 Hz.
    addFactoryPreset ("Robot Voice", "Glitch & Destroy", {
        { paramIds::shiftEnable, 1.0f },
        { paramIds::shiftSemitones, -5.0f },
        { paramIds::gateEnable, 1.0f },
        { paramIds::gateThreshold, -30.0f },
        { paramIds::compressEnable, 1.0f },
        { paramIds::compressThreshold, -15.0f },
        { paramIds::compressRatio, 10.0f },
        { paramIds::dryWet, 1.0f }
    });
    addFactoryPreset ("Gentle Tilt", "Subtle & Mix", {
        { paramIds::tiltEnable, 1.0f },
        { paramIds::tiltAmount, 0.3f },
        { paramIds::dryWet, 1.0f }
    });
    addFactoryPreset ("Soft Blur", "Subtle & Mix", {
        { paramIds::blurEnable, 1.0f },
        { paramIds::blurDecay, 0.6f },
        { paramIds::dryWet, 0.7f }
    });
    // Thresholds are negative and ratios are above 1 in the three presets that switch the
    // compressor on; here the ratio of 3 is the lowest of them and the threshold of -25 the lowest
    // too.
    addFactoryPreset ("Light Compress", "Subtle & Mix", {
        { paramIds::compressEnable, 1.0f },
        { paramIds::compressThreshold, -25.0f },
        { paramIds::compressRatio, 3.0f },
        { paramIds::dryWet, 1.0f }
    });
    addFactoryPreset ("Warm Shelf", "Subtle & Mix", {
        { paramIds::tiltEnable, 1.0f },
        { paramIds::tiltAmount, -0.4f },
        { paramIds::blurEnable, 1.0f },
        { paramIds::blurDecay, 0.2f },
        { paramIds::dryWet, 0.8f }
    });
    // In the tempoDivisions table index 4 is one beat per cycle, 0.5 s at 120 bpm. Slot 0 of the
    // three modulation arrays belongs together: source, destination and amount have to be set as a
    // set. dryWet is left to its default here and in the next two presets.
    addFactoryPreset ("LFO Gate Pulse", "Rhythmic", {
        { paramIds::gateEnable, 1.0f },
        { paramIds::gateThreshold, -30.0f },
        { paramIds::lfo1Shape, 3.0f },
        { paramIds::lfo1Sync, 1.0f },
        { paramIds::lfo1SyncDiv, 4.0f },
        { paramIds::modSrc[0], 1.0f },
        { paramIds::modDst[0], 2.0f },
        { paramIds::modAmt[0], 0.6f }
    });
    // Division index 3 is two beats per cycle, 1 s at 120 bpm, half the speed of the preset above.
    addFactoryPreset ("Tremolo Blur", "Rhythmic", {
        { paramIds::blurEnable, 1.0f },
        { paramIds::blurDecay, 0.7f },
        { paramIds::lfo1Shape, 0.0f },
        { paramIds::lfo1Sync, 1.0f },
        { paramIds::lfo1SyncDiv, 3.0f },
        { paramIds::modSrc[0], 1.0f },
        { paramIds::modDst[0], 4.0f },
        { paramIds::modAmt[0], 0.5f }
    });
    // The base shift is 0, so the movement comes from modulation slot 0. This one sets lfo1Rate
    // and leaves lfo1Sync to its default, where the two presets above set the sync switch and a
    // division.
    addFactoryPreset ("Wobble Shift", "Rhythmic", {
        { paramIds::shiftEnable, 1.0f },
        { paramIds::shiftSemitones, 0.0f },
        { paramIds::lfo1Shape, 0.0f },
        { paramIds::lfo1Rate, 3.0f },
        { paramIds::modSrc[0], 1.0f },
        { paramIds::modDst[0], 1.0f },
        { paramIds::modAmt[0], 0.15f }
    });
    // A delayCurve of 0 is written out for contrast with "Frequency Scatter", which uses 0.8. The
    // feedback of 0.5 is the highest among the delay presets.
    addFactoryPreset ("Spectral Echo", "Space & Time", {
        { paramIds::delayEnable, 1.0f },
        { paramIds::delayTime, 0.3f },
        { paramIds::delayCurve, 0.0f },
        { paramIds::delayFeedback, 0.5f },
        { paramIds::dryWet, 0.7f }
    });
    addFactoryPreset ("Frequency Scatter", "Space & Time", {
        { paramIds::delayEnable, 1.0f },
        { paramIds::delayTime, 0.5f },
        { paramIds::delayCurve, 0.8f },
        { paramIds::delayFeedback, 0.3f },
        { paramIds::dryWet, 0.8f }
    });
    addFactoryPreset ("Spectral Hall", "Space & Time", {
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.85f },
        { paramIds::reverbDiffusion, 0.7f },
        { paramIds::dryWet, 0.6f }
    });
    // The highest reverbDecay in the list, still kept below 1.
    addFactoryPreset ("Infinite Verb", "Space & Time", {
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.98f },
        { paramIds::reverbDiffusion, 0.95f },
        { paramIds::tiltEnable, 1.0f },
        { paramIds::tiltAmount, -0.2f },
        { paramIds::dryWet, 0.5f }
    });
    // The looper switch is stored as 0, so the preset sets a looper speed without turning the
    // looper on.
    addFactoryPreset ("Time Stretch", "Space & Time", {
        { paramIds::looperActive, 0.0f },
        { paramIds::looperSpeed, 0.5f },
        { paramIds::blurEnable, 1.0f },
        { paramIds::blurDecay, 0.4f },
        { paramIds::dryWet, 1.0f }
    });
    // This preset and the next two are variations of one set of overrides: "Mono Crush" changes
    // just the width, from 0.85 to 0, and "Bin Scatter Wide" just the mode, from 0 to 1.
    addFactoryPreset ("Wide Open", "Stereo", {
        { paramIds::stereoEnable, 1.0f },
        { paramIds::stereoMode, 0.0f },
        { paramIds::stereoWidth, 0.85f },
        { paramIds::dryWet, 1.0f }
    });
    // The stereo switch has to be on here as well, since a width of 0 is an effect in its own
    // right and not the off position.
    addFactoryPreset ("Mono Crush", "Stereo", {
        { paramIds::stereoEnable, 1.0f },
        { paramIds::stereoMode, 0.0f },
        { paramIds::stereoWidth, 0.0f },
        { paramIds::dryWet, 1.0f }
    });
    addFactoryPreset ("Bin Scatter Wide", "Stereo", {
        { paramIds::stereoEnable, 1.0f },
        { paramIds::stereoMode, 1.0f },
        { paramIds::stereoWidth, 0.85f },
        { paramIds::dryWet, 1.0f }
    });
    // The same octave shift as "Shimmer Up", with slightly more reverb and the stereo stage added.
    addFactoryPreset ("Shimmer Wide", "Stereo", {
        { paramIds::shiftEnable, 1.0f },
        { paramIds::shiftSemitones, 12.0f },
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.75f },
        { paramIds::reverbDiffusion, 0.7f },
        { paramIds::stereoEnable, 1.0f },
        { paramIds::stereoMode, 0.0f },
        { paramIds::stereoWidth, 0.9f },
        { paramIds::dryWet, 0.5f }
    });
    addFactoryPreset ("Frozen Stereo Pad", "Stereo", {
        { paramIds::freezeActive, 1.0f },
        { paramIds::freezeMode, 3.0f },
        { paramIds::blurEnable, 1.0f },
        { paramIds::blurDecay, 0.7f },
        { paramIds::stereoEnable, 1.0f },
        { paramIds::stereoMode, 1.0f },
        { paramIds::stereoWidth, 0.8f },
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.6f },
        { paramIds::reverbDiffusion, 0.8f },
        { paramIds::dryWet, 1.0f }
    });
    addFactoryPreset ("Stereo Delay Space", "Stereo", {
        { paramIds::delayEnable, 1.0f },
        { paramIds::delayTime, 0.4f },
        { paramIds::delayCurve, 0.5f },
        { paramIds::delayFeedback, 0.4f },
        { paramIds::stereoEnable, 1.0f },
        { paramIds::stereoMode, 0.0f },
        { paramIds::stereoWidth, 0.8f },
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.5f },
        { paramIds::reverbDiffusion, 0.6f },
        { paramIds::dryWet, 0.7f }
    });
    // The octave comes from the harmonizer here, not from the shift as in the shimmer presets, so
    // it has a level of its own in harmonizerMix besides the overall dryWet.
    addFactoryPreset ("Octave Shimmer", "Harmonizer", {
        { paramIds::harmonizerEnable, 1.0f },
        { paramIds::harmonizerInterval, 12.0f },
        { paramIds::harmonizerMix, 0.4f },
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.8f },
        { paramIds::reverbDiffusion, 0.7f },
        { paramIds::dryWet, 0.6f }
    });
    addFactoryPreset ("Power Fifth", "Harmonizer", {
        { paramIds::harmonizerEnable, 1.0f },
        { paramIds::harmonizerInterval, 7.0f },
        { paramIds::harmonizerMix, 0.6f },
        { paramIds::dryWet, 0.8f }
    });
    addFactoryPreset ("Sub Octave Layer", "Harmonizer", {
        { paramIds::harmonizerEnable, 1.0f },
        { paramIds::harmonizerInterval, -12.0f },
        { paramIds::harmonizerMix, 0.5f },
        { paramIds::tiltEnable, 1.0f },
        { paramIds::tiltAmount, -0.3f },
        { paramIds::dryWet, 0.7f }
    });
    // Two pitch stages share the chord: 4 semitones (a ratio of about 1.26) is a major third and 7
    // (about 1.498) a fifth. Half of the mix stays dry and supplies the root.
    addFactoryPreset ("Major Chord Stack", "Harmonizer", {
        { paramIds::harmonizerEnable, 1.0f },
        { paramIds::harmonizerInterval, 4.0f },
        { paramIds::harmonizerMix, 0.35f },
        { paramIds::shiftEnable, 1.0f },
        { paramIds::shiftSemitones, 7.0f },
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.6f },
        { paramIds::reverbDiffusion, 0.5f },
        { paramIds::dryWet, 0.5f }
    });
    addFactoryPreset ("Bell Tone", "Ring Mod", {
        { paramIds::ringModEnable, 1.0f },
        { paramIds::ringModFreq, 440.0f },
        { paramIds::dryWet, 0.7f }
    });
    addFactoryPreset ("Low Growl", "Ring Mod", {
        { paramIds::ringModEnable, 1.0f },
        { paramIds::ringModFreq, 60.0f },
        { paramIds::compressEnable, 1.0f },
        { paramIds::compressThreshold, -20.0f },
        { paramIds::compressRatio, 4.0f },
        { paramIds::dryWet, 0.8f }
    });
    // Destination index 16 is also used by "Seq Ring Pulse", the other preset that modulates with
    // the ring modulator on, so the two have to be changed together if the destinations are
    // renumbered.
    addFactoryPreset ("Metallic Swirl", "Ring Mod", {
        { paramIds::ringModEnable, 1.0f },
        { paramIds::ringModFreq, 800.0f },
        { paramIds::lfo1Shape, 0.0f },
        { paramIds::lfo1Rate, 0.5f },
        { paramIds::modSrc[0], 1.0f },
        { paramIds::modDst[0], 16.0f },
        { paramIds::modAmt[0], 0.3f },
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.5f },
        { paramIds::reverbDiffusion, 0.6f },
        { paramIds::dryWet, 0.6f }
    });
    addFactoryPreset ("Chipmunk", "Formant", {
        { paramIds::formantEnable, 1.0f },
        { paramIds::formantShift, 6.0f },
        { paramIds::dryWet, 1.0f }
    });
    addFactoryPreset ("Deep Voice", "Formant", {
        { paramIds::formantEnable, 1.0f },
        { paramIds::formantShift, -5.0f },
        { paramIds::dryWet, 1.0f }
    });
    // The base formant shift is 0, so the movement comes from modulation slot 0.
    addFactoryPreset ("Vocal Morpher", "Formant", {
        { paramIds::formantEnable, 1.0f },
        { paramIds::formantShift, 0.0f },
        { paramIds::lfo1Shape, 0.0f },
        { paramIds::lfo1Rate, 0.3f },
        { paramIds::modSrc[0], 1.0f },
        { paramIds::modDst[0], 17.0f },
        { paramIds::modAmt[0], 0.4f },
        { paramIds::dryWet, 1.0f }
    });
    // Division index 5 is half a beat per step, so these eight steps span 4 beats, or 2 s at 120
    // bpm. StepSequencer outputs 2 * step - 1: 1 gives 1, 0.8 gives 0.6, 0.3 gives -0.4 and 0
    // gives -1. A step of 0 is therefore the negative extreme and not a neutral value. Steps past
    // the eighth keep their defaults.
    addFactoryPreset ("Seq Gate Chop", "Sequencer", {
        { paramIds::gateEnable, 1.0f },
        { paramIds::gateThreshold, -25.0f },
        { paramIds::seqStep[0], 1.0f },
        { paramIds::seqStep[1], 0.0f },
        { paramIds::seqStep[2], 0.8f },
        { paramIds::seqStep[3], 0.0f },
        { paramIds::seqStep[4], 1.0f },
        { paramIds::seqStep[5], 0.3f },
        { paramIds::seqStep[6], 0.7f },
        { paramIds::seqStep[7], 0.0f },
        { paramIds::seqDiv, 5.0f },
        { paramIds::modSrc[0], 8.0f },
        { paramIds::modDst[0], 2.0f },
        { paramIds::modAmt[0], 0.7f },
        { paramIds::dryWet, 1.0f }
    });
    // A step of 0.5 is the centre and gives output 0, so the melody moves around the unshifted
    // pitch: the steps come out as 0, 0.5, 0.2, 0.7, 0, 0.3, 0.4 and -0.2. Division index 4 makes
    // each step one beat, so eight steps last 8 beats.
    addFactoryPreset ("Seq Pitch Melody", "Sequencer", {
        { paramIds::shiftEnable, 1.0f },
        { paramIds::shiftSemitones, 0.0f },
        { paramIds::seqStep[0], 0.5f },
        { paramIds::seqStep[1], 0.75f },
        { paramIds::seqStep[2], 0.6f },
        { paramIds::seqStep[3], 0.85f },
        { paramIds::seqStep[4], 0.5f },
        { paramIds::seqStep[5], 0.65f },
        { paramIds::seqStep[6], 0.7f },
        { paramIds::seqStep[7], 0.4f },
        { paramIds::seqDiv, 4.0f },
        { paramIds::modSrc[0], 8.0f },
        { paramIds::modDst[0], 1.0f },
        { paramIds::modAmt[0], 0.25f },
        { paramIds::reverbEnable, 1.0f },
        { paramIds::reverbDecay, 0.5f },
        { paramIds::reverbDiffusion, 0.4f },
        { paramIds::dryWet, 0.7f }
    });
    // Every second step is 0, an output of -1, between the outputs 1, 0, 0.6 and -0.4.
    addFactoryPreset ("Seq Ring Pulse", "Sequencer", {
        { paramIds::ringModEnable, 1.0f },
        { paramIds::ringModFreq, 300.0f },
        { paramIds::seqStep[0], 1.0f },
        { paramIds::seqStep[1], 0.0f },
        { paramIds::seqStep[2], 0.5f },
        { paramIds::seqStep[3], 0.0f },
        { paramIds::seqStep[4], 0.8f },
        { paramIds::seqStep[5], 0.0f },
        { paramIds::seqStep[6], 0.3f },
        { paramIds::seqStep[7], 0.0f },
        { paramIds::seqDiv, 5.0f },
        { paramIds::modSrc[0], 8.0f },
        { paramIds::modDst[0], 16.0f },
        { paramIds::modAmt[0], 0.5f },
        { paramIds::dryWet, 0.8f }
    });
}

// Works on a copy of the state, so building presets leaves the live parameters alone. Overrides
// are applied in order, and if an id occurs twice the later value wins. Values are stored as
// given, with no clamping to a range, so the lists above have to stay within the parameters'
// limits.
void PresetManager::addFactoryPreset (const juce::String& name, const juce::String& category,
                                      std::initializer_list<PresetParamOverride> overrides)
{
    // Called from the constructor, before anything has touched a parameter: the copy holds every default.
    auto tree = apvts.copyState();

    for (const auto& entry : overrides)
    {
        // The tree keeps a child per parameter with an "id" and a "value" property. A ValueTree is
        // a handle to shared data, so setting a property on child changes tree as well.
        auto child = tree.getChildWithProperty ("id", entry.paramId);

        // An id missing from the parameter layout stops a debug build here; a release build skips
        // that override and keeps the rest of the preset.
        jassert (child.isValid());

        // The null argument means that no undo manager records the change.
        if (child.isValid())
            child.setProperty ("value", static_cast<double> (entry.value), nullptr);
    }

    // release gives up the pointer's ownership and hands the element to ownedStates, while the
    // preset entry keeps what add returns. The entry therefore relies on ownedStates keeping the
    // element for as long as the preset is in use. If no XML is created, the preset is left out of
    // the list.
    if (auto xml = tree.createXml())
        presets.push_back ({ name, category, ownedStates.add (xml.release()), {} });
}
