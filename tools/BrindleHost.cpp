// brindle-host: an offline VST3 host for tests, benchmarks and demos.
//
// It loads a built .vst3 bundle through JUCE's VST3 hosting, so the module's entry
// points, the VST3 wrapper, bus negotiation, latency and state calls are the real ones.
//
//   brindle-host info <bundle> [--rate R] [--block B] [--channels 1|2] [--sidechain-on]
//   brindle-host render <bundle> --out out.wav [options]
//   brindle-host editor <bundle> --out shot.png [--seconds S] [--state-in file] [actions]
//
// The state and the parameter settings are applied before the plug-in is prepared, as a
// host restores a project before it starts the audio: the prepare step then reports the
// latency that the render has.
//
// editor: opens the plug-in's editor in a real window and waits until it has settled (the
// window has the size the plug-in asks for, and what the screen shows there has not changed
// for a second), for at least S seconds (default 0); performs the actions in order and waits
// to settle again; saves what the X server shows in the editor's area as a PNG, closes the
// window and deletes the editor. Needs an X display with a window manager. Actions, as a
// user and the host perform them:
//   --click X,Y                        a left click at a point of the editor (its own pixels),
//                                      through the X server's input, as a mouse makes it
//   --key SPEC                         a key press through the X server's input, e.g. ctrl+z
//   --await-change                     waits (up to 5 s) until the host reads any parameter
//                                      value other than it read before the previous action
//   --dump LABEL                       prints "LABEL<tab>index<tab>name<tab>value" for every
//                                      parameter, the normalised value as the host reads it
//
// render options:
//   --in file.wav | --signal SPEC      input (SPEC: sine:HZ[:AMP], noise[:AMP], impulse[:POS[:AMP]], silence, demo,
//                                      piano[:AMP], drums[:AMP])
//   --seconds S                        length of a generated signal (default 2)
//   --rate R --block B                 sample rate and block size (default 48000, 512)
//   --channels 1|2                     main bus layout (default 2)
//   --sidechain SPEC                   enable the sidechain bus and feed it a generated signal
//   --param "Name=text"                set a parameter by display name from its text form (repeatable)
//   --state-in file / --state-out file restore state before / save state after rendering
//   --random-blocks SEED               vary the block size randomly (1..block) from block to block
//   --print-latency                    print the latency in samples that the render has
//   --bypass FROM:TO                   host bypass over samples [FROM, TO): those blocks go through
//                                      processBlockBypassed, as a host's bypass switch does (repeatable)
//   --param-at SAMPLE:Name=text        automation: set a parameter before the block that starts at SAMPLE
//                                      (repeatable); blocks are cut at every such point and bypass edge
//   --print-tail                       print the tail length in seconds after rendering
//   --automate-all VALUE               before every block, hand each of the plug-in's own
//                                      parameters the normalised VALUE (nan and inf allowed),
//                                      as a host's automation lane would

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The VST3 interface through which a host asks the plug-in for its latency.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wzero-as-null-pointer-constant", "-Wnon-virtual-dtor")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace
{
/** One step the editor command performs once the window shows. */
struct EditorAction
{
    enum class Kind
    {
        click,
        key,
        awaitChange,
        dump
    };

    Kind kind;
    juce::Point<int> point;
    juce::String text;
};

struct Options
{
    juce::String command;
    juce::File bundle;
    juce::File input;
    juce::File output;
    juce::String signal = "sine:440";
    juce::String sidechainSignal;
    double seconds = -1.0;   // none given: 2 for a generated signal, 0 for the editor
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2;
    bool sidechainOn = false;
    juce::StringArray parameterSettings;
    juce::File stateIn;
    juce::File stateOut;
    int randomBlocksSeed = -1;
    bool printLatency = false;
    std::optional<float> automateAll;   // normalised, handed to every parameter before every block
    std::vector<EditorAction> editorActions;
    bool printTail = false;
    juce::Array<juce::Range<int>> bypassRanges;

    /** A parameter set from its text form before the block starting at `sample`. */
    struct Automation
    {
        int sample;
        juce::String setting;
    };

    juce::Array<Automation> automation;
};

int fail (const juce::String& message)
{
    std::cerr << "brindle-host: " << message << std::endl;
    return 1;
}

/** A normalised value from its text; "nan", "inf" and "-inf" give those values. */
float parseNormalised (const juce::String& text)
{
    const auto lower = text.trim().toLowerCase();

    if (lower == "nan")
        return std::numeric_limits<float>::quiet_NaN();

    if (lower == "inf" || lower == "-inf")
        return lower.startsWith ("-") ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();

    return lower.getFloatValue();
}

bool parseOptions (const juce::StringArray& args, Options& options, juce::String& error)
{
    if (args.size() < 2)
    {
        error = "usage: brindle-host info|render|editor <bundle> [options]";
        return false;
    }

    options.command = args[0];
    options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

    for (int i = 2; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();
        const auto next = [&]() { return args[++i]; };

        if (arg == "--sidechain-on")             options.sidechainOn = true;
        else if (arg == "--print-latency")       options.printLatency = true;
        else if (arg == "--await-change")        options.editorActions.push_back ({ EditorAction::Kind::awaitChange, {}, {} });
        else if (arg == "--print-tail")          options.printTail = true;
        else if (! hasValue)                     { error = "missing value after " + arg; return false; }
        else if (arg == "--in")                  options.input = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--out")                 options.output = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--signal")              options.signal = next();
        else if (arg == "--sidechain")           { options.sidechainSignal = next(); options.sidechainOn = true; }
        else if (arg == "--seconds")             options.seconds = next().getDoubleValue();
        else if (arg == "--rate")                options.sampleRate = next().getDoubleValue();
        else if (arg == "--block")               options.blockSize = next().getIntValue();
        else if (arg == "--channels")            options.channels = next().getIntValue();
        else if (arg == "--param")               options.parameterSettings.add (next());
        else if (arg == "--state-in")            options.stateIn = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--state-out")           options.stateOut = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--automate-all")        options.automateAll = parseNormalised (next());
        else if (arg == "--key")                 options.editorActions.push_back ({ EditorAction::Kind::key, {}, next() });
        else if (arg == "--dump")                options.editorActions.push_back ({ EditorAction::Kind::dump, {}, next() });
        else if (arg == "--click")
        {
            const auto xy = juce::StringArray::fromTokens (next(), ",", "");
            options.editorActions.push_back ({ EditorAction::Kind::click, { xy[0].getIntValue(), xy[1].getIntValue() }, {} });
        }
        else if (arg == "--random-blocks")       options.randomBlocksSeed = next().getIntValue();
        else if (arg == "--bypass")
        {
            const auto range = next();
            options.bypassRanges.add ({ range.upToFirstOccurrenceOf (":", false, false).getIntValue(),
                                        range.fromFirstOccurrenceOf (":", false, false).getIntValue() });
        }
        else if (arg == "--param-at")
        {
            const auto event = next();
            options.automation.add ({ event.upToFirstOccurrenceOf (":", false, false).getIntValue(),
                                      event.fromFirstOccurrenceOf (":", false, false) });
        }
        else                                     { error = "unknown option " + arg; return false; }
    }

    if (options.channels != 1 && options.channels != 2)
    {
        error = "--channels must be 1 or 2";
        return false;
    }

    if (options.blockSize < 1 || options.sampleRate <= 0.0)
    {
        error = "block size and sample rate must be positive";
        return false;
    }

    return true;
}

