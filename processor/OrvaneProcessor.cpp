#include "OrvaneProcessor.h"

#include "engine/InputGuard.h"
#include "engine/ParameterIds.h"
#include "engine/ParameterSanitiser.h"
#include "editor/OrvaneEditor.h"
#include "editor/UpdateCheck.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

namespace
{
constexpr float silenceThresholdDb = -59.9f;
constexpr double outputGainRampSeconds = 0.015;
constexpr float unityTolerance = 0.0001f;
constexpr float meterDecayPerBlock = 0.88f;
constexpr int latencyPollHz = 20;

// The tail covers each effect's decay to 90 dB below its level, below the noise floor of
// 16-bit audio, so a host that stops processing after it cuts nothing audible off.
constexpr double tailFallDb = 90.0;
constexpr double minTailSeconds = 0.1;

// The host counts the tail in samples in a 32-bit integer. No finite decay here comes near
// (the longest, 255-frame echoes at 0.95 feedback with the 4096 frame, is 5.3e7 samples):
// this only keeps the count representable.
constexpr double maxTailSamples = 1.0e9;

// The rates a prepare takes as they come; the effects' sample and bin counts overflow far
// outside them.
constexpr double minUsableSampleRate = 1000.0;
constexpr double maxUsableSampleRate = 10.0e6;

// A prepare waits this long for a latency update the message thread has under way, looking
// again at this interval. (A plain try-lock in a loop rather than a timed lock: the update
// holds the lock for microseconds, and a loop is what every thread checker understands.)
constexpr auto latencyLockTimeout = std::chrono::milliseconds (500);
constexpr auto latencyLockRetryInterval = std::chrono::microseconds (200);

const juce::Identifier stateTag ("BrindleState");
constexpr double defaultEditorScale = 1.0;

/** Randomise: a ranged parameter drawn uniformly from low to high, in its own units. */
struct RandomRange
{
    const char* parameterId;
    float low;
    float high;
};

constexpr RandomRange randomRanges[] {
    { paramIds::shiftSemitones, -12.0f, 12.0f },
    { paramIds::gateThreshold, -60.0f, -15.0f },
    { paramIds::tiltAmount, -0.6f, 0.6f },
    { paramIds::blurDecay, 0.0f, 0.85f },
    { paramIds::scrambleAmount, 0.0f, 0.7f },
    { paramIds::scrambleSeed, 0.0f, 100.0f },
    { paramIds::morphAmount, 0.0f, 0.8f },
    { paramIds::compressThreshold, -45.0f, -10.0f },
    { paramIds::compressRatio, 1.0f, 8.0f },
    { paramIds::delayTime, 0.05f, 0.8f },
    { paramIds::delayCurve, 0.0f, 1.0f },
    { paramIds::delayFeedback, 0.0f, 0.7f },
    { paramIds::reverbDecay, 0.2f, 0.9f },
    { paramIds::reverbDiffusion, 0.1f, 0.9f },
    { paramIds::reverbPreDelay, 0.0f, 0.5f },
    { paramIds::looperSpeed, 0.25f, 2.0f },
    { paramIds::dryWet, 0.3f, 1.0f },
    { paramIds::stereoWidth, 0.0f, 1.0f },
    { paramIds::harmonizerInterval, -12.0f, 12.0f },
    { paramIds::harmonizerMix, 0.2f, 0.8f },
    { paramIds::ringModFreq, 80.0f, 2000.0f },
    { paramIds::formantShift, -6.0f, 6.0f },
};

/** Randomise: the effect switches turned on, each with switchOnProbability. */
constexpr const char* randomSwitches[] {
    paramIds::shiftEnable, paramIds::gateEnable, paramIds::tiltEnable, paramIds::blurEnable, paramIds::scrambleEnable,
    paramIds::morphEnable, paramIds::compressEnable, paramIds::delayEnable, paramIds::reverbEnable, paramIds::stereoEnable,
    paramIds::harmonizerEnable, paramIds::ringModEnable, paramIds::formantEnable,
};

constexpr float switchOnProbability = 0.4f;
constexpr float freezeActiveProbability = 0.25f;
constexpr float looperActiveProbability = 0.2f;
constexpr int numRandomSeqDivisions = 8;   // "4bar" .. "1/32": no 1/64, triplets or dotted values

/** The first child element whose tag matches, ignoring letter case. */
const juce::XmlElement* childWithTagIgnoringCase (const juce::XmlElement& parent, const juce::String& tag)
{
    for (auto* child : parent.getChildIterator())
        if (! child->isTextElement() && child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}

// Raw MIDI status bytes: decoding the bytes in place keeps SysEx from allocating.
constexpr uint8_t noteOffStatus = 0x80;
constexpr uint8_t noteOnStatus = 0x90;
constexpr uint8_t controllerStatus = 0xB0;
constexpr uint8_t allSoundOffController = 120;
constexpr uint8_t allNotesOffController = 123;
} // namespace

int fftSizeForChoice (int choice) noexcept
{
    switch (choice)
    {
        case 0:  return 1024;
        case 2:  return 4096;
        default: return 2048;
    }
}

OrvaneProcessor::OrvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      // The tree keeps no undo manager: it would record every value a host's automation sets.
      // The history records the user's own edits instead.
      apvts (*this, nullptr, parameterTreeType, createParameterLayout()),
      parameterEcho (*this),
      history (*this, undoManager),
      presetManager (apvts)
{
    params.attach (apvts);

    for (auto& value : modSourceValues)
        value.store (0.0f, std::memory_order_relaxed);

    // The looper and the freeze record every frame while idle; the chain hands them the
    // frames as complex bins then.
    chain.addEffect (&freezeLooper, &freezeLooper);
    chain.addEffect (&spectralFreeze, &spectralFreeze);

    for (auto* effect : std::initializer_list<SpectralEffect*> { &spectralShift, &spectralHarmonizer,
                                                                 &spectralBlur, &spectralMorph, &binScramble, &spectralFilter,
                                                                 &spectralDelay, &spectralReverb, &spectralGate, &spectralCompress,
                                                                 &spectralTilt, &formantShift, &spectralStereo, &spectralDucker,
                                                                 &crossSynthesis })
        chain.addEffect (effect);

    lastReportedTailSeconds = getTailLengthSeconds();
    startTimerHz (latencyPollHz);
    UpdateCheck::pluginInstanceCreated();
}

OrvaneProcessor::~OrvaneProcessor()
{
    stopTimer();

    // The last instance ends the update check's thread before the module can unload.
    UpdateCheck::pluginInstanceDestroyed();
}

const juce::String OrvaneProcessor::getName() const { return "Brindle"; }
bool OrvaneProcessor::acceptsMidi() const { return true; }
bool OrvaneProcessor::producesMidi() const { return false; }
bool OrvaneProcessor::isMidiEffect() const { return false; }
int OrvaneProcessor::getNumPrograms() { return 1; }
int OrvaneProcessor::getCurrentProgram() { return 0; }
void OrvaneProcessor::setCurrentProgram (int) {}
const juce::String OrvaneProcessor::getProgramName (int) { return "Default"; }
void OrvaneProcessor::changeProgramName (int, const juce::String&) {}
void OrvaneProcessor::releaseResources() {}

bool OrvaneProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* OrvaneProcessor::createEditor() { return new OrvaneEditor (*this); }

bool OrvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet();
    const auto mainOut = layouts.getMainOutputChannelSet();

    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    if (mainIn != mainOut)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet (true, 1);

