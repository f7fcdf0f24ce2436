#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

/** The raw value of every parameter, looked up once at construction so the audio
    thread never searches the tree. Values are plain (unnormalised): a switch reads
    0 or 1, a choice its index. */
struct ParameterRefs
{
    /** Looks every identifier up in the tree; each must exist. */
    void attach (juce::AudioProcessorValueTreeState& apvts);

    /** Number of pointers attach() filled; the layout's parameter count when complete. */
    int countAttached() const noexcept;

    std::atomic<float>* fftSize = nullptr;
    std::atomic<float>* dryWet = nullptr;
    std::atomic<float>* outputGain = nullptr;
    std::atomic<float>* freezeActive = nullptr;
    std::atomic<float>* freezeEnable = nullptr;
    std::atomic<float>* freezeMode = nullptr;
    std::atomic<float>* shiftSemitones = nullptr;
    std::atomic<float>* shiftEnable = nullptr;
    std::atomic<float>* gateThreshold = nullptr;
    std::atomic<float>* gateEnable = nullptr;
    std::atomic<float>* tiltAmount = nullptr;
    std::atomic<float>* tiltEnable = nullptr;
    std::atomic<float>* blurDecay = nullptr;
    std::atomic<float>* blurEnable = nullptr;
    std::atomic<float>* scrambleAmount = nullptr;
    std::atomic<float>* scrambleSeed = nullptr;
    std::atomic<float>* scrambleEnable = nullptr;
    std::atomic<float>* morphAmount = nullptr;
    std::atomic<float>* morphEnable = nullptr;
    std::atomic<float>* compressThreshold = nullptr;
    std::atomic<float>* compressRatio = nullptr;
    std::atomic<float>* compressEnable = nullptr;
    std::atomic<float>* filterLowCut = nullptr;
    std::atomic<float>* filterHighCut = nullptr;
    std::atomic<float>* filterEnable = nullptr;
    std::atomic<float>* delayTime = nullptr;
    std::atomic<float>* delayCurve = nullptr;
    std::atomic<float>* delayFeedback = nullptr;
    std::atomic<float>* delaySync = nullptr;
    std::atomic<float>* delaySyncDiv = nullptr;
    std::atomic<float>* delayMix = nullptr;
    std::atomic<float>* delayEnable = nullptr;
    std::atomic<float>* reverbDecay = nullptr;
    std::atomic<float>* reverbDiffusion = nullptr;
    std::atomic<float>* reverbPreDelay = nullptr;
    std::atomic<float>* reverbMix = nullptr;
    std::atomic<float>* reverbEnable = nullptr;
    std::atomic<float>* looperActive = nullptr;
    std::atomic<float>* looperSpeed = nullptr;
    std::atomic<float>* looperEnable = nullptr;
    std::atomic<float>* lfo1Rate = nullptr;
    std::atomic<float>* lfo1Shape = nullptr;
    std::atomic<float>* lfo1Sync = nullptr;
    std::atomic<float>* lfo1SyncDiv = nullptr;
    std::atomic<float>* lfo1Phase = nullptr;
    std::atomic<float>* lfo1Uni = nullptr;
    std::atomic<float>* lfo1Song = nullptr;
    std::atomic<float>* lfo2Rate = nullptr;
    std::atomic<float>* lfo2Shape = nullptr;
    std::atomic<float>* lfo2Sync = nullptr;
    std::atomic<float>* lfo2SyncDiv = nullptr;
    std::atomic<float>* lfo2Phase = nullptr;
    std::atomic<float>* lfo2Uni = nullptr;
    std::atomic<float>* lfo2Song = nullptr;
    std::atomic<float>* midiNoteToShift = nullptr;
    std::atomic<float>* midiFreezeToggle = nullptr;
    std::atomic<float>* crossSynthEnable = nullptr;
    std::atomic<float>* crossSynthMode = nullptr;
    std::atomic<float>* crossSynthBlend = nullptr;
    std::atomic<float>* duckerEnable = nullptr;
    std::atomic<float>* duckerAmount = nullptr;
    std::atomic<float>* duckerThreshold = nullptr;
    std::atomic<float>* duckerRelease = nullptr;
    std::atomic<float>* stereoEnable = nullptr;
    std::atomic<float>* stereoMode = nullptr;
    std::atomic<float>* stereoWidth = nullptr;
    std::atomic<float>* harmonizerEnable = nullptr;
    std::atomic<float>* harmonizerInterval = nullptr;
    std::atomic<float>* harmonizerMix = nullptr;
    std::atomic<float>* ringModEnable = nullptr;
    std::atomic<float>* ringModFreq = nullptr;
    std::atomic<float>* formantEnable = nullptr;
    std::atomic<float>* formantShift = nullptr;
    std::atomic<float>* seqSteps = nullptr;
    std::atomic<float>* seqDiv = nullptr;

    std::array<std::atomic<float>*, 4> modSrc {};
    std::array<std::atomic<float>*, 4> modDst {};
    std::array<std::atomic<float>*, 4> modAmt {};
    std::array<std::atomic<float>*, 32> seqStep {};
    std::array<std::atomic<float>*, 4> macro {};
};

/** Current value of a parameter, relaxed: the audio thread needs a recent value of each, not a consistent set. */
inline float valueOf (const std::atomic<float>* parameter) noexcept { return parameter->load (std::memory_order_relaxed); }

/** On/off parameters are on above 0.5. */
inline bool isOn (const std::atomic<float>* parameter) noexcept { return valueOf (parameter) > 0.5f; }

/** Choice parameters give their index by truncation toward zero. A reading no int can hold
    (NaN, an infinity) gives -1, which every reader treats as out of range. */
inline int indexOf (const std::atomic<float>* parameter) noexcept
{
    constexpr float largestIndex = 1.0e6f;
    const auto value = valueOf (parameter);
    return std::abs (value) <= largestIndex ? static_cast<int> (value) : -1;
}