/** A generated test signal: SPEC is kind[:a[:b]]. */
juce::AudioBuffer<float> generate (const juce::String& spec, int channels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    const auto parts = juce::StringArray::fromTokens (spec, ":", "");
    const auto kind = parts[0];
    const auto twoPi = juce::MathConstants<double>::twoPi;

    if (kind == "sine")
    {
        const auto frequency = parts.size() > 1 ? parts[1].getDoubleValue() : 440.0;
        const auto amplitude = parts.size() > 2 ? parts[2].getFloatValue() : 0.5f;

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, amplitude * (float) std::sin (twoPi * frequency * i / sampleRate));
    }
    else if (kind == "noise")
    {
        const auto amplitude = parts.size() > 1 ? parts[1].getFloatValue() : 0.25f;
        juce::Random random (1234);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    }
    else if (kind == "impulse")
    {
        const auto position = parts.size() > 1 ? parts[1].getIntValue() : 0;
        const auto amplitude = parts.size() > 2 ? parts[2].getFloatValue() : 1.0f;

        if (position >= 0 && position < numSamples)
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, position, amplitude);
    }
    else if (kind == "piano")
    {
        // Piano-like: a note every 0.4 s, each a struck set of slightly stretched partials
        // (upper ones decay faster) that rings on under the next notes.
        const auto amplitude = parts.size() > 1 ? parts[1].getFloatValue() : 0.3f;
        const double notes[] { 261.63, 329.63, 392.0, 523.25, 246.94, 293.66, 349.23, 440.0 };
        constexpr double noteSeconds = 0.4;
        constexpr double stretch = 0.0004;
        constexpr int numPartials = 8;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            const auto lastNote = static_cast<int> (t / noteSeconds);
            double value = 0.0;

            for (int note = std::max (0, lastNote - 5); note <= lastNote; ++note)
            {
                const auto age = t - note * noteSeconds;
                const auto f0 = notes[(size_t) note % std::size (notes)];
                const auto attack = std::min (1.0, age / 0.002);

                for (int n = 1; n <= numPartials; ++n)
                {
                    const auto fn = n * f0 * std::sqrt (1.0 + stretch * n * n);

                    if (fn < 0.45 * sampleRate)
                        value += attack * std::pow (n, -1.2) * std::exp (-age * (1.5 + 0.6 * n)) * std::sin (twoPi * fn * age + n);
                }
            }

            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, amplitude * 0.35f * (float) value);
        }
    }
    else if (kind == "drums")
    {
        // Drums-like, 120 bpm in sixteenths: kick on the beats 1 and 3, snare on 2 and 4,
        // a closed hat on every eighth.
        const auto amplitude = parts.size() > 1 ? parts[1].getFloatValue() : 0.5f;
        constexpr double stepSeconds = 0.125;
        juce::Random random (77);
        double kickPhase = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            const auto step = static_cast<int> (t / stepSeconds) % 16;
            const auto age = std::fmod (t, stepSeconds);
            const auto noise = 2.0 * random.nextDouble() - 1.0;
            double value = 0.0;

            if (step == 0 || step == 8)
            {
                kickPhase += twoPi * (50.0 + 100.0 * std::exp (-age * 30.0)) / sampleRate;
                value += std::exp (-age * 8.0) * std::sin (kickPhase);
            }
            else
            {
                kickPhase = 0.0;
            }

            if (step == 4 || step == 12)
                value += 0.6 * std::exp (-age * 20.0) * noise + 0.3 * std::exp (-age * 15.0) * std::sin (twoPi * 180.0 * age);

            if (step % 2 == 0)
                value += 0.25 * std::exp (-age * 80.0) * noise;

            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, amplitude * (float) value);
        }
    }
    else if (kind == "demo")
    {
        // A short musical phrase: a swelling A major chord, plucked notes and noise hits.
        const double chord[] { 220.0, 277.18, 329.63, 440.0 };
        const double plucks[] { 659.26, 554.37, 440.0, 493.88, 554.37, 659.26, 880.0, 739.99 };
        juce::Random random (99);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            const auto swell = 0.5 - 0.5 * std::cos (twoPi * t / 4.0);
            double left = 0.0;
            double right = 0.0;

            for (size_t n = 0; n < std::size (chord); ++n)
            {
                const auto tone = 0.07 * swell * std::sin (twoPi * chord[n] * t + static_cast<double> (n));
                left += tone * (n % 2 == 0 ? 1.0 : 0.6);
                right += tone * (n % 2 == 0 ? 0.6 : 1.0);
            }

            const auto pluckLength = 0.25;
            const auto pluckIndex = static_cast<size_t> (t / pluckLength) % std::size (plucks);
            const auto pluckTime = std::fmod (t, pluckLength);
            const auto pluck = 0.25 * std::exp (-pluckTime * 14.0) * std::sin (twoPi * plucks[pluckIndex] * pluckTime);
            left += pluck;
            right += pluck;

            const auto hitTime = std::fmod (t, 1.0);
            const auto hit = hitTime < 0.05 ? 0.2 * (1.0 - hitTime / 0.05) * (2.0 * random.nextDouble() - 1.0) : 0.0;
            left += hit;
            right += hit;

            buffer.setSample (0, i, (float) left);

            if (channels > 1)
                buffer.setSample (1, i, (float) right);
        }
    }

    return buffer;
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, int channels)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return false;

    juce::AudioBuffer<float> source ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&source, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;

    buffer.setSize (channels, source.getNumSamples());

    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, source, std::min (c, source.getNumChannels() - 1), 0, source.getNumSamples());

    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormatManager& formats, const Options& options, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;

    for (auto* format : formats.getFormats())
        format->findAllTypesForFile (types, options.bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no plug-in found in " + options.bundle.getFullPathName();
        return {};
    }

    return formats.createPluginInstance (*types[0], options.sampleRate, options.blockSize, error);
}

