/*
 * Resolves parameter identifiers to pointers at the tree's live atomic values, so that later reads
 * are a single atomic load with no search by text. attach() has to run before valueOf, isOn or
 * indexOf is used on a field, since these dereference the pointer without a check. countAttached()
 * then tells whether the set is complete. The values stay owned by the tree, which must outlive
 * the pointers, and a parameter change shows through them without attaching again.
 */
#include "ParameterRefs.h"

#include "ParameterIds.h"

namespace
{
// Shared by every assignment in attach(), so an identifier the tree does not know is caught at one
// place.
std::atomic<float>* lookUp (juce::AudioProcessorValueTreeState& apvts, const char* id)
{
    // JUCE returns null for an unknown identifier, and otherwise a pointer to the atomic it keeps
    // updated with the parameter's plain value.
    auto* value = apvts.getRawParameterValue (id);
    // Stops a debug build at the identifier at fault. In a release build the assertion does
    // nothing and the null is stored, where countAttached() shows it as a missing parameter.
    jassert (value != nullptr);
    return value;
}
} // namespace

// Overwrites every field, so a second call moves the whole set to another tree. The fields
// themselves are ordinary pointers, so attaching must be finished before another thread reads
// them.
void ParameterRefs::attach (juce::AudioProcessorValueTreeState& apvts)
{
    // The order of these lines does not matter, but each field must be paired with its own
    // identifier: every field has the same type, so the compiler accepts a swapped pair and
    // countAttached() still counts both.
    fftSize = lookUp (apvts, paramIds::fftSize);
    dryWet = lookUp (apvts, paramIds::dryWet);
    outputGain = lookUp (apvts, paramIds::outputGain);
    freezeActive = lookUp (apvts, paramIds::freezeActive);
    freezeEnable = lookUp (apvts, paramIds::freezeEnable);
    freezeMode = lookUp (apvts, paramIds::freezeMode);
    // Points at the plain value, not the normalised 0 to 1 one, so the range in the modulation
    // table, -24 to 24, is in the same units.
    shiftSemitones = lookUp (apvts, paramIds::shiftSemitones);
    shiftEnable = lookUp (apvts, paramIds::shiftEnable);
    gateThreshold = lookUp (apvts, paramIds::gateThreshold);
    gateEnable = lookUp (apvts, paramIds::gateEnable);
    tiltAmount = lookUp (apvts, paramIds::tiltAmount);
    tiltEnable = lookUp (apvts, paramIds::tiltEnable);
    blurDecay = lookUp (apvts, paramIds::blurDecay);
    blurEnable = lookUp (apvts, paramIds::blurEnable);
    scrambleAmount = lookUp (apvts, paramIds::scrambleAmount);
    scrambleSeed = lookUp (apvts, paramIds::scrambleSeed);
    scrambleEnable = lookUp (apvts, paramIds::scrambleEnable);
    morphAmount = lookUp (apvts, paramIds::morphAmount);
    morphEnable = lookUp (apvts, paramIds::morphEnable);
    compressThreshold = lookUp (apvts, paramIds::compressThreshold);
    compressRatio = lookUp (apvts, paramIds::compressRatio);
    compressEnable = lookUp (apvts, paramIds::compressEnable);
    filterLowCut = lookUp (apvts, paramIds::filterLowCut);
    filterHighCut = lookUp (apvts, paramIds::filterHighCut);
    filterEnable = lookUp (apvts, paramIds::filterEnable);
    delayTime = lookUp (apvts, paramIds::delayTime);
    delayCurve = lookUp (apvts, paramIds::delayCurve);
    delayFeedback = lookUp (apvts, paramIds::delayFeedback);
    delaySync = lookUp (apvts, paramIds::delaySync);
    delaySyncDiv = lookUp (apvts, paramIds::delaySyncDiv);
    delayMix = lookUp (apvts, paramIds::delayMix);
    delayEnable = lookUp (apvts, paramIds::delayEnable);
    reverbDecay = lookUp (apvts, paramIds::reverbDecay);
    reverbDiffusion = lookUp (apvts, paramIds::reverbDiffusion);
    reverbPreDelay = lookUp (apvts, paramIds::reverbPreDelay);
    reverbMix = lookUp (apvts, paramIds::reverbMix);
    reverbEnable = lookUp (apvts, paramIds::reverbEnable);
    looperActive = lookUp (apvts, paramIds::looperActive);
    looperSpeed = lookUp (apvts, paramIds::looperSpeed);
    looperEnable = lookUp (apvts, paramIds::looperEnable);
    lfo1Rate = lookUp (apvts, paramIds::lfo1Rate);
    lfo1Shape = lookUp (apvts, paramIds::lfo1Shape);
    lfo1Sync = lookUp (apvts, paramIds::lfo1Sync);
    lfo1SyncDiv = lookUp (apvts, paramIds::lfo1SyncDiv);
    lfo1Phase = lookUp (apvts, paramIds::lfo1Phase);
    lfo1Uni = lookUp (apvts, paramIds::lfo1Uni);
    lfo1Song = lookUp (apvts, paramIds::lfo1Song);
    lfo2Rate = lookUp (apvts, paramIds::lfo2Rate);
    lfo2Shape = lookUp (apvts, paramIds::lfo2Shape);
    lfo2Sync = lookUp (apvts, paramIds::lfo2Sync);
    lfo2SyncDiv = lookUp (apvts, paramIds::lfo2SyncDiv);
    lfo2Phase = lookUp (apvts, paramIds::lfo2Phase);
    lfo2Uni = lookUp (apvts, paramIds::lfo2Uni);
    lfo2Song = lookUp (apvts, paramIds::lfo2Song);
    midiNoteToShift = lookUp (apvts, paramIds::midiNoteToShift);
    midiFreezeToggle = lookUp (apvts, paramIds::midiFreezeToggle);
    crossSynthEnable = lookUp (apvts, paramIds::crossSynthEnable);
    crossSynthMode = lookUp (apvts, paramIds::crossSynthMode);
    crossSynthBlend = lookUp (apvts, paramIds::crossSynthBlend);
    duckerEnable = lookUp (apvts, paramIds::duckerEnable);
    duckerAmount = lookUp (apvts, paramIds::duckerAmount);
    duckerThreshold = lookUp (apvts, paramIds::duckerThreshold);
    duckerRelease = lookUp (apvts, paramIds::duckerRelease);
    stereoEnable = lookUp (apvts, paramIds::stereoEnable);
    stereoMode = lookUp (apvts, paramIds::stereoMode);
    stereoWidth = lookUp (apvts, paramIds::stereoWidth);
    harmonizerEnable = lookUp (apvts, paramIds::harmonizerEnable);
    harmonizerInterval = lookUp (apvts, paramIds::harmonizerInterval);
    harmonizerMix = lookUp (apvts, paramIds::harmonizerMix);
    ringModEnable = lookUp (apvts, paramIds::ringModEnable);
    ringModFreq = lookUp (apvts, paramIds::ringModFreq);
    formantEnable = lookUp (apvts, paramIds::formantEnable);
    formantShift = lookUp (apvts, paramIds::formantShift);
    seqSteps = lookUp (apvts, paramIds::seqSteps);
    seqDiv = lookUp (apvts, paramIds::seqDiv);

    // The bound comes from the struct's array while the identifiers come from paramIds, so the
    // identifier array must be at least as long. Route 0 takes "modSrc1", "modDst1" and "modAmt1".
    for (size_t route = 0; route < modSrc.size(); ++route)
    {
        // Inside this method the bare name means the member; the paramIds qualifier is needed to
        // reach the identifier array of the same name.
        modSrc[route] = lookUp (apvts, paramIds::modSrc[route]);
        modDst[route] = lookUp (apvts, paramIds::modDst[route]);
        modAmt[route] = lookUp (apvts, paramIds::modAmt[route]);
    }

    // Runs from index 0, "seqStep1", to index 31, "seqStep32".
    for (size_t step = 0; step < seqStep.size(); ++step)
        seqStep[step] = lookUp (apvts, paramIds::seqStep[step]);

    for (size_t index = 0; index < macro.size(); ++index)
        macro[index] = lookUp (apvts, paramIds::macro[index]);
}

