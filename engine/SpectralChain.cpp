#include "SpectralChain.h"

#include "InputGuard.h"

#include "effects/EffectHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using effectHelpers::twoPi;
constexpr float switchGainStep = 1.0f / static_cast<float> (SpectralChain::switchFadeSamples);
constexpr int dryDelayMask = SpectralChain::dryDelayLength - 1;
constexpr int maxFrameBufferSize = 2 * SpectralChain::maxFftSize;
constexpr int displaySlotMask = 3;

// From this dry/wet on, once its ramp has ended, the output is the processed signal alone.
constexpr float fullyWet = 0.999f;

static_assert ((SpectralChain::dryDelayLength & dryDelayMask) == 0, "the dry delay wraps with a mask");

int orderForSize (int size) noexcept
{
    int order = 0;

    while ((1 << order) < size)
        ++order;

    return order;
}

/** Copies n (at most ringLength) samples out of a ring from `start` on (start within the ring). */
void readRing (const float* ring, int ringLength, int start, float* out, int n) noexcept
{
    const auto firstRun = std::min (n, ringLength - start);
    std::copy (ring + start, ring + start + firstRun, out);
    std::copy (ring, ring + (n - firstRun), out + firstRun);
}

/** Copies n (at most ringLength) samples into a ring from `start` on (start within the ring). */
void writeRing (float* ring, int ringLength, int start, const float* in, int n) noexcept
{
    const auto firstRun = std::min (n, ringLength - start);
    std::copy (in, in + firstRun, ring + start);
    std::copy (in + firstRun, in + n, ring);
}

/** Moves n (at most ringLength) samples out of a ring from `start` on, leaving zeros behind. */
void takeFromRing (float* ring, int ringLength, int start, float* out, int n) noexcept
{
    const auto firstRun = std::min (n, ringLength - start);
    std::copy (ring + start, ring + start + firstRun, out);
    std::fill (ring + start, ring + start + firstRun, 0.0f);
    std::copy (ring, ring + (n - firstRun), out + firstRun);
    std::fill (ring, ring + (n - firstRun), 0.0f);
}

/** How strongly the sub-sonic filter acts at a dry/wet: see subsonicFullStrengthMix. */
float subsonicStrengthForMix (float mix) noexcept
{
    if (mix >= SpectralChain::subsonicFullStrengthMix)
        return 1.0f;

    return std::sqrt (std::sqrt (std::max (0.0f, mix) / SpectralChain::subsonicFullStrengthMix));
}

float sanitisedSidechainSample (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;

    return std::clamp (x, -inputGuard::maxInputMagnitude, inputGuard::maxInputMagnitude);
}
} // namespace

int SpectralChain::indexForFftSize (int size) noexcept
{
    if (size == 1024)
        return 0;

    if (size == 4096)
        return 2;

    return 1;
}

void SpectralChain::addEffect (SpectralEffect* effect, SpectrumRecorder* recorder)
{
    effects.push_back (effect);
    recorders.push_back (recorder);
}

void SpectralChain::clearEffects()
{
    effects.clear();
    recorders.clear();
}

void SpectralChain::setFftSize (int size) noexcept
{
    const auto current = fftSize.load (std::memory_order_relaxed);

    if (! prepared)
    {
        fftSize.store (size, std::memory_order_relaxed);
        pendingFftSize = 0;
        return;
    }

    if (switchState == switchFadingOut)
    {
        if (size == current)
        {
            // Back to the size still running: cancel and fade back in from where the fade-out got to.
            pendingFftSize = 0;
            switchState = switchFadingIn;
        }
        else
        {
            pendingFftSize = size;
        }

        return;
    }

    if (size == current)
        return;

    // Idle, waiting for the new size's audio or fading in: fade out from the present gain.
    pendingFftSize = size;
    switchState = switchFadingOut;
}

int SpectralChain::getLatency() const noexcept
{
    return pendingFftSize != 0 ? pendingFftSize : fftSize.load (std::memory_order_relaxed);
}

void SpectralChain::setOutputAdvance (int samples) noexcept
{
    jassert (samples >= 0 && samples <= maxOutputAdvance);
    outputAdvance = std::clamp (samples, 0, maxOutputAdvance);
}

int SpectralChain::getOutputLatency() const noexcept
{
    return fftSize.load (std::memory_order_relaxed) - preparedOutputAdvance;
}