/** The latency the plug-in itself reports, as a VST3 host reads it after the plug-in has
    announced a change (IAudioProcessor::getLatencySamples); -1 when it cannot be asked. */
int latencyReportedByPlugin (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            auto* component = client.getIComponentPtr();
            Steinberg::Vst::IAudioProcessor* processor = nullptr;

            if (component != nullptr
                && component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) == Steinberg::kResultOk
                && processor != nullptr)
            {
                latency = (int) processor->getLatencySamples();
                processor->release();
            }
        }

        int latency = -1;
    };

    Visitor visitor;
    plugin.getExtensions (visitor);
    return visitor.latency;
}

bool setLayout (juce::AudioPluginInstance& plugin, const Options& options)
{
    auto layout = plugin.getBusesLayout();
    const auto set = options.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    if (layout.inputBuses.size() > 0)
        layout.inputBuses.getReference (0) = set;

    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference (0) = set;

    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = options.sidechainOn ? set : juce::AudioChannelSet::disabled();

    return plugin.setBusesLayout (layout);
}

void prepare (juce::AudioPluginInstance& plugin, const Options& options)
{
    plugin.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    plugin.prepareToPlay (options.sampleRate, options.blockSize);

    // The module announces the latency of its prepare step with a restart request. Until a
    // host's run loop is attached (an open editor), a JUCE module on Linux sends it from a
    // message thread of its own, so it reaches this host's message loop some time later:
    // run the loop until the host's figure is the plug-in's.
    constexpr double timeoutMs = 10000.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto reported = latencyReportedByPlugin (plugin);

    while (reported >= 0 && plugin.getLatencySamples() != reported
           && juce::Time::getMillisecondCounterHiRes() - start < timeoutMs)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (256) == name)
            return parameter;

    return nullptr;
}

