/*
 * Maps a modulation destination index to the parameter it moves, together with the span and limits
 * that apply to it. The lookup is plain array indexing, so the rows must stay in the order of
 * ModDestination: a destination inserted into the enum needs its row at the same position, or the
 * ones after it resolve to a neighbour's parameter. The table is constant and can be read from any
 * thread without a lock.
 */
#include "ModMatrix.h"

#include "ParameterIds.h"

namespace
{
// span = high - low, so an amount of 1 with a source at 1 sweeps the whole range.
const ModDestinationInfo destinationTable[numModDestinations] {
    { nullptr,                      0.0f,     0.0f,    0.0f },
    { paramIds::shiftSemitones,     48.0f,    -24.0f,  24.0f },
    { paramIds::gateThreshold,      80.0f,    -80.0f,  0.0f },
    { paramIds::tiltAmount,         2.0f,     -1.0f,   1.0f },
    { paramIds::blurDecay,          0.99f,    0.0f,    0.99f },
    { paramIds::scrambleAmount,     1.0f,     0.0f,    1.0f },
    { paramIds::morphAmount,        1.0f,     0.0f,    1.0f },
    { paramIds::compressThreshold,  60.0f,    -60.0f,  0.0f },
    { paramIds::delayTime,          1.0f,     0.0f,    1.0f },
    { paramIds::delayFeedback,      0.95f,    0.0f,    0.95f },
    { paramIds::reverbDecay,        1.0f,     0.0f,    1.0f },
    { paramIds::reverbDiffusion,    1.0f,     0.0f,    1.0f },
    { paramIds::dryWet,             1.0f,     0.0f,    1.0f },
    { paramIds::looperSpeed,        4.0f,     -2.0f,   2.0f },
    { paramIds::stereoWidth,        1.0f,     0.0f,    1.0f },
    { paramIds::crossSynthBlend,    1.0f,     0.0f,    1.0f },
    { paramIds::ringModFreq,        4980.0f,  20.0f,   5000.0f },
    { paramIds::formantShift,       24.0f,    -12.0f,  12.0f },
    { paramIds::delayCurve,         2.0f,     -1.0f,   1.0f },
    { paramIds::delayMix,           1.0f,     0.0f,    1.0f },
    { paramIds::reverbPreDelay,     1.0f,     0.0f,    1.0f },
    { paramIds::reverbMix,          1.0f,     0.0f,    1.0f },
    { paramIds::harmonizerInterval, 48.0f,    -24.0f,  24.0f },
    { paramIds::harmonizerMix,      1.0f,     0.0f,    1.0f },
    { paramIds::compressRatio,      19.0f,    1.0f,    20.0f },
    { paramIds::filterLowCut,       980.0f,   20.0f,   1000.0f },
    { paramIds::filterHighCut,      19500.0f, 500.0f,  20000.0f },
    { paramIds::duckerAmount,       1.0f,     0.0f,    1.0f },
};
} // namespace

const ModDestinationInfo& getModDestinationInfo (int destination) noexcept
{
    // Index 3 gives the tiltAmount row, while -1, 0 and 28 (numModDestinations) share row 0, whose
    // parameterId is null and whose span is 0. Callers therefore get a valid reference for any
    // int, but must expect a null parameterId.
    return destinationTable[(destination > 0 && destination < numModDestinations) ? destination : 0];
}