void SpectralChain::prepare (double newSampleRate, int, int newNumChannels)
{
    useWideVectors = wideVectors::available();

    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    numChannels = std::max (0, newNumChannels);

    for (int index = 0; index < numFrameSizes; ++index)
    {
        const auto size = frameSizes[index];

        if (ffts[(size_t) index] == nullptr)
            ffts[(size_t) index] = fftPlanning::makeTransform (orderForSize (size));

        auto& window = windows[(size_t) index];
        window.resize ((size_t) size);

        for (int i = 0; i < size; ++i)
            window[(size_t) i] = (1.0f - std::cos (static_cast<float> (i) * twoPi / static_cast<float> (size))) * 0.5f;
    }

    inputRings.resize ((size_t) numChannels);
    outputAccumulators.resize ((size_t) numChannels);
    dryDelay.resize ((size_t) numChannels);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        inputRings[(size_t) channel].assign (maxFftSize, 0.0f);
        outputAccumulators[(size_t) channel].assign (maxFrameBufferSize, 0.0f);
        dryDelay[(size_t) channel].assign (dryDelayLength, 0.0f);
    }

    dryWriteIndex = 0;
    channelFrames.resize ((size_t) numChannels);

    for (auto& frame : channelFrames)
    {
        frame.buffer.assign (maxFrameBufferSize, 0.0f);

        for (auto* values : { &frame.magnitudes, &frame.phases, &frame.analysedMagnitudes, &frame.analysedPhases })
            values->assign (maxBins, 0.0f);
    }

    sidechainRing.assign (maxFftSize, 0.0f);
    sidechainWriteIndex = 0;
    sidechainWasActive = false;
    sidechainFrameBuffer.assign (maxFrameBufferSize, 0.0f);
    sidechainMagnitudes.assign (maxBins, 0.0f);
    sidechainPhases.assign (maxBins, 0.0f);

    fftScratch.allocate (fftScratchBytes);
    mixScratch.assign (maxFftSize, 0.0f);
    dryScratch.assign (maxFftSize, 0.0f);
    switchGainScratch.assign (maxFftSize, 0.0f);
    subsonicStrengthScratch.assign (maxFftSize, 0.0f);
    subsonicFilter.prepare (newSampleRate, numChannels, maxFftSize);
    subsonicHoldSamples = 0;
    subsonicExtraHoldSamples = static_cast<int> (newSampleRate * subsonicHoldSeconds);

    // The mix is read one frame back at most, and written at most a hop (a segment) at a time.
    dryWetControl.prepare (maxFftSize, maxFftSize / 4, dryWet);
    preparedOutputAdvance = outputAdvance;

    if (pendingFftSize != 0)
    {
        fftSize.store (pendingFftSize, std::memory_order_relaxed);
        pendingFftSize = 0;
    }

    applyFrameSize (fftSize.load (std::memory_order_relaxed));

    dryWetSmoothed.reset (static_cast<int> (std::floor (newSampleRate * dryWetRampSeconds)));
    dryWetSmoothed.setCurrentAndTargetValue (dryWet);

    for (auto* effect : effects)
        if (effect != nullptr)
            effect->prepare (newSampleRate, fftSize.load (std::memory_order_relaxed), numChannels);

    switchState = switchIdle;
    switchGain = 1.0f;
    switchWaitSamples = 0;
    prepared = true;
}

void SpectralChain::applyFrameSize (int size) noexcept
{
    fftSize.store (size, std::memory_order_relaxed);
    hopSize = size / 4;
    const auto index = (size_t) indexForFftSize (size);
    currentFft = ffts[index].get();
    currentWindow = windows[index].data();
    computeAdvanceGains();
    resetFrameState();
}

void SpectralChain::computeAdvanceGains() noexcept
{
    // Analysis and synthesis windows with the overlap-add gain sum to 1 over the four
    // frames that cover a sample; one frame short of its sample i, w[i]^2 x gain is missing.
    for (int i = 0; i < preparedOutputAdvance; ++i)
    {
        const auto w = currentWindow[i];
        advanceGains[(size_t) i] = 1.0f / (1.0f - w * w * overlapAddGain);
    }
}