/** Sets a parameter from "Name=text"; false when the plug-in has no parameter of that name. */
bool setParameterFromText (juce::AudioPluginInstance& plugin, const juce::String& setting)
{
    const auto name = setting.upToLastOccurrenceOf ("=", false, false);
    const auto text = setting.fromLastOccurrenceOf ("=", false, false);
    auto* parameter = findParameter (plugin, name);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    return true;
}

/** Restores --state-in, then sets each --param; an error message, or empty. */
juce::String applySettings (juce::AudioPluginInstance& plugin, const Options& options)
{
    if (options.stateIn != juce::File())
    {
        juce::MemoryBlock state;

        if (! options.stateIn.loadFileAsData (state))
            return "cannot read " + options.stateIn.getFullPathName();

        plugin.setStateInformation (state.getData(), (int) state.getSize());
    }

    for (const auto& setting : options.parameterSettings)
    {
        const auto name = setting.upToLastOccurrenceOf ("=", false, false);
        const auto text = setting.fromLastOccurrenceOf ("=", false, false);
        auto* parameter = findParameter (plugin, name);

        if (parameter == nullptr)
            return "no parameter named " + name;

        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    return {};
}

int runInfo (juce::AudioPluginInstance& plugin)
{
    std::cout << "name: " << plugin.getName() << "\n";
    std::cout << "latency: " << plugin.getLatencySamples() << "\n";
    std::cout << "tail: " << plugin.getTailLengthSeconds() << "\n";
    std::cout << "accepts-midi: " << (plugin.acceptsMidi() ? 1 : 0) << "\n";
    std::cout << "input-buses: " << plugin.getBusCount (true) << "\n";
    std::cout << "output-buses: " << plugin.getBusCount (false) << "\n";

    for (int bus = 0; bus < plugin.getBusCount (true); ++bus)
        std::cout << "input-bus " << bus << ": " << plugin.getBus (true, bus)->getName()
                  << " channels " << plugin.getBus (true, bus)->getNumberOfChannels() << "\n";

    const auto& parameters = plugin.getParameters();
    int automatable = 0;

    for (auto* parameter : parameters)
        automatable += parameter->isAutomatable() ? 1 : 0;

    std::cout << "parameters: " << parameters.size() << "\n";
    std::cout << "automatable-parameters: " << automatable << "\n";

    for (int index = 0; index < parameters.size(); ++index)
    {
        auto* parameter = parameters[index];
        std::cout << "parameter " << index << "\t" << parameter->getName (256) << "\t" << parameter->getDefaultValue()
                  << "\t" << (parameter->isAutomatable() ? "automatable" : "fixed") << "\n";
    }

    return 0;
}

int runRender (juce::AudioPluginInstance& plugin, Options& options)
{
    if (options.output == juce::File())
        return fail ("render needs --out");

    juce::AudioBuffer<float> input;

    if (options.input != juce::File())
    {
        double fileRate = 0.0;

        if (! readWav (options.input, input, fileRate, options.channels))
            return fail ("cannot read " + options.input.getFullPathName());
    }
    else
    {
        const auto seconds = options.seconds < 0.0 ? 2.0 : options.seconds;
        input = generate (options.signal, options.channels, (int) std::lround (seconds * options.sampleRate), options.sampleRate);
    }

    const auto numSamples = input.getNumSamples();
    juce::AudioBuffer<float> sidechain;

    if (options.sidechainSignal.isNotEmpty())
        sidechain = generate (options.sidechainSignal, options.channels, numSamples, options.sampleRate);

    if (options.printLatency)
        std::cout << "latency: " << plugin.getLatencySamples() << std::endl;

    const auto totalChannels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> work (totalChannels, options.blockSize);
    juce::AudioBuffer<float> output (options.channels, numSamples);
    juce::MidiBuffer midi;
    juce::Random random (options.randomBlocksSeed);

    for (int start = 0; start < numSamples;)
    {
        // The hosted parameter hands the value to the plug-in's controller at once and queues it
        // for the next process call. Only the plug-in's own parameters: not the bypass and the
        // MIDI controller parameters that JUCE's wrapper adds.
        if (options.automateAll.has_value())
            for (auto* parameter : plugin.getParameters())
                if (parameter->isAutomatable() && parameter != plugin.getBypassParameter())
                    parameter->setValue (*options.automateAll);

        auto length = std::min (options.blockSize, numSamples - start);

        if (options.randomBlocksSeed >= 0)
            length = std::min (length, 1 + random.nextInt (options.blockSize));

        // Blocks end where a bypass range or an automation point begins or ends.
        auto bypassed = false;

        for (const auto& range : options.bypassRanges)
        {
            bypassed = bypassed || range.contains (start);

            for (const auto edge : { range.getStart(), range.getEnd() })
                if (edge > start)
                    length = std::min (length, edge - start);
        }

        for (const auto& event : options.automation)
        {
            if (event.sample > start)
                length = std::min (length, event.sample - start);

            if (event.sample == start && ! setParameterFromText (plugin, event.setting))
                return fail ("no parameter in " + event.setting);
        }

        work.setSize (totalChannels, length, false, false, true);
        work.clear();

        for (int c = 0; c < options.channels; ++c)
            work.copyFrom (c, 0, input, c, start, length);

        if (sidechain.getNumSamples() > 0)
            for (int c = 0; c < options.channels && options.channels + c < totalChannels; ++c)
                work.copyFrom (options.channels + c, 0, sidechain, c, start, length);

        if (bypassed)
            plugin.processBlockBypassed (work, midi);
        else
            plugin.processBlock (work, midi);

        for (int c = 0; c < options.channels; ++c)
            output.copyFrom (c, start, work, c, 0, length);

        start += length;
    }

    // Read after the render, once every parameter change has reached the plug-in.
    if (options.printTail)
        std::cout << "tail: " << plugin.getTailLengthSeconds() << std::endl;

    if (! writeWav (options.output, output, options.sampleRate))
        return fail ("cannot write " + options.output.getFullPathName());

    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);

        if (! options.stateOut.replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write " + options.stateOut.getFullPathName());
    }

    std::cout << "rendered " << numSamples << " samples to " << options.output.getFullPathName() << std::endl;
    return 0;
}