        if (! sidechain.isDisabled() && sidechain != juce::AudioChannelSet::mono() && sidechain != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

float OrvaneProcessor::outputGainFor (float gainDb) noexcept
{
    return gainDb <= silenceThresholdDb ? 0.0f : effectHelpers::dbToGain (gainDb);
}

void OrvaneProcessor::prepareToPlay (double requestedSampleRate, int samplesPerBlock)
{
    // A rate that is not finite and positive would size and index buffers with NaN or
    // convert out-of-range floats to integers (so would one far outside anything an audio
    // interface runs at): it is taken for the last usable one.
    if (std::isfinite (requestedSampleRate) && requestedSampleRate >= minUsableSampleRate
        && requestedSampleRate <= maxUsableSampleRate)
        lastUsableSampleRate = requestedSampleRate;
    else
        setRateAndBufferSizeDetails (lastUsableSampleRate, samplesPerBlock);

    const auto sampleRate = lastUsableSampleRate;
    const auto maxBlock = std::max (1, samplesPerBlock);
    const auto choice = indexOf (params.fftSize);

    // The ring modulator's filters delay its output; the frame engine's output comes that
    // much early, so the plug-in's output is one frame late with the modulator on or off.
    ringModulator.prepare (sampleRate, maxBlock, std::max (1, getTotalNumOutputChannels()));
    chain.setOutputAdvance (ringModulator.getLatencySamples());
    chain.setFftSize (fftSizeForChoice (choice));

    // The mix starts where the parameter stands, not where an earlier run left it, so
    // nothing ramps across the first samples of a new run.
    chain.dryWet = valueOf (params.dryWet);
    chain.prepare (sampleRate, maxBlock, getTotalNumInputChannels());
    currentFftChoice = choice;

    {
        // The pending copy first, and both under the lock the message thread's update
        // takes: that update, arriving at any moment, finds them equal or waits.
        std::unique_lock<std::recursive_mutex> lock (latencyMutex, std::defer_lock);
        const auto deadline = std::chrono::steady_clock::now() + latencyLockTimeout;

        while (! lock.try_lock() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (latencyLockRetryInterval);

        pendingLatency.store (chain.getLatency(), std::memory_order_relaxed);
        setLatencySamples (chain.getLatency());
    }

    limiter.prepare (sampleRate);

    for (auto* lfo : { &lfo1, &lfo2 })
    {
        lfo->sampleRate = sampleRate;
        lfo->updateIncrement();
    }

    sequencer.sampleRate = sampleRate;
    sequencer.updateStepLength();
    envelope.setUp (sampleRate);

    const auto gain = outputGainFor (valueOf (params.outputGain));
    outputGainSmoother.reset (sampleRate, outputGainRampSeconds);
    outputGainSmoother.setCurrentAndTargetValue (gain);
    outputGainControl.prepare (SpectralChain::maxFftSize, maxBlock, gain);

    // Oversized host blocks are processed in slices of the prepared size.
    preparedBlockSize = maxBlock;
    bypassBuffer.setSize (std::max (1, getTotalNumInputChannels()), maxBlock);
    bypassBuffer.clear();
    bypassStep = 1.0f / static_cast<float> (std::max (1, static_cast<int> (std::round (bypassCrossfadeSeconds * sampleRate))));
}

void OrvaneProcessor::setTempo (double bpm) noexcept
{
    // A host may report 0, a negative or a non-finite tempo: keep the last usable one.
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return;

    // The sources work out their speeds from it in updateModulation, later in the block.
    spectralDelay.bpm = bpm;
    lfo1.bpm = bpm;
    lfo2.bpm = bpm;
    sequencer.bpm = bpm;
    hostBpm.store (bpm, std::memory_order_relaxed);
}

void OrvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processInSlices (buffer, midi, false);
}

void OrvaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processInSlices (buffer, midi, true);
}

void OrvaneProcessor::processInSlices (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    if (preparedBlockSize == 0 || numSamples <= preparedBlockSize)
    {
        processSlice (buffer, midi, hostBypassed);
        return;
    }

    // Each slice's buffer refers to the host's channels (a few channels need no allocation).
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (preparedBlockSize, numSamples - start));
        processSlice (slice, start == 0 ? midi : noMidi, hostBypassed);
    }
}