void SpectralChain::resetFrameState() noexcept
{
    for (auto& ring : inputRings)
        std::fill (ring.begin(), ring.end(), 0.0f);

    for (auto& accumulator : outputAccumulators)
        std::fill (accumulator.begin(), accumulator.end(), 0.0f);

    std::fill (sidechainRing.begin(), sidechainRing.end(), 0.0f);
    sidechainWriteIndex = 0;

    // The processed output starts again from silence, and so does the sub-sonic filter.
    subsonicFilter.reset();
    samplesSinceReset = 0;

    // The time before the first sample counts as silence: the first frame, one hop in,
    // already holds the first samples, so every frame that overlaps the start of the
    // stream is synthesised and the output is the input one frame late from its first
    // sample on. A frame ending at input sample t is heard from output sample t + 1.
    inputWriteIndex = 0;
    outputReadIndex = 0;
    overlapWritePosition = hopSize;
    hopCountdown = hopSize;
}

bool SpectralChain::anyEffectMovesContentDown() const noexcept
{
    for (const auto* effect : effects)
        if (effect != nullptr && ! effect->bypassed && effect->movesContentDown())
            return true;

    return false;
}

void SpectralChain::updateSubsonicHold (int size) noexcept
{
    if (! anyEffectMovesContentDown())
        return;

    // Starting from rest while the output has held only silence since the frame state was
    // cleared, there is nothing to glide over: the filter starts on with the sound.
    if (subsonicHoldSamples <= 0 && ! subsonicFilter.isActive() && samplesSinceReset < size)
        subsonicFilter.startAtStrengthNextTime();

    // A frame made now sounds in the output for one frame length.
    subsonicHoldSamples = size + subsonicExtraHoldSamples;
}

bool SpectralChain::planSubsonicFilter (int numSamples, bool mixing) noexcept
{
    if (subsonicHoldSamples <= 0 && ! subsonicFilter.isActive())
        return false;

    const auto* mixes = mixScratch.data();
    auto* strengths = subsonicStrengthScratch.data();

    for (int sample = 0; sample < numSamples; ++sample)
    {
        const auto held = subsonicHoldSamples - sample > 0;
        strengths[sample] = held ? subsonicStrengthForMix (mixing ? mixes[sample] : 1.0f) : 0.0f;
    }

    subsonicHoldSamples = std::max (0, subsonicHoldSamples - numSamples);
    return subsonicFilter.planRun (strengths, numSamples);
}

bool SpectralChain::anyEffectActive() const noexcept
{
    for (const auto* effect : effects)
        if (effect != nullptr && ! effect->bypassed)
            return true;

    return false;
}

bool SpectralChain::runningEffectsOnlyRecord() const noexcept
{
    for (size_t index = 0; index < effects.size(); ++index)
    {
        const auto* effect = effects[index];
        const auto* recorder = recorders[index];

        if (effect != nullptr && ! effect->bypassed && (recorder == nullptr || ! recorder->onlyRecords()))
            return false;
    }

    return true;
}

void SpectralChain::computeSwitchGains (int numSamples) noexcept
{
    auto* gains = switchGainScratch.data();

    for (int sample = 0; sample < numSamples; ++sample)
    {
        switch (switchState)
        {
            case switchFadingOut:
                switchGain = std::max (0.0f, switchGain - switchGainStep);
                break;

            case switchWaitingForAudio:
                switchGain = 0.0f;
                break;

            case switchFadingIn:
                switchGain = std::min (1.0f, switchGain + switchGainStep);

                if (switchGain >= 1.0f)
                    switchState = switchIdle;

                break;

            default:
                switchGain = 1.0f;
                break;
        }

        gains[sample] = switchGain;
    }

    if (switchState == switchWaitingForAudio)
    {
        switchWaitSamples -= numSamples;

        if (switchWaitSamples <= 0)
            switchState = switchFadingIn;
    }
}

bool SpectralChain::computeMix (int numSamples, int mixDelay) noexcept
{
    auto* mixes = mixScratch.data();

    // Usually no ramp runs and the setting stays as it is over the whole segment: one value.
    const auto first = dryWetControl.get (0, mixDelay);

    if (! dryWetSmoothed.isSmoothing() && first == dryWetSmoothed.getTargetValue()
        && dryWetControl.runLength (0, numSamples, mixDelay) == numSamples)
    {
        if (first >= fullyWet)
            return false;

        std::fill (mixes, mixes + numSamples, first);
        return true;
    }

    auto mixing = false;

    for (int sample = 0; sample < numSamples; ++sample)
    {
        dryWetSmoothed.setTargetValue (dryWetControl.get (sample, mixDelay));
        const auto ramping = dryWetSmoothed.isSmoothing();
        const auto m = dryWetSmoothed.getNextValue();
        mixes[sample] = m;
        mixing = mixing || ramping || m < fullyWet;
    }

    return mixing;
}

