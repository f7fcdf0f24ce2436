/*
 * Turns the current parameter values into effect settings for one block of numSamples samples.
 * updateModulation() first loads the LFO and step sequencer settings, aligns them to the host
 * position while it plays and advances them; their outputs, the envelope and the macros then fill
 * one array of sources. The routes add source times amount to a sum per destination, and the
 * modulated() lambda adds that sum to a parameter's base value as the effects are set. This order
 * has to stay: settings before ticks, ticks before sources, sources before effects. The atomics
 * use relaxed order, so a reader may not conclude from one new value that the others have arrived.
 */
#include "OrvaneProcessor.h"

#include "engine/ParameterIds.h"

#include "effects/EffectHelpers.h"

#include <cmath>

namespace
{
// Indexed by the position in the layout's "Seq Steps" choices, so index 1 means 8 steps. The two
// lists have to change together.
constexpr int stepCounts[] { 4, 8, 16, 32 };
// The note that leaves the pitch alone: note 72 asks for +12 semitones and note 48 for -12.
constexpr int midiShiftCentreNote = 60;

using effectHelpers::fractionalPart;

/** Stores a setting that a cached table depends on; only a new value marks the table for a rebuild. */
void storeIfChanged (float& setting, float value, bool& dirty) noexcept
{
    // Exact inequality, so even the smallest modulation step counts. The flag is raised here and
    // not lowered, so an unchanged value leaves an earlier request for a rebuild standing.
    if (value != setting)
    {
        setting = value;
        dirty = true;
    }
}

// Rate, sync and division are stored ahead of updateIncrement(), so that it finds this block's
// values and not those of the block before.
void applyLfoSettings (ModLfo& lfo, const std::atomic<float>* rate, const std::atomic<float>* shape, const std::atomic<float>* sync,
                       const std::atomic<float>* division, const std::atomic<float>* phaseDegrees,
                       const std::atomic<float>* unipolar, const std::atomic<float>* songLock) noexcept
{
    lfo.rateHz = valueOf (rate);
    lfo.shape = indexOf (shape);
    lfo.syncEnabled = isOn (sync);
    lfo.divisionIndex = indexOf (division);
    lfo.updateIncrement();
    // Degrees become a fraction of a cycle: 90 gives 0.25, and 360, the top of the parameter's
    // range, wraps to 0, the same point of the cycle.
    lfo.phaseOffset = fractionalPart (valueOf (phaseDegrees) / 360.0f);
    lfo.unipolar = isOn (unipolar);
    lfo.songLock = isOn (songLock);
}
} // namespace