void OrvaneProcessor::processSlice (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool hostBypassed) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numInputChannels = getTotalNumInputChannels();

    for (auto channel = numInputChannels; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Nothing may read the input before it is scrubbed: sidechain channels included.
    for (int channel = 0; channel < std::min (numInputChannels, buffer.getNumChannels()); ++channel)
        inputGuard::scrub (buffer.getWritePointer (channel), numSamples);

    // Before the first prepare nothing is sized: the input passes.
    if (preparedBlockSize == 0)
        return;

    const auto choice = indexOf (params.fftSize);

    if (choice != currentFftChoice)
    {
        // The host hears of the new latency from the message thread (timerCallback):
        // posting a message from here would lock and make a system call.
        chain.setFftSize (fftSizeForChoice (choice));
        pendingLatency.store (chain.getLatency(), std::memory_order_relaxed);
        currentFftChoice = choice;
    }

    isPlaying = false;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            if (const auto bpm = position->getBpm())
                setTempo (*bpm);

            if (const auto ppq = position->getPpqPosition())
            {
                if (std::isfinite (*ppq))
                {
                    hostPpq = *ppq;
                    isPlaying = position->getIsPlaying();
                }
            }
        }
    }

    handleMidi (midi);

    if (buffer.getNumChannels() > 0 && numInputChannels > 0)
        envelope.follow (buffer.getReadPointer (0), numSamples);

    updateModulation (numSamples);
    // A gain that is not finite (a damaged reading) keeps the setting before it.
    const auto gainReading = outputGainFor (valueOf (params.outputGain));
    outputGainControl.push (std::isfinite (gainReading) ? gainReading : outputGainControl.newest(), numSamples);

    // The main bus's channels are input channels, scrubbed above: the chain need not again.
    auto main = getBusBuffer (buffer, true, 0);
    juce::AudioBuffer<float> bypassed (bypassBuffer.getArrayOfWritePointers(),
                                       std::min (main.getNumChannels(), bypassBuffer.getNumChannels()), 0, numSamples);
    const auto* sidechainBus = getBusCount (true) > 1 ? getBus (true, 1) : nullptr;

    if (sidechainBus != nullptr && sidechainBus->isEnabled() && sidechainBus->getNumberOfChannels() > 0)
    {
        const auto sidechain = getBusBuffer (buffer, true, 1);
        chain.process (main, &sidechain, &bypassed, true);
    }
    else
    {
        chain.process (main, nullptr, &bypassed, true);
    }

    // Everything after the frame engine works on audio that came in a frame ago, and takes
    // the settings that came with it: automation lands on the audio it was written against.
    ringModulator.process (main, chain.getOutputLatency());
    applyOutputGain (main, chain.getOutputLatency() + ringModulator.getLatencySamples());
    limiter.process (main);
    applyHostBypass (main, bypassed, hostBypassed);

    const auto blockPeak = main.getNumChannels() > 0 ? main.getMagnitude (0, numSamples) : 0.0f;
    outputPeak.store (std::max (outputPeak.load (std::memory_order_relaxed) * meterDecayPerBlock, blockPeak),
                      std::memory_order_relaxed);
}

void OrvaneProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer, int delaySamples) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    for (int start = 0; start < numSamples;)
    {
        const auto run = outputGainControl.runLength (start, numSamples - start, delaySamples);
        const auto target = outputGainControl.get (start, delaySamples);
        outputGainSmoother.setTargetValue (target);

        if (outputGainSmoother.isSmoothing() || std::abs (target - 1.0f) > unityTolerance)
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, run);
            outputGainSmoother.applyGain (part, run);
        }

        start += run;
    }
}

void OrvaneProcessor::applyHostBypass (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& bypassed,
                                       bool hostBypassed) noexcept
{
    const auto target = hostBypassed ? 1.0f : 0.0f;

    if (bypassMix == 0.0f && target == 0.0f)
        return;

    const auto numChannels = std::min (output.getNumChannels(), bypassed.getNumChannels());
    const auto numSamples = output.getNumSamples();

    if (bypassMix == 1.0f && target == 1.0f)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom (channel, 0, bypassed, channel, 0, numSamples);

        return;
    }

    auto* const* out = output.getArrayOfWritePointers();
    const auto* const* delayedInput = bypassed.getArrayOfReadPointers();

    for (int sample = 0; sample < numSamples; ++sample)
    {
        bypassMix = target > bypassMix ? std::min (target, bypassMix + bypassStep) : std::max (target, bypassMix - bypassStep);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto processed = out[channel][sample];
            const auto input = delayedInput[channel][sample];
            out[channel][sample] = bypassMix >= 1.0f ? input : processed + bypassMix * (input - processed);
        }
    }
}