void SpectralChain::process (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain,
                             juce::AudioBuffer<float>* delayedInput, bool mainScrubbed) noexcept
{
    if (! prepared)
        return;

    const FftScratchArena::ScopedUse scratch (fftScratch);
    const auto numProcessed = std::min (numChannels, main.getNumChannels());
    const auto numSamples = main.getNumSamples();

    if (! mainScrubbed)
        for (int channel = 0; channel < numProcessed; ++channel)
            inputGuard::scrub (main.getWritePointer (channel), numSamples);

    const auto useSidechain = sidechainActive && sidechain != nullptr && sidechain->getNumChannels() > 0;
    const auto numSidechainChannels = useSidechain ? sidechain->getNumChannels() : 0;

    if (sidechainActive && ! sidechainWasActive)
    {
        std::fill (sidechainRing.begin(), sidechainRing.end(), 0.0f);
        sidechainWriteIndex = 0;
    }

    sidechainWasActive = sidechainActive;

    jassert (delayedInput == nullptr
             || (delayedInput->getNumChannels() >= numProcessed && delayedInput->getNumSamples() >= numSamples));

    const auto advance = preparedOutputAdvance;
    int position = 0;

    while (position < numSamples)
    {
        // A fade-out that has reached silence switches before any more audio runs.
        if (switchState == switchFadingOut && switchGain <= 0.0f)
        {
            applyFrameSize (pendingFftSize != 0 ? pendingFftSize : fftSize.load (std::memory_order_relaxed));
            pendingFftSize = 0;

            for (auto* effect : effects)
                if (effect != nullptr)
                    effect->prepare (sampleRate.load (std::memory_order_relaxed), fftSize.load (std::memory_order_relaxed), numChannels);

            switchState = switchWaitingForAudio;
            switchWaitSamples = fftSize.load (std::memory_order_relaxed);
        }

        // Only this thread writes the frame size, so a local copy holds for the segment.
        const auto size = fftSize.load (std::memory_order_relaxed);

        // A segment ends at the next hop, at the block's end or where the switch must act.
        auto segment = std::min (numSamples - position, hopCountdown);

        if (switchState == switchFadingOut)
            segment = std::min (segment, std::max (1, static_cast<int> (std::ceil (switchGain / switchGainStep))));
        else if (switchState == switchWaitingForAudio)
            segment = std::min (segment, std::max (1, switchWaitSamples));

        // The mix of each output sample is the setting of the block its audio came in with.
        const auto mixDelay = size - advance;
        dryWetControl.push (dryWet, segment);
        const auto mixing = computeMix (segment, mixDelay);

        // The last `advance` samples before the hop lack the coming frame's first samples.
        const auto completedFrom = hopCountdown - advance;

        const auto switching = switchState != switchIdle;

        if (switching)
            computeSwitchGains (segment);

        const auto filtering = planSubsonicFilter (segment, mixing);
        samplesSinceReset = std::min (samplesSinceReset + segment, 4 * maxFftSize);

        if (sidechainActive)
        {
            // The mean of the sidechain's channels, in runs that stop at the ring's end so
            // each pass over a channel runs on vectors.
            auto index = sidechainWriteIndex;
            int done = 0;

            while (done < segment)
            {
                const auto run = std::min (segment - done, size - index);
                auto* ring = sidechainRing.data() + index;

                if (useSidechain)
                {
                    std::fill (ring, ring + run, 0.0f);

                    for (int channel = 0; channel < numSidechainChannels; ++channel)
                    {
                        const auto* input = sidechain->getReadPointer (channel, position + done);

                        for (int sample = 0; sample < run; ++sample)
                            ring[sample] += sanitisedSidechainSample (input[sample]);
                    }

                    const auto count = static_cast<float> (numSidechainChannels);

                    for (int sample = 0; sample < run; ++sample)
                        ring[sample] /= count;
                }
                else
                {
                    std::fill (ring, ring + run, 0.0f);
                }

                done += run;
                index += run;

                if (index >= size)
                    index = 0;
            }

            sidechainWriteIndex = index;
        }

        // Each channel in passes over whole runs, which the compiler turns into vector
        // loops: the dry ring is read before the segment's input goes in (both reads reach
        // back further than a segment), then the processed output is taken from the
        // accumulator, made up for the samples the output advance leaves out, and mixed.
        const auto* mixes = mixScratch.data();
        const auto* switchGains = switchGainScratch.data();
        auto* dryValues = dryScratch.data();
        const auto accumulatorLength = 2 * size;

        for (int channel = 0; channel < numProcessed; ++channel)
        {
            auto* data = main.getWritePointer (channel, position);
            auto* dry = dryDelay[(size_t) channel].data();

            if (delayedInput != nullptr)
            {
                auto* bypassed = delayedInput->getWritePointer (channel, position);
                readRing (dry, dryDelayLength, (dryWriteIndex - size) & dryDelayMask, bypassed, segment);

                if (switching)
                    for (int sample = 0; sample < segment; ++sample)
                        bypassed[sample] *= switchGains[sample];
            }

            if (mixing)
                readRing (dry, dryDelayLength, (dryWriteIndex - mixDelay) & dryDelayMask, dryValues, segment);

            writeRing (dry, dryDelayLength, dryWriteIndex, data, segment);
            writeRing (inputRings[(size_t) channel].data(), size, inputWriteIndex, data, segment);
            takeFromRing (outputAccumulators[(size_t) channel].data(), accumulatorLength, outputReadIndex, data, segment);

            for (int sample = std::max (0, completedFrom); sample < segment; ++sample)
                data[sample] *= advanceGains[(size_t) (sample - completedFrom)];

            if (mixing)
                for (int sample = 0; sample < segment; ++sample)
                    data[sample] = (1.0f - mixes[sample]) * dryValues[sample] + mixes[sample] * data[sample];

            if (filtering)
                subsonicFilter.process (channel, data, segment);

            if (switching)
                for (int sample = 0; sample < segment; ++sample)
                    data[sample] *= switchGains[sample];
        }

        inputWriteIndex = (inputWriteIndex + segment) % size;
        outputReadIndex = (outputReadIndex + segment) % (2 * size);
        dryWriteIndex = (dryWriteIndex + segment) & dryDelayMask;
        hopCountdown -= segment;
        position += segment;

        if (hopCountdown <= 0)
        {
            processHop (numProcessed);

            overlapWritePosition = (overlapWritePosition + hopSize) % (2 * size);
            hopCountdown = hopSize;
            updateSubsonicHold (size);
        }
    }
}