/** What the X server shows in a screen area (logical pixels, scale 1), read back from
    the root window, so it includes everything the window manager composed there. */
juce::Image grabScreenArea (juce::Rectangle<int> area)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr || area.isEmpty())
        return {};

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    x11->xSync (display, False);
    const auto root = x11->xDefaultRootWindow (display);
    auto* xImage = x11->xGetImage (display, root, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                   (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (xImage == nullptr)
        return {};

    const auto channel = [] (unsigned long pixel, unsigned long mask) -> juce::uint8
    {
        if (mask == 0)
            return 0;

        auto shift = 0;

        while (((mask >> shift) & 1) == 0)
            ++shift;

        const auto maximum = mask >> shift;
        return (juce::uint8) (((pixel & mask) >> shift) * 255 / maximum);
    };

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (xImage, x, y);
            image.setPixelAt (x, y, juce::Colour (channel (pixel, xImage->red_mask),
                                                  channel (pixel, xImage->green_mask),
                                                  channel (pixel, xImage->blue_mask)));
        }
    }

    x11->xDestroyImage (xImage);
    return image;
}

/** Every parameter's normalised value as the host reads it. */
std::vector<float> hostValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;

    for (auto* parameter : plugin.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

/** Moves the pointer and clicks, or presses a key, through the X server's input (the XTEST
    extension), so the event reaches whichever window is there or has the focus, the
    plug-in's own window included, as a user's would. */
bool sendClick (juce::Point<int> screenPoint)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    XTestFakeMotionEvent (display, -1, screenPoint.x, screenPoint.y, CurrentTime);
    XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    XFlush (display);
    return true;
}

