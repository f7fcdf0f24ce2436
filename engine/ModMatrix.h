#pragma once

#include <atomic>

/** Modulation sources: the "modSrc1".."modSrc4" choice index. */
enum ModSource
{
    modSourceNone = 0,
    modSourceLfo1,
    modSourceLfo2,
    modSourceEnvelope,
    modSourceMacro1,
    modSourceMacro2,
    modSourceMacro3,
    modSourceMacro4,
    modSourceStepSeq,
    numModSources
};

/** Modulation destinations: the "modDst1".."modDst4" choice index. */
enum ModDestination
{
    modDestNone = 0,
    modDestShift,
    modDestGateThreshold,
    modDestTilt,
    modDestBlur,
    modDestScramble,
    modDestMorph,
    modDestCompThreshold,
    modDestDelayTime,
    modDestDelayFeedback,
    modDestReverbDecay,
    modDestReverbDiffusion,
    modDestDryWet,
    modDestLoopSpeed,
    modDestStereoWidth,
    modDestCrossBlend,
    modDestRingModFreq,
    modDestFormant,
    modDestDelayCurve,
    modDestDelayMix,
    modDestReverbPreDelay,
    modDestReverbMix,
    modDestHarmInterval,
    modDestHarmMix,
    modDestCompRatio,
    modDestFilterLow,
    modDestFilterHigh,
    modDestDuckAmount,
    numModDestinations
};

/** The parameter a destination modulates, its span (high - low) and its clamp. */
struct ModDestinationInfo
{
    const char* parameterId;
    float span;
    float low;
    float high;
};

/** Destination table, indexed by ModDestination (entry 0 unused). */
const ModDestinationInfo& getModDestinationInfo (int destination) noexcept;

/** One route. The audio thread writes every block; the editor reads (relaxed). */
struct ModSlot
{
    std::atomic<int> source { modSourceNone };
    std::atomic<int> destination { modDestNone };
    std::atomic<float> amount { 0.0f };   // -1..1
};

constexpr int numModSlots = 8;   // routes 1..4 use slots 0..3; slots 4..7 stay empty