void SpectralChain::transformFrame (const float* ring, int oldest, float* frame) const noexcept
{
    // Oldest sample first: a ring's next write position holds its oldest sample.
    const auto size = fftSize.load (std::memory_order_relaxed);
    const auto firstPart = size - oldest;

    for (int i = 0; i < firstPart; ++i)
        frame[i] = currentWindow[i] * ring[oldest + i];

    for (int i = 0; i < oldest; ++i)
        frame[firstPart + i] = currentWindow[firstPart + i] * ring[i];

    // The forward transform reads only the first N floats (FFTW's and JUCE's own engine
    // alike), so the upper half is left as it is.
    currentFft->performRealOnlyForwardTransform (frame, true);
}

void SpectralChain::processHop (int numProcessed) noexcept
{
    if (useWideVectors)
        processHopWide (numProcessed);
    else
        processHopBaseline (numProcessed);
}

BRINDLE_WIDE_TARGET void SpectralChain::processHopWide (int numProcessed) noexcept
{
    processHopFrames (numProcessed);
}

void SpectralChain::processHopBaseline (int numProcessed) noexcept
{
    processHopFrames (numProcessed);
}

BRINDLE_ALWAYS_INLINE void SpectralChain::processHopFrames (int numProcessed) noexcept
{
    const auto size = fftSize.load (std::memory_order_relaxed);
    const auto numBins = size / 2 + 1;
    const auto effectsRun = anyEffectActive();

    // Effects that only listen (an idle freeze or looper records every frame) leave the frames
    // as they were: they take them as the transform gave them, which are then resynthesised as
    // they are. The sidechain keeps the full path, as its analysis feeds every effect.
    if (! effectsRun || (! sidechainActive && runningEffectsOnlyRecord()))
    {
        for (int channel = 0; channel < numProcessed; ++channel)
        {
            auto* spectrum = channelFrames[(size_t) channel].buffer.data();
            transformFrame (inputRings[(size_t) channel].data(), inputWriteIndex, spectrum);

            if (effectsRun)
                for (size_t index = 0; index < effects.size(); ++index)
                    if (effects[index] != nullptr && ! effects[index]->bypassed)
                    {
                        // Every effect that runs here is a recorder: runningEffectsOnlyRecord said so.
                        jassert (recorders[index] != nullptr);
                        recorders[index]->recordSpectrum (spectrum, numBins, channel);
                    }

            if (channel == 0)
            {
                auto& display = displaySlots[(size_t) displayBackSlot];
                fastMath::magnitudesOf (spectrum, display.output.data(), numBins);

                std::copy (display.output.begin(), display.output.begin() + numBins, display.input.begin());
                publishDisplaySpectra();
            }

            resynthesise (channel);
        }

        return;
    }

    // Each stretch of the chain up to an effect that combines the channels runs on every
    // channel's frame in turn, the first analysing it and the last resynthesising it; that
    // effect then gets the two frames of the hop together, and the next stretch goes on from
    // there. Without such an effect every channel's frame goes through the whole chain at once.
    // An effect sees its channels in the same order either way: channel 0's frame of a hop,
    // then channel 1's.
    const auto numEffects = static_cast<int> (effects.size());
    auto first = 0;

    for (;;)
    {
        auto combiner = first;

        while (combiner < numEffects
               && (effects[(size_t) combiner] == nullptr || effects[(size_t) combiner]->bypassed || ! effects[(size_t) combiner]->combinesChannels()))
            ++combiner;

        const auto lastStretch = combiner >= numEffects;

        for (int channel = 0; channel < numProcessed; ++channel)
        {
            auto& frame = channelFrames[(size_t) channel];

            if (first == 0)
                analyseFrame (channel, numBins);

            for (int index = first; index < combiner; ++index)
                if (auto* effect = effects[(size_t) index]; effect != nullptr && ! effect->bypassed)
                    effect->process (frame.magnitudes.data(), frame.phases.data(), numBins, channel);

            if (lastStretch)
                finishFrame (channel, numBins);
        }

        if (lastStretch)
            return;

        if (numProcessed > 0)
        {
            auto& left = channelFrames[0];
            auto* right = numProcessed > 1 ? &channelFrames[1] : nullptr;
            effects[(size_t) combiner]->processPair (left.magnitudes.data(), left.phases.data(),
                                                     right != nullptr ? right->magnitudes.data() : nullptr,
                                                     right != nullptr ? right->phases.data() : nullptr, numBins);
        }

        first = combiner + 1;
    }
}