bool sendKey (const juce::String& spec)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto parts = juce::StringArray::fromTokens (spec.toLowerCase(), "+", "");

    if (display == nullptr || parts.isEmpty())
        return false;

    std::vector<KeyCode> modifiers;

    for (int index = 0; index < parts.size() - 1; ++index)
    {
        const auto& name = parts[index];
        const auto symbol = name == "ctrl" ? XK_Control_L : name == "shift" ? XK_Shift_L : name == "alt" ? XK_Alt_L : NoSymbol;

        if (symbol == NoSymbol)
            return false;

        modifiers.push_back (XKeysymToKeycode (display, (KeySym) symbol));
    }

    const auto key = XKeysymToKeycode (display, XStringToKeysym (parts[parts.size() - 1].toRawUTF8()));

    if (key == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock xLock;

    for (const auto modifier : modifiers)
        XTestFakeKeyEvent (display, modifier, True, CurrentTime);

    XTestFakeKeyEvent (display, key, True, CurrentTime);
    XTestFakeKeyEvent (display, key, False, CurrentTime);

    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        XTestFakeKeyEvent (display, *modifier, False, CurrentTime);

    XFlush (display);
    return true;
}

/** Where the X server has a component's top-left corner on the screen. Asked of the server,
    so a move by the window manager that JUCE has not heard of yet is already in it. */
