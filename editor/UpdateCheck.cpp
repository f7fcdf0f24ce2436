#include "UpdateCheck.h"

#include <juce_events/juce_events.h>

#include <chrono>

#ifndef BRINDLE_UPDATE_URL
 #define BRINDLE_UPDATE_URL ""
#endif

namespace
{
constexpr const char* versionsPath = "/versions.json";
constexpr const char* productPagePath = "/plugins/brindle";
constexpr const char* productKey = "brindle";
constexpr int httpOk = 200;
constexpr int comparedVersionParts = 3;
constexpr int readChunkBytes = 4096;

UpdateCheck* replacementInstance = nullptr;   // set by ScopedInstance; message thread
std::atomic<int> livePluginInstances { 0 };
} // namespace

std::function<bool (const juce::URL&)> UpdateCheck::openInBrowser = [] (const juce::URL& url)
{
    return url.launchInDefaultBrowser();
};

UpdateCheck::UpdateCheck (juce::String address)
    : serverAddress (address.trim().trimCharactersAtEnd ("/"))
{
}

UpdateCheck::~UpdateCheck()
{
    shutdown();
}

UpdateCheck& UpdateCheck::getInstance()
{
    // Destroyed when the module unloads, after the last plug-in instance has shut it down.
    static UpdateCheck processWide { BRINDLE_UPDATE_URL };
    return replacementInstance != nullptr ? *replacementInstance : processWide;
}

UpdateCheck::ScopedInstance::ScopedInstance (UpdateCheck& check)
    : previous (replacementInstance)
{
    replacementInstance = &check;
}

UpdateCheck::ScopedInstance::~ScopedInstance()
{
    replacementInstance = previous;
}

//==============================================================================
bool UpdateCheck::start (std::function<void()> onNewerVersion)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (state.load() == newerFound)
        return true;

    // Editors constructed in quick succession: only the first one starts the request.
    auto expected = (int) notStarted;

    if (! state.compare_exchange_strong (expected, startedOrOver))
        return false;

    if (serverAddress.isEmpty())
        return false;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancelled = false;
        finished = false;
        launched = true;
    }

    worker = std::thread ([this, callback = std::move (onNewerVersion)] { runRequest (callback); });
    watchdog = std::thread ([this] { watchDeadline(); });
    return false;
}

void UpdateCheck::shutdown()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancelled = true;
        cancelStream();
    }

    requestEnded.notify_all();
    joinThreads();
}

bool UpdateCheck::isRequestRunning()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return launched && ! finished;
}

void UpdateCheck::joinThreads()
{
    // A cancelled transfer ends within one wait of the HTTP client's loop (under a
    // second), so these joins return within `shutdownBoundMs` even while the server
    // stalls; leaving the threads running would run code of an unloaded module.
    if (watchdog.joinable())
        watchdog.join();

    if (worker.joinable())
        worker.join();
}

void UpdateCheck::cancelStream()
{
    if (stream != nullptr)
        stream->cancel();
}

//==============================================================================
void UpdateCheck::runRequest (std::function<void()> onNewerVersion)
{
    const auto latest = latestVersionIn (fetchBody());
    const auto isNewer = latest.isNotEmpty() && isNewerVersion (latest, runningVersion);

    {
        const std::lock_guard<std::mutex> lock (mutex);

        // After a shutdown nothing more is posted: the module may be about to unload.
        if (isNewer && ! cancelled)
        {
            state.exchange (newerFound);
            juce::MessageManager::callAsync (std::move (onNewerVersion));
        }

        finished = true;
    }

    requestEnded.notify_all();
}

void UpdateCheck::watchDeadline()
{
    std::unique_lock<std::mutex> lock (mutex);

    if (requestEnded.wait_for (lock, std::chrono::milliseconds (requestDeadlineMs), [this] { return finished || cancelled; }))
        return;

    // A server that trickles bytes keeps the client's own timeouts from firing.
    cancelled = true;
    cancelStream();
}

juce::String UpdateCheck::fetchBody()
{
    auto request = std::make_unique<juce::WebInputStream> (juce::URL (serverAddress + versionsPath), false);
    request->withConnectionTimeout (requestDeadlineMs);

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (cancelled)
            return {};

        stream = request.get();
    }

    juce::MemoryOutputStream body;
    auto complete = false;

    if (request->connect (nullptr) && request->getStatusCode() == httpOk)
    {
        char buffer[readChunkBytes];
        auto tooLong = false;

        for (;;)
        {
            const auto bytesRead = request->read (buffer, (int) sizeof (buffer));

            if (bytesRead <= 0)
                break;

            if ((int) body.getDataSize() + bytesRead > maxBodyBytes)
            {
                tooLong = true;
                break;
            }

            body.write (buffer, (size_t) bytesRead);
        }

        complete = ! tooLong && ! request->isError();
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        stream = nullptr;
        complete = complete && ! cancelled;
    }

    return complete ? body.toUTF8() : juce::String();
}

//==============================================================================
juce::URL UpdateCheck::getProductPage() const
{
    return serverAddress.isEmpty() ? juce::URL() : juce::URL (serverAddress + productPagePath);
}

void UpdateCheck::openProductPage() const
{
    if (serverAddress.isNotEmpty() && openInBrowser)
        openInBrowser (getProductPage());
}

void UpdateCheck::pluginInstanceCreated()
{
    ++livePluginInstances;
}

void UpdateCheck::pluginInstanceDestroyed()
{
    if (--livePluginInstances == 0)
        getInstance().shutdown();
}

//==============================================================================
bool UpdateCheck::isNewerVersion (const juce::String& a, const juce::String& b)
{
    const auto partsOfA = juce::StringArray::fromTokens (a, ".", "");
    const auto partsOfB = juce::StringArray::fromTokens (b, ".", "");

    for (int part = 0; part < comparedVersionParts; ++part)
    {
        const auto valueOfA = partsOfA[part].getIntValue();
        const auto valueOfB = partsOfB[part].getIntValue();

        if (valueOfA != valueOfB)
            return valueOfA > valueOfB;
    }

    return false;
}

juce::String UpdateCheck::latestVersionIn (const juce::String& body)
{
    const auto document = juce::JSON::parse (body);

    if (! document.isObject())
        return {};

    const auto entry = document.getProperty (productKey, juce::var());
    return entry.isString() ? entry.toString().trim() : juce::String();
}