BRINDLE_ALWAYS_INLINE void SpectralChain::analyseFrame (int channel, int numBins) noexcept
{
    auto& frame = channelFrames[(size_t) channel];
    auto* mags = frame.magnitudes.data();
    auto* phs = frame.phases.data();
    transformFrame (inputRings[(size_t) channel].data(), inputWriteIndex, frame.buffer.data());
    fastMath::toPolar (frame.buffer.data(), mags, phs, numBins);

    // Kept to tell afterwards whether the effects changed the frame at all.
    std::copy (mags, mags + numBins, frame.analysedMagnitudes.begin());
    std::copy (phs, phs + numBins, frame.analysedPhases.begin());

    if (channel != 0)
        return;

    std::copy (mags, mags + numBins, displaySlots[(size_t) displayBackSlot].input.begin());

    // Every effect takes the hop's sidechain spectrum before any effect runs.
    if (sidechainActive)
    {
        auto needPhases = false;

        for (const auto* effect : effects)
        {
            if (effect != nullptr && ! effect->bypassed && effect->needsSidechainPhase())
            {
                needPhases = true;
                break;
            }
        }

        analyseSidechain (needPhases);

        for (auto* effect : effects)
            if (effect != nullptr)
                effect->setSidechain (sidechainMagnitudes.data(), sidechainPhases.data(), numBins);
    }
}