std::optional<juce::Point<int>> positionOnServer (juce::Component& component)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* peer = component.getPeer();

    if (display == nullptr || peer == nullptr)
        return {};

    const auto inWindow = peer->getComponent().getLocalPoint (&component, juce::Point<int>());
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    int x = 0, y = 0;
    ::Window child = 0;

    if (! x11->xTranslateCoordinates (display, (::Window) peer->getNativeHandle(), x11->xDefaultRootWindow (display),
                                      inWindow.x, inWindow.y, &x, &y, &child))
        return {};

    return juce::Point<int> { x, y };
}

bool runEditorActions (juce::AudioPluginInstance& plugin, juce::Component& editor, const std::vector<EditorAction>& actions)
{
    constexpr int awaitLimitMs = 5000;
    constexpr int pollMs = 5;
    auto* messageManager = juce::MessageManager::getInstance();
    auto valuesBefore = hostValues (plugin);

    for (const auto& action : actions)
    {
        switch (action.kind)
        {
            case EditorAction::Kind::click:
            {
                valuesBefore = hostValues (plugin);

                // Where the X server has the editor now: on a busy machine JUCE may not have
                // heard yet that the window manager moved the window (to make room for its
                // title bar), and a click placed from JUCE's idea of it lands on the title bar.
                const auto origin = positionOnServer (editor);
                const auto target = origin.has_value() ? *origin + action.point : editor.localPointToGlobal (action.point);

                if (! sendClick (target))
                    return false;

                break;
            }

            case EditorAction::Kind::key:
                valuesBefore = hostValues (plugin);

                if (! sendKey (action.text))
                    return false;

                break;

            case EditorAction::Kind::awaitChange:
            {
                const auto start = juce::Time::getMillisecondCounter();

                while (hostValues (plugin) == valuesBefore && juce::Time::getMillisecondCounter() - start < (juce::uint32) awaitLimitMs)
                    messageManager->runDispatchLoopUntil (pollMs);

                std::cout << "await-change: " << (hostValues (plugin) == valuesBefore ? "no change" : "changed") << " after "
                          << juce::Time::getMillisecondCounter() - start << " ms" << std::endl;
                break;
            }

            case EditorAction::Kind::dump:
            {
                const auto& parameters = plugin.getParameters();

                for (int index = 0; index < parameters.size(); ++index)
                    std::cout << action.text << "\t" << index << "\t" << parameters[index]->getName (256) << "\t"
                              << std::setprecision (9) << parameters[index]->getValue() << "\n";

                std::cout << std::flush;
                break;
            }
        }
    }

    return true;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (first.getLinePointer (y), second.getLinePointer (y), (size_t) (a.getWidth() * first.pixelStride)) != 0)
            return false;

    return true;
}

/** True when every pixel has the colour of the first: nothing drawn there yet. */
bool isBlank (const juce::Image& image)
{
    const auto first = image.getPixelAt (0, 0);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != first)
                return false;

    return true;
}

struct SettledEditor
{
    juce::Rectangle<int> area;   // on the screen
    juce::Image shot;            // invalid when the editor never settled
};

/** Runs the message loop (for at least `minimumSeconds`) until the editor has settled: it
    has the size the plug-in asked for, and what the screen shows in its area has stayed the
    same, and not blank, over a second of message loop (readings a tenth of a second apart).
    A window manager can map the window before its final size or move it after JUCE last
    heard where it is, and on a busy machine the plug-in can draw late or in parts: each of
    those keeps it waiting. */
SettledEditor waitUntilSettled (juce::Component& editor, juce::DocumentWindow& window, const juce::Rectangle<int>& wanted,
                                double minimumSeconds)
{
    constexpr int pollMs = 100;
    constexpr double quietSeconds = 1.0;
    constexpr double timeoutSeconds = 60.0;
    auto* messageManager = juce::MessageManager::getInstance();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto secondsSinceStart = [start] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };
    SettledEditor previous;
    double unchangedSince = 0.0;

    while (secondsSinceStart() < timeoutSeconds)
    {
        messageManager->runDispatchLoopUntil (pollMs);

        if (editor.getLocalBounds() != wanted)
        {
            window.setContentComponentSize (wanted.getWidth(), wanted.getHeight());
            previous = {};
            continue;
        }

        const auto topLeft = positionOnServer (editor);

        if (! topLeft.has_value())
        {
            previous = {};
            continue;
        }

        SettledEditor now { editor.getLocalBounds().withPosition (*topLeft), {} };
        now.shot = grabScreenArea (now.area);

        if (now.area != previous.area || ! samePixels (now.shot, previous.shot) || isBlank (now.shot))
        {
            previous = now;
            unchangedSince = secondsSinceStart();
            continue;
        }

        if (secondsSinceStart() - unchangedSince >= quietSeconds && secondsSinceStart() >= minimumSeconds)
        {
            std::cout << "settled after " << juce::String (secondsSinceStart(), 1) << " s" << std::endl;
            return now;
        }
    }

    std::cout << "the editor did not settle within " << timeoutSeconds << " s" << std::endl;
    return { editor.getScreenBounds(), {} };
}

