#include "OrvaneProcessor.h"

#include "engine/InputGuard.h"
#include "engine/ParameterIds.h"
#include "engine/ParameterSanitiser.h"
#include "editor/OrvaneEditor.h"
#include "editor/UpdateCheck.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float silenceThresholdDb = -59.9f;
constexpr double outputGainRampSeconds = 0.015;
constexpr float unityTolerance = 0.0001f;
constexpr float meterDecayPerBlock = 0.88f;
constexpr int latencyPollHz = 20;

constexpr double maxTailSeconds = 30.0;
constexpr double minTailSeconds = 0.1;
constexpr double reverbTailPerDecaySeconds = 14.7;
constexpr double reverbTailBaseSeconds = 0.3;
constexpr int delayRingFrames = 255;
constexpr double maxDelayRepeats = 40.0;
constexpr double delayDivisionBeats[] { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 2.0 / 3.0, 1.0 / 3.0, 1.5, 0.75 };

const juce::Identifier stateTag ("BrindleState");
const juce::Identifier editorScaleAttribute ("editorScale");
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
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      parameterEcho (*this),
      history (*this, undoManager),
      presetManager (apvts)
{
    params.attach (apvts);

    for (auto& value : modSourceValues)
        value.store (0.0f, std::memory_order_relaxed);

    for (auto* effect : std::initializer_list<SpectralEffect*> { &freezeLooper, &spectralFreeze, &spectralShift, &spectralHarmonizer,
                                                                 &spectralBlur, &spectralMorph, &binScramble, &spectralFilter,
                                                                 &spectralDelay, &spectralReverb, &spectralGate, &spectralCompress,
                                                                 &spectralTilt, &formantShift, &spectralStereo, &spectralDucker,
                                                                 &crossSynthesis })
        chain.addEffect (effect);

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

void OrvaneProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto choice = indexOf (params.fftSize);
    chain.setFftSize (fftSizeForChoice (choice));

    // The mix starts where the parameter stands, not where an earlier run left it, so
    // nothing ramps across the first samples of a new run.
    chain.dryWet = valueOf (params.dryWet);
    chain.prepare (sampleRate, samplesPerBlock, getTotalNumInputChannels());
    setLatencySamples (chain.getLatency());
    pendingLatency.store (chain.getLatency(), std::memory_order_relaxed);
    currentFftChoice = choice;

    ringModulator.prepare (sampleRate, samplesPerBlock, std::max (1, getTotalNumOutputChannels()));
    limiter.prepare (sampleRate);

    for (auto* lfo : { &lfo1, &lfo2 })
    {
        lfo->sampleRate = sampleRate;
        lfo->updateIncrement();
    }

    sequencer.sampleRate = sampleRate;
    sequencer.updateStepLength();
    envelope.setUp (sampleRate);

    outputGainSmoother.reset (sampleRate, outputGainRampSeconds);
    outputGainSmoother.setCurrentAndTargetValue (outputGainFor (valueOf (params.outputGain)));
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
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto numInputChannels = getTotalNumInputChannels();

    for (auto channel = numInputChannels; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Nothing may read the input before it is scrubbed: sidechain channels included.
    for (int channel = 0; channel < std::min (numInputChannels, buffer.getNumChannels()); ++channel)
        inputGuard::scrub (buffer.getWritePointer (channel), numSamples);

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

    auto main = getBusBuffer (buffer, true, 0);
    const auto* sidechainBus = getBusCount (true) > 1 ? getBus (true, 1) : nullptr;

    if (sidechainBus != nullptr && sidechainBus->isEnabled() && sidechainBus->getNumberOfChannels() > 0)
    {
        const auto sidechain = getBusBuffer (buffer, true, 1);
        chain.process (main, &sidechain);
    }
    else
    {
        chain.process (main, nullptr);
    }

    if (ringModulator.isAudible())
        ringModulator.process (main);

    applyOutputGain (main);
    limiter.process (main);

    const auto blockPeak = main.getNumChannels() > 0 ? main.getMagnitude (0, numSamples) : 0.0f;
    outputPeak.store (std::max (outputPeak.load (std::memory_order_relaxed) * meterDecayPerBlock, blockPeak),
                      std::memory_order_relaxed);
}

void OrvaneProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer) noexcept
{
    // A gain that is not finite (a damaged reading) leaves the ramp heading where it was.
    const auto reading = outputGainFor (valueOf (params.outputGain));
    const auto target = std::isfinite (reading) ? reading : outputGainSmoother.getTargetValue();
    outputGainSmoother.setTargetValue (target);

    if (outputGainSmoother.isSmoothing() || std::abs (target - 1.0f) > unityTolerance)
        outputGainSmoother.applyGain (buffer, buffer.getNumSamples());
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
    const auto latency = pendingLatency.load (std::memory_order_relaxed);

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

double OrvaneProcessor::getTailLengthSeconds() const
{
    auto tail = isOn (params.reverbEnable)
                    ? std::max (minTailSeconds, valueOf (params.reverbDecay) * reverbTailPerDecaySeconds + reverbTailBaseSeconds)
                    : minTailSeconds;

    if (isOn (params.delayEnable))
    {
        const auto sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
        const auto hop = static_cast<double> (fftSizeForChoice (indexOf (params.fftSize)) / 4);
        double delaySeconds;

        if (isOn (params.delaySync))
        {
            const auto division = juce::jlimit (0, 9, indexOf (params.delaySyncDiv));
            delaySeconds = delayDivisionBeats[division] * 60.0 / std::max (hostBpm.load (std::memory_order_relaxed), 1.0);
        }
        else
        {
            delaySeconds = static_cast<double> (valueOf (params.delayTime)) * delayRingFrames * hop / sampleRate;
        }

        const auto feedback = juce::jlimit (0.0, 0.95, static_cast<double> (valueOf (params.delayFeedback)));
        const auto repeats = feedback > 0.01 ? std::min (-3.0 / std::log10 (feedback), maxDelayRepeats) : 1.0;
        tail = std::max ((repeats + 1.0) * delaySeconds, tail);
    }

    return std::min (maxTailSeconds, tail);
}

void OrvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Any thread: never halfway through an undo, a randomisation or a preset load.
    const juce::ScopedLock scopedLock (history.getLock());
    juce::XmlElement root (stateTag);
    root.setAttribute (editorScaleAttribute, static_cast<double> (editorScale.load()));

    if (auto parameters = apvts.copyState().createXml())
        root.addChildElement (parameters.release());

    copyXmlToBinary (root, destData);
}

void OrvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStoredBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // Any thread: the history is neither walked nor changed while the state is replaced.
    const juce::ScopedLock scopedLock (history.getLock());

    // Tags are compared ignoring case by hand: XmlElement::hasTagName asserts on a case-only match.
    const auto parametersTag = apvts.state.getType().toString();
    const juce::XmlElement* parameters = nullptr;

    if (xml->getTagName().equalsIgnoreCase (stateTag.toString()))
    {
        // A zoom that is not a finite float (a damaged state) counts as missing.
        const auto scale = xml->getDoubleAttribute (editorScaleAttribute, defaultEditorScale);
        editorScale.store (static_cast<float> (isFiniteAsFloat (scale) ? scale : defaultEditorScale));
        parameters = childWithTagIgnoringCase (*xml, parametersTag);
    }
    else if (xml->getTagName().equalsIgnoreCase (parametersTag))
    {
        parameters = xml.get();
    }

    // A load cannot be undone.
    if (parameters != nullptr)
    {
        apvts.replaceState (parameterTreeFromXml (*parameters, apvts));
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
