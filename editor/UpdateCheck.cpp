#include "UpdateCheck.h"

#include <juce_events/juce_events.h>

#include <curl/curl.h>
#include <dlfcn.h>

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
constexpr int maxRedirects = 5;
constexpr int longestPollMs = 1000;   // the transfer's own timers and a shutdown wake the poll sooner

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
    // Called from the editor's constructor: on Linux a VST3 host creates the view on its own
    // thread while holding the message manager's lock, which is as good as the message thread.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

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
    return false;
}

bool UpdateCheck::isRequestRunning()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return launched && ! finished;
}

//==============================================================================
/** One GET on libcurl's multi interface, driven by the worker. The multi interface waits
    in a poll that another thread can wake (curl_multi_wakeup), so a shutdown reaches the
    worker at once in every phase; a blocking transfer, or a select() on the transfer's
    sockets, would only notice at its next timeout (up to the whole connection timeout
    during the connection and the TLS handshake). */
struct UpdateCheck::Transfer
{
    Transfer()
    {
        // A name lookup that hangs is left to finish on its own (see CURLOPT_QUICK_EXIT):
        // libcurl, whose code that lookup runs, then stays loaded with the process.
        static const bool libraryPinned = []
        {
            Dl_info library {};
            return dladdr (reinterpret_cast<void*> (&curl_multi_wakeup), &library) != 0
                   && dlopen (library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
        }();
        juce::ignoreUnused (libraryPinned);

        multi = curl_multi_init();
        easy = curl_easy_init();

        if (multi != nullptr && easy != nullptr && curl_multi_add_handle (multi, easy) != CURLM_OK)
        {
            curl_easy_cleanup (easy);
            easy = nullptr;
        }
    }

    ~Transfer()
    {
        if (easy != nullptr)
        {
            curl_multi_remove_handle (multi, easy);
            curl_easy_cleanup (easy);
        }

        if (multi != nullptr)
            curl_multi_cleanup (multi);
    }

    bool isValid() const noexcept { return multi != nullptr && easy != nullptr; }

    /** Collects the body, refusing it (and so ending the transfer) past maxBodyBytes. */
    static size_t write (char* data, size_t size, size_t count, void* userData)
    {
        auto& self = *static_cast<Transfer*> (userData);
        const auto bytes = size * count;

        if (self.body.getDataSize() + bytes > (size_t) maxBodyBytes)
            return 0;

        self.body.write (data, bytes);
        return bytes;
    }

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    juce::MemoryOutputStream body;

    JUCE_DECLARE_NON_COPYABLE (Transfer)
};

void UpdateCheck::shutdown()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancelled = true;

        if (transfer != nullptr)
            curl_multi_wakeup (transfer->multi);
    }

    joinWorker();
}

void UpdateCheck::joinWorker()
{
    // A cancelled transfer ends as soon as its poll wakes, so this join returns within
    // `shutdownBoundMs` whatever the server does; leaving the thread running would run
    // code of an unloaded module.
    if (worker.joinable())
        worker.join();
}

//==============================================================================
void UpdateCheck::runRequest (std::function<void()> onNewerVersion)
{
    const auto latest = latestVersionIn (fetchBody());
    const auto isNewer = latest.isNotEmpty() && isNewerVersion (latest, runningVersion);

    const std::lock_guard<std::mutex> lock (mutex);

    // After a shutdown nothing more is posted: the module may be about to unload.
    if (isNewer && ! cancelled)
    {
        state.exchange (newerFound);
        juce::MessageManager::callAsync (std::move (onNewerVersion));
    }

    finished = true;
}

juce::String UpdateCheck::fetchBody()
{
    Transfer request;

    if (! request.isValid())
        return {};

    const auto address = serverAddress + versionsPath;
    const auto userAgent = juce::String ("Brindle/") + runningVersion;
    auto* easy = request.easy;

    // The deadline covers the whole request, every phase included, and also ends a server
    // that trickles bytes slowly enough to keep a transfer alive for ever.
    const auto configured = curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) maxRedirects) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) requestDeadlineMs) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) requestDeadlineMs) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::write) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_WRITEDATA, &request) == CURLE_OK
        // Cleaning up a transfer would otherwise wait for a name lookup in progress, which
        // may take far longer than the deadline when the name server does not answer.
        && curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;

    if (! configured)
        return {};

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (cancelled)
            return {};

        transfer = &request;
    }

    auto complete = false;

    for (;;)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (cancelled)
                break;
        }

        int running = 0;

        if (curl_multi_perform (request.multi, &running) != CURLM_OK)
            break;

        if (running == 0)
        {
            int queued = 0;
            const auto* message = curl_multi_info_read (request.multi, &queued);
            long status = 0;

            complete = message != nullptr && message->msg == CURLMSG_DONE && message->data.result == CURLE_OK
                       && curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
                       && status == httpOk;
            break;
        }

        if (curl_multi_poll (request.multi, nullptr, 0, longestPollMs, nullptr) != CURLM_OK)
            break;
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        transfer = nullptr;
        complete = complete && ! cancelled;
    }

    return complete ? request.body.toUTF8() : juce::String();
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