int runEditor (juce::AudioPluginInstance& plugin, const Options& options)
{
    if (options.output == juce::File())
        return fail ("editor needs --out");

    // Like any host, ignore X errors about windows that were already destroyed (closing
    // windows race with the window manager); Xlib's default handler would end the process.
    juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });

    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return fail ("the editor needs an X display (none at DISPLAY=" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) + ")");

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

    if (editor == nullptr)
        return fail ("the plug-in has no editor");

    // The size the plug-in asks for: its editor's size at creation and whenever the
    // plug-in resizes it (a zoom), as opposed to sizes the window manager imposes.
    struct EditorWindow : juce::DocumentWindow,
                          juce::ComponentListener
    {
        using juce::DocumentWindow::DocumentWindow;

        void resized() override
        {
            const juce::ScopedValueSetter<bool> fromWindow (windowResizing, true);
            juce::DocumentWindow::resized();
        }

        void componentMovedOrResized (juce::Component& content, bool, bool wasResized) override
        {
            if (wasResized && ! windowResizing)
                wanted = content.getLocalBounds();
        }

        juce::Rectangle<int> wanted;
        bool windowResizing = false;
    };

    EditorWindow window (plugin.getName(), juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.wanted = editor->getLocalBounds();
    editor->addComponentListener (&window);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (60, 60);
    window.setVisible (true);
    window.toFront (true);

    auto settled = waitUntilSettled (*editor, window, window.wanted, options.seconds < 0.0 ? 0.0 : options.seconds);

    if (! options.editorActions.empty())
    {
        if (! runEditorActions (plugin, *editor, options.editorActions))
            return fail ("cannot send input through the X server");

        settled = waitUntilSettled (*editor, window, window.wanted, 0.0);
    }

    const auto area = settled.area;
    const auto& shot = settled.shot;

    std::cout << "editor: " << editor->getWidth() << " x " << editor->getHeight() << " at "
              << area.getX() << ", " << area.getY() << std::endl;
    std::cout << "on screen: " << area.getWidth() << " x " << area.getHeight() << std::endl;

    editor->removeComponentListener (&window);
    window.setVisible (false);
    window.clearContentComponent();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    if (! shot.isValid())
        return fail ("no settled picture of the editor on the screen");

    options.output.deleteFile();
    juce::FileOutputStream stream (options.output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (shot, stream))
        return fail ("cannot write " + options.output.getFullPathName());

    std::cout << "saved " << options.output.getFullPathName() << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    juce::String error;

    if (! parseOptions (args, options, error))
        return fail (error);

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    auto plugin = loadPlugin (formats, options, error);

    if (plugin == nullptr)
        return fail ("cannot load the plug-in: " + error);

    if (! setLayout (*plugin, options))
        return fail ("the plug-in refused the bus layout");

    if (const auto settingsError = applySettings (*plugin, options); settingsError.isNotEmpty())
        return fail (settingsError);

    prepare (*plugin, options);

    int result = 1;

    if (options.command == "info")
        result = runInfo (*plugin);
    else if (options.command == "render")
        result = runRender (*plugin, options);
    else if (options.command == "editor")
        result = runEditor (*plugin, options);
    else
        result = fail ("unknown command " + options.command);

    plugin->releaseResources();
    plugin.reset();
    return result;
}