// Gives 0 before attach(), as the fields all start null, and one less than the full count for each
// identifier that was not found. It counts pointers that are set, not distinct ones, so two fields
// sharing a value still add 2.
int ParameterRefs::countAttached() const noexcept
{
    int count = 0;
    // Captures count by reference so that each call adds to the one total returned at the end.
    const auto add = [&count] (const std::atomic<float>* p) { count += p != nullptr ? 1 : 0; };

    // Written out by hand because the struct's fields cannot be looped over. A field left out here
    // makes the count fall short even when attach() filled it.
    add (fftSize);
    add (dryWet);
    add (outputGain);
    add (freezeActive);
    add (freezeEnable);
    add (freezeMode);
    add (shiftSemitones);
    add (shiftEnable);
    add (gateThreshold);
    add (gateEnable);
    add (tiltAmount);
    add (tiltEnable);
    add (blurDecay);
    add (blurEnable);
    add (scrambleAmount);
    add (scrambleSeed);
    add (scrambleEnable);
    add (morphAmount);
    add (morphEnable);
    add (compressThreshold);
    add (compressRatio);
    add (compressEnable);
    add (filterLowCut);
    add (filterHighCut);
    add (filterEnable);
    add (delayTime);
    add (delayCurve);
    add (delayFeedback);
    add (delaySync);
    add (delaySyncDiv);
    add (delayMix);
    add (delayEnable);
    add (reverbDecay);
    add (reverbDiffusion);
    add (reverbPreDelay);
    add (reverbMix);
    add (reverbEnable);
    add (looperActive);
    add (looperSpeed);
    add (looperEnable);
    add (lfo1Rate);
    add (lfo1Shape);
    add (lfo1Sync);
    add (lfo1SyncDiv);
    add (lfo1Phase);
    add (lfo1Uni);
    add (lfo1Song);
    add (lfo2Rate);
    add (lfo2Shape);
    add (lfo2Sync);
    add (lfo2SyncDiv);
    add (lfo2Phase);
    add (lfo2Uni);
    add (lfo2Song);
    add (midiNoteToShift);
    add (midiFreezeToggle);
    add (crossSynthEnable);
    add (crossSynthMode);
    add (crossSynthBlend);
    add (duckerEnable);
    add (duckerAmount);
    add (duckerThreshold);
    add (duckerRelease);
    add (stereoEnable);
    add (stereoMode);
    add (stereoWidth);
    add (harmonizerEnable);
    add (harmonizerInterval);
    add (harmonizerMix);
    add (ringModEnable);
    add (ringModFreq);
    add (formantEnable);
    add (formantShift);
    add (seqSteps);
    add (seqDiv);

    // The arrays add up to 48 more: 4 each for source, destination and amount, then 32 steps and 4
    // macros.
    for (auto* p : modSrc) add (p);
    for (auto* p : modDst) add (p);
    for (auto* p : modAmt) add (p);
    for (auto* p : seqStep) add (p);
    for (auto* p : macro) add (p);
    // Compare with paramIds::numParameters: one unknown identifier gives 122 instead of 123.
    return count;
}