BRINDLE_ALWAYS_INLINE void SpectralChain::finishFrame (int channel, int numBins) noexcept
{
    auto& frame = channelFrames[(size_t) channel];
    auto* mags = frame.magnitudes.data();
    auto* phs = frame.phases.data();

    // Whatever an effect did, nothing that is not finite may reach the output.
    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto magnitude = mags[bin];
        const auto phase = phs[bin];
        const auto finite = std::isfinite (magnitude) && std::isfinite (phase);
        mags[bin] = finite ? magnitude : 0.0f;
        phs[bin] = finite ? phase : 0.0f;
    }

    if (channel == 0)
    {
        std::copy (mags, mags + numBins, displaySlots[(size_t) displayBackSlot].output.begin());
        publishDisplaySpectra();
    }

    // The effects may still have left the frame as it was (settings that change nothing,
    // idle recorders beside the sidechain's analysis): the transform's own spectrum, still
    // in the frame buffer, is then resynthesised as it is, which is the same sound without
    // the trip through polar form.
    const auto bytes = (size_t) numBins * sizeof (float);
    const auto unchanged = std::memcmp (mags, frame.analysedMagnitudes.data(), bytes) == 0
                           && std::memcmp (phs, frame.analysedPhases.data(), bytes) == 0;

    if (! unchanged)
        fastMath::fromPolar (mags, phs, frame.buffer.data(), numBins);

    resynthesise (channel);
}

BRINDLE_ALWAYS_INLINE void SpectralChain::resynthesise (int channel) noexcept
{
    const auto size = fftSize.load (std::memory_order_relaxed);
    auto* frame = channelFrames[(size_t) channel].buffer.data();
    currentFft->performRealOnlyInverseTransform (frame);

    // The frame's first `advance` samples belong to output already sent (made up for by
    // advanceGains); its sample `advance` goes to overlapWritePosition.
    auto* accumulator = outputAccumulators[(size_t) channel].data();
    const auto advance = preparedOutputAdvance;
    const auto accumulatorLength = 2 * size;
    const auto start = overlapWritePosition;
    const auto length = size - advance;
    const auto firstRun = std::min (length, accumulatorLength - start);
    const auto* window = currentWindow + advance;
    const auto* samples = frame + advance;

    for (int i = 0; i < firstRun; ++i)
        accumulator[start + i] += window[i] * samples[i] * overlapAddGain;

    for (int i = firstRun; i < length; ++i)
        accumulator[i - firstRun] += window[i] * samples[i] * overlapAddGain;
}

void SpectralChain::analyseSidechain (bool needPhases) noexcept
{
    const auto size = fftSize.load (std::memory_order_relaxed);
    const auto numBins = size / 2 + 1;
    auto* frame = sidechainFrameBuffer.data();
    transformFrame (sidechainRing.data(), sidechainWriteIndex, frame);

    if (needPhases)
        fastMath::toPolar (frame, sidechainMagnitudes.data(), sidechainPhases.data(), numBins);
    else
        fastMath::magnitudesOf (frame, sidechainMagnitudes.data(), numBins);
}

void SpectralChain::publishDisplaySpectra() noexcept
{
    displaySlots[(size_t) displayBackSlot].numBins = fftSize.load (std::memory_order_relaxed) / 2 + 1;
    displayBackSlot = displayMiddle.exchange (displayBackSlot | displayFreshBit, std::memory_order_acq_rel) & displaySlotMask;
}

bool SpectralChain::takeDisplaySpectra() noexcept
{
    if ((displayMiddle.load (std::memory_order_relaxed) & displayFreshBit) == 0)
        return false;

    displayFrontSlot = displayMiddle.exchange (displayFrontSlot, std::memory_order_acq_rel) & displaySlotMask;
    return true;
}

bool SpectralChain::isDisplayDataReady() const noexcept
{
    return (displayMiddle.load (std::memory_order_relaxed) & displayFreshBit) != 0;
}

const float* SpectralChain::getOutputDisplaySpectrum() const noexcept
{
    return displaySlots[(size_t) displayFrontSlot].output.data();
}

const float* SpectralChain::getInputDisplaySpectrum() const noexcept
{
    return displaySlots[(size_t) displayFrontSlot].input.data();
}

int SpectralChain::getDisplayNumBins() const noexcept
{
    return displaySlots[(size_t) displayFrontSlot].numBins;
}