void OrvaneProcessor::updateModulation (int numSamples) noexcept
{
    applyLfoSettings (lfo1, params.lfo1Rate, params.lfo1Shape, params.lfo1Sync, params.lfo1SyncDiv, params.lfo1Phase, params.lfo1Uni, params.lfo1Song);
    applyLfoSettings (lfo2, params.lfo2Rate, params.lfo2Shape, params.lfo2Sync, params.lfo2SyncDiv, params.lfo2Phase, params.lfo2Uni, params.lfo2Song);

    for (size_t step = 0; step < sequencer.steps.size(); ++step)
        sequencer.steps[step] = valueOf (params.seqStep[step]);

    // The index is limited to the table's four entries before the lookup, so no parameter value
    // can read past its end.
    sequencer.numSteps.store (stepCounts[juce::jlimit (0, 3, indexOf (params.seqSteps))], std::memory_order_relaxed);
    sequencer.divisionIndex = indexOf (params.seqDiv);
    sequencer.updateStepLength();

    // The song position has to be handed over before the ticks below, so that this block's values
    // can follow it. While the host is stopped the generators simply run on.
    if (isPlaying)
    {
        lfo1.lockToSongPosition (hostPpq);
        lfo2.lockToSongPosition (hostPpq);
        sequencer.lockToSongPosition (hostPpq);
    }

    // One tick covers the whole block, so a source has one value per block and not one per sample.
    const auto lfo1Value = lfo1.tick (numSamples);
    const auto lfo2Value = lfo2.tick (numSamples);
    sequencer.advance (numSamples);

    // Offset plus phase can pass 1, so the sum is wrapped again: 0.75 and 0.5 show as 0.25.
    lfo1DisplayPhase.store (fractionalPart (lfo1.phaseOffset + lfo1.phase), std::memory_order_relaxed);
    lfo2DisplayPhase.store (fractionalPart (lfo2.phaseOffset + lfo2.phase), std::memory_order_relaxed);

    // Starts at zero, so an entry that is not filled below contributes nothing.
    std::array<float, numModSources> sources {};
    sources[modSourceLfo1] = lfo1Value;
    sources[modSourceLfo2] = lfo2Value;
    sources[modSourceEnvelope] = envelope.sourceValue();

    // A macro's 0 to 1 is stretched to -1 to 1, so its middle position is the neutral one: 0.5
    // gives 0 and 0.75 gives 0.5.
    for (int index = 0; index < paramIds::numMacros; ++index)
        sources[(size_t) (modSourceMacro1 + index)] = 2.0f * valueOf (params.macro[(size_t) index]) - 1.0f;

    sources[modSourceStepSeq] = sequencer.output;

    for (size_t source = 0; source < sources.size(); ++source)
        modSourceValues[source].store (sources[source], std::memory_order_relaxed);

    for (size_t route = 0; route < params.modSrc.size(); ++route)
    {
        // The choice index is used directly as the source or destination number, so the order of
        // the layout's lists has to match the modSource and modDest constants.
        modSlots[route].source.store (indexOf (params.modSrc[route]), std::memory_order_relaxed);
        modSlots[route].destination.store (indexOf (params.modDst[route]), std::memory_order_relaxed);
        modSlots[route].amount.store (valueOf (params.modAmt[route]), std::memory_order_relaxed);
    }

    // Routes to the same destination add up: amounts of 0.5 and 0.25 with both sources at 1 give
    // 0.75.
    std::array<float, numModDestinations> modulation {};

    for (const auto& slot : modSlots)
    {
        const auto source = slot.source.load (std::memory_order_relaxed);
        const auto destination = slot.destination.load (std::memory_order_relaxed);

        // Leaves out routes set to "None" and keeps both indices inside their arrays.
        if (source > modSourceNone && source < numModSources && destination > modDestNone && destination < numModDestinations)
            modulation[(size_t) destination] += sources[(size_t) source] * slot.amount.load (std::memory_order_relaxed);
    }

    // base + m x span, clamped to the destination's range. A value that is not finite
    // (a source gone wrong) falls back to the base: it never reaches an effect.
    const auto modulated = [&modulation] (int destination, float base) noexcept
    {
        const auto& info = getModDestinationInfo (destination);
        // With a span of 1 and a range of 0 to 1, base 0.5 and modulation 0.3 give 0.8, while base
        // 0.9 reaches 1.2 and is held at 1.
        auto value = base + modulation[(size_t) destination] * info.span;

        // The test has to come before jlimit, which passes NaN through because its comparisons
        // fail. If the base is not finite either, the low end of the range is used.
        if (! std::isfinite (value))
            value = std::isfinite (base) ? base : info.low;

        return juce::jlimit (info.low, info.high, value);
    };

    // The frame engine applies it to this block's audio, when that leaves it a frame later.
    chain.dryWet = modulated (modDestDryWet, valueOf (params.dryWet));

    // Switch and MIDI note work as an "or": letting go of one keeps the freeze while the other
    // holds.
    spectralFreeze.active = isOn (params.freezeActive) || midiFreezeHeld;
    spectralFreeze.mode = indexOf (params.freezeMode);
    spectralFreeze.bypassed = false;

    const auto morphOn = isOn (params.morphEnable);
    spectralMorph.setEnabled (morphOn);
    spectralMorph.amount = modulated (modDestMorph, valueOf (params.morphAmount));
    spectralMorph.bypassed = ! morphOn;

    // A note number of 0 or more replaces the shift parameter, and a negative one means that no
    // note applies. Modulation and the range limit act on either base.
    const auto shiftBase = midiShiftNote >= 0 ? static_cast<float> (midiShiftNote - midiShiftCentreNote)
                                              : valueOf (params.shiftSemitones);
    spectralShift.semitones = modulated (modDestShift, shiftBase);
    spectralShift.bypassed = ! isOn (params.shiftEnable);

    spectralBlur.setDecay (modulated (modDestBlur, valueOf (params.blurDecay)));
    spectralBlur.bypassed = ! isOn (params.blurEnable);

    binScramble.amount = modulated (modDestScramble, valueOf (params.scrambleAmount));
    // A negative index would wrap to a huge unsigned number, so it is raised to 0 before the cast.
    binScramble.setSeed (static_cast<uint32_t> (std::max (0, indexOf (params.scrambleSeed))));
    binScramble.bypassed = ! isOn (params.scrambleEnable);

    spectralHarmonizer.interval = modulated (modDestHarmInterval, valueOf (params.harmonizerInterval));
    spectralHarmonizer.mix = modulated (modDestHarmMix, valueOf (params.harmonizerMix));
    spectralHarmonizer.bypassed = ! isOn (params.harmonizerEnable);

    ringModulator.frequency = modulated (modDestRingModFreq, valueOf (params.ringModFreq));
    ringModulator.setEnabled (isOn (params.ringModEnable));

    spectralGate.thresholdDb = modulated (modDestGateThreshold, valueOf (params.gateThreshold));
    spectralGate.bypassed = ! isOn (params.gateEnable);

    spectralCompress.setCurve (modulated (modDestCompThreshold, valueOf (params.compressThreshold)),
                               modulated (modDestCompRatio, valueOf (params.compressRatio)));
    spectralCompress.bypassed = ! isOn (params.compressEnable);

    storeIfChanged (spectralTilt.tilt, modulated (modDestTilt, valueOf (params.tiltAmount)), spectralTilt.dirty);
    spectralTilt.bypassed = ! isOn (params.tiltEnable);

    formantShift.semitones = modulated (modDestFormant, valueOf (params.formantShift));
    formantShift.bypassed = ! isOn (params.formantEnable);

    // Both cut-offs share one flag: a change to either is enough, and an unchanged second value
    // does not take back what the first has set.
    storeIfChanged (spectralFilter.lowCut, modulated (modDestFilterLow, valueOf (params.filterLowCut)), spectralFilter.dirty);
    storeIfChanged (spectralFilter.highCut, modulated (modDestFilterHigh, valueOf (params.filterHighCut)), spectralFilter.dirty);
    spectralFilter.bypassed = ! isOn (params.filterEnable);

    spectralDelay.time = modulated (modDestDelayTime, valueOf (params.delayTime));
    spectralDelay.curve = modulated (modDestDelayCurve, valueOf (params.delayCurve));
    spectralDelay.feedback = modulated (modDestDelayFeedback, valueOf (params.delayFeedback));
    spectralDelay.syncEnabled = isOn (params.delaySync);
    spectralDelay.syncDivision = indexOf (params.delaySyncDiv);
    spectralDelay.mix = juce::jlimit (0.0f, 1.0f, modulated (modDestDelayMix, valueOf (params.delayMix)));
    const auto delayOn = isOn (params.delayEnable);

    // On the step from off to on the rings are emptied, so that echoes from before the switch-off
    // do not come back. wasEnabled may be updated only after this test, or the step would go
    // unseen.
    if (delayOn && ! spectralDelay.wasEnabled)
        spectralDelay.clearRings();

    spectralDelay.wasEnabled = delayOn;
    spectralDelay.bypassed = ! delayOn;

    // Of the reverb settings only the decay marks the tables for a rebuild; the others are plain
    // stores.
    storeIfChanged (spectralReverb.decay, modulated (modDestReverbDecay, valueOf (params.reverbDecay)), spectralReverb.tablesDirty);

    spectralReverb.diffusion = modulated (modDestReverbDiffusion, valueOf (params.reverbDiffusion));
    spectralReverb.preDelay = modulated (modDestReverbPreDelay, valueOf (params.reverbPreDelay));
    spectralReverb.mix = juce::jlimit (0.0f, 1.0f, modulated (modDestReverbMix, valueOf (params.reverbMix)));
    const auto reverbOn = isOn (params.reverbEnable);

    // The same off-to-on step as for the delay, here for the reverb's tails.
    if (reverbOn && ! spectralReverb.wasEnabled)
        spectralReverb.clearTails();

    spectralReverb.wasEnabled = reverbOn;
    spectralReverb.bypassed = ! reverbOn;

    freezeLooper.active = isOn (params.looperActive);
    freezeLooper.speed = modulated (modDestLoopSpeed, valueOf (params.looperSpeed));
    freezeLooper.bypassed = false;

    spectralStereo.mode = indexOf (params.stereoMode);
    spectralStereo.width = modulated (modDestStereoWidth, valueOf (params.stereoWidth));
    spectralStereo.bypassed = ! isOn (params.stereoEnable);

    const auto duckerOn = isOn (params.duckerEnable);
    spectralDucker.amount = modulated (modDestDuckAmount, valueOf (params.duckerAmount));
    spectralDucker.thresholdDb = valueOf (params.duckerThreshold);
    spectralDucker.setRelease (valueOf (params.duckerRelease));
    spectralDucker.bypassed = ! duckerOn;

    const auto crossOn = isOn (params.crossSynthEnable);
    crossSynthesis.mode = indexOf (params.crossSynthMode);
    crossSynthesis.blend = modulated (modDestCrossBlend, valueOf (params.crossSynthBlend));
    crossSynthesis.bypassed = ! crossOn;

    // Either effect is enough to ask for the sidechain.
    chain.sidechainActive = duckerOn || crossOn;
}