void OrvaneProcessor::handleMidi (const juce::MidiBuffer& midi) noexcept
{
    const auto shiftOn = isOn (params.midiNoteToShift);
    const auto freezeOn = isOn (params.midiFreezeToggle);

    // A switch turned off lets go of whatever its note held.
    if (! shiftOn)
        midiShiftNote = -1;

    if (! freezeOn)
        midiFreezeHeld = false;

    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;

        const auto status = static_cast<uint8_t> (event.data[0] & 0xf0);
        const auto data1 = static_cast<int> (event.data[1]);
        const auto data2 = static_cast<int> (event.data[2]);

        if (status == noteOnStatus && data2 > 0)
        {
            if (shiftOn)
                midiShiftNote = data1;

            if (freezeOn)
                midiFreezeHeld = true;
        }
        else if (status == noteOffStatus || status == noteOnStatus)
        {
            if (shiftOn && data1 == midiShiftNote)
                midiShiftNote = -1;

            if (freezeOn)
                midiFreezeHeld = false;
        }
        else if (status == controllerStatus && (data1 == allNotesOffController || data1 == allSoundOffController))
        {
            midiShiftNote = -1;
            midiFreezeHeld = false;
        }
    }
}

void OrvaneProcessor::timerCallback()
{
    updateReportedLatency();

    // A host that stops processing after the tail learns of a new one; the wrapper has no
    // flag of its own for it, so it is told the state changed.
    const auto tail = getTailLengthSeconds();

    if (tail != lastReportedTailSeconds)
    {
        lastReportedTailSeconds = tail;
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    }
}

void OrvaneProcessor::updateReportedLatency()
{
    // A prepare holding the lock reports the latency itself; the next tick looks again.
    const std::unique_lock<std::recursive_mutex> lock (latencyMutex, std::try_to_lock);

    if (! lock.owns_lock())
        return;

    const auto latency = pendingLatency.load (std::memory_order_relaxed);

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

float OrvaneProcessor::reachableMaximum (int destination, float base) const noexcept
{
    auto reach = 0.0f;

    for (size_t route = 0; route < params.modSrc.size(); ++route)
        if (indexOf (params.modSrc[route]) != modSourceNone && indexOf (params.modDst[route]) == destination)
            reach += std::abs (valueOf (params.modAmt[route]));

    const auto& info = getModDestinationInfo (destination);
    return juce::jlimit (info.low, info.high, base + reach * info.span);
}

double OrvaneProcessor::getTailLengthSeconds() const
{
    constexpr auto forever = std::numeric_limits<double>::infinity();

    // Held sound: the looper's loop and a morph snapshot play until switched off.
    if (isOn (params.looperActive))
        return forever;

    if (isOn (params.morphEnable) && reachableMaximum (modDestMorph, valueOf (params.morphAmount)) > 0.0f)
        return forever;

    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : fallbackSampleRate;
    const auto fftSize = fftSizeForChoice (indexOf (params.fftSize));

    // The effects run one after another, so their decays add up: each, from the per-hop
    // factors it uses at this frame size and rate (at the settings the routes can reach).
    double tail = 0.0;

    if (isOn (params.freezeActive) || midiFreezeHeld.load (std::memory_order_relaxed))
        tail += SpectralFreeze::secondsToFall (indexOf (params.freezeMode), tailFallDb, rate, fftSize);

    if (isOn (params.blurEnable))
        tail += SpectralBlur::secondsToFall (reachableMaximum (modDestBlur, valueOf (params.blurDecay)), tailFallDb, rate, fftSize);

    if (isOn (params.delayEnable))
    {
        const auto frames = SpectralDelay::delayFramesFor (reachableMaximum (modDestDelayTime, valueOf (params.delayTime)),
                                                           isOn (params.delaySync), indexOf (params.delaySyncDiv),
                                                           hostBpm.load (std::memory_order_relaxed), rate, fftSize);
        tail += SpectralDelay::secondsToFall (frames, reachableMaximum (modDestDelayFeedback, valueOf (params.delayFeedback)),
                                              tailFallDb, rate, fftSize);
    }

    if (isOn (params.reverbEnable))
        tail += SpectralReverb::secondsToFall (reachableMaximum (modDestReverbDecay, valueOf (params.reverbDecay)),
                                               reachableMaximum (modDestReverbPreDelay, valueOf (params.reverbPreDelay)),
                                               tailFallDb, rate, fftSize);

    if (! std::isfinite (tail))
        return forever;

    return juce::jlimit (minTailSeconds, maxTailSamples / rate, tail);
}

void OrvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree parameters;

    {
        // Any thread: never halfway through an undo, a randomisation or a preset load. Only
        // the copy is taken under the lock, so the editor never waits for the rest.
        const juce::ScopedLock scopedLock (history.getLock());
        parameters = apvts.copyState();
    }

    juce::XmlElement root (stateTag);
    root.setAttribute (editorScaleAttribute, static_cast<double> (editorScale.load()));

    if (auto parametersXml = parameters.createXml())
        root.addChildElement (parametersXml.release());

    copyXmlToBinary (root, destData);
}

void OrvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The document is read and the new tree built before the lock is taken: however large
    // the document, the editor waits at most for the tree to be swapped.
    const auto xml = parseStoredBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // Tags are compared ignoring case by hand: XmlElement::hasTagName asserts on a case-only match.
    const juce::XmlElement* parameters = nullptr;
    std::optional<float> scale;

    if (xml->getTagName().equalsIgnoreCase (stateTag.toString()))
    {
        // A zoom that is not a finite float (a damaged state) counts as missing.
        const auto storedScale = xml->getDoubleAttribute (editorScaleAttribute, defaultEditorScale);
        scale = static_cast<float> (isFiniteAsFloat (storedScale) ? storedScale : defaultEditorScale);
        parameters = childWithTagIgnoringCase (*xml, parameterTreeType);
    }
    else if (xml->getTagName().equalsIgnoreCase (parameterTreeType))
    {
        parameters = xml.get();
    }

    const auto tree = parameters != nullptr ? parameterTreeFromXml (*parameters, apvts) : juce::ValueTree();

    // Any thread: the history is neither walked nor changed while the state is replaced.
    const juce::ScopedLock scopedLock (history.getLock());

    if (scale.has_value())
        editorScale.store (*scale);

    // A load cannot be undone.
    if (tree.isValid())
    {
        apvts.replaceState (tree);
        history.clear();
    }
}

void OrvaneProcessor::randomiseParameters()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Recorded as one action holding every value it changed: undo restores exactly the
    // values from before.
    history.recordChange ([this]
    {
        juce::Random random;

        for (const auto& row : randomRanges)
            if (auto* parameter = apvts.getParameter (row.parameterId))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (row.low + random.nextFloat() * (row.high - row.low)));

        const auto setSwitch = [this, &random] (const char* parameterId, float onProbability)
        {
            if (auto* parameter = apvts.getParameter (parameterId))
                parameter->setValueNotifyingHost (random.nextFloat() < onProbability ? 1.0f : 0.0f);
        };

        // Any entry of the list, or one of its first numChoices entries.
        const auto setChoice = [this, &random] (const char* parameterId, int numChoices = 0)
        {
            if (auto* parameter = apvts.getParameter (parameterId))
            {
                const auto count = numChoices > 0 ? numChoices : parameter->getNumSteps();
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (random.nextInt (count))));
            }
        };

        for (const auto* parameterId : randomSwitches)
            setSwitch (parameterId, switchOnProbability);

        setChoice (paramIds::freezeMode);
        setSwitch (paramIds::freezeActive, freezeActiveProbability);
        setSwitch (paramIds::looperActive, looperActiveProbability);
        setChoice (paramIds::fftSize);

        // The steps range over 0..1, so a step's normalised value is its value.
        for (const auto* parameterId : paramIds::seqStep)
            if (auto* parameter = apvts.getParameter (parameterId))
                parameter->setValueNotifyingHost (random.nextFloat());

        setChoice (paramIds::seqDiv, numRandomSeqDivisions);
    });
}

void OrvaneProcessor::beginUndoStep (const juce::String& name)
{
    history.beginStep (name);
}

void OrvaneProcessor::undo()
{
    history.undo();
}

void OrvaneProcessor::redo()
{
    history.redo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaneProcessor();
}
