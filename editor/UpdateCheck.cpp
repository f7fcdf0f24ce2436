#include "UpdateCheck.h"

#include <juce_events/juce_events.h>

// Only the declarations: every function of libcurl is called through a pointer looked up
// at run time (the type-checking macros would stand in the way of those calls).
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <utility>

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

const juce::StringArray UpdateCheck::httpLibraryNames { "libcurl.so.4", "libcurl-gnutls.so.4" };

UpdateCheck::UpdateCheck (juce::String address, juce::StringArray names)
    : serverAddress (address.trim().trimCharactersAtEnd ("/")),
      libraryNames (std::move (names))
{
}

//==============================================================================
/** The functions of libcurl the request calls, looked up in the first library of the given
    sonames that loads and has them all. The library is loaded for good (RTLD_NODELETE): a
    name lookup that hangs is left to finish on its own (see CURLOPT_QUICK_EXIT), running
    libcurl's code after the request has ended. */
struct UpdateCheck::Library
{
    /** The library, or nullptr when none of `names` loads with every function. */
    static std::unique_ptr<Library> open (const juce::StringArray& names)
    {
        for (const auto& name : names)
        {
            auto* handle = ::dlopen (name.toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);

            if (handle == nullptr)
                continue;

            auto library = std::make_unique<Library>();

            if (library->lookUp (handle))
                return library;

            ::dlclose (handle);
        }

        return nullptr;
    }

    decltype (&curl_easy_init) easyInit = nullptr;
    decltype (&curl_easy_setopt) easySetopt = nullptr;
    decltype (&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype (&curl_easy_cleanup) easyCleanup = nullptr;
    decltype (&curl_multi_init) multiInit = nullptr;
    decltype (&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype (&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype (&curl_multi_perform) multiPerform = nullptr;
    decltype (&curl_multi_poll) multiPoll = nullptr;
    decltype (&curl_multi_wakeup) multiWakeup = nullptr;
    decltype (&curl_multi_info_read) multiInfoRead = nullptr;
    decltype (&curl_multi_cleanup) multiCleanup = nullptr;

private:
    template <typename Function>
    static bool find (void* handle, const char* name, Function& function)
    {
        function = reinterpret_cast<Function> (::dlsym (handle, name));
        return function != nullptr;
    }

    bool lookUp (void* handle)
    {
        return find (handle, "curl_easy_init", easyInit) && find (handle, "curl_easy_setopt", easySetopt)
               && find (handle, "curl_easy_getinfo", easyGetinfo) && find (handle, "curl_easy_cleanup", easyCleanup)
               && find (handle, "curl_multi_init", multiInit) && find (handle, "curl_multi_add_handle", multiAddHandle)
               && find (handle, "curl_multi_remove_handle", multiRemoveHandle) && find (handle, "curl_multi_perform", multiPerform)
               && find (handle, "curl_multi_poll", multiPoll) && find (handle, "curl_multi_wakeup", multiWakeup)
               && find (handle, "curl_multi_info_read", multiInfoRead) && find (handle, "curl_multi_cleanup", multiCleanup);
    }
};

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
bool UpdateCheck::start (juce::Component& editor, std::function<void()> onNewerVersion)
{
    // Called from the editor's constructor: on Linux a VST3 host creates the view on its own
    // thread while holding the message manager's lock, which is as good as the message thread.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    if (state.load() == newerFound)
        return true;

    // Every editor open when the answer comes hears of it, not only the one that asked.
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [] (const Waiting& entry) { return entry.editor == nullptr; }),
                   waiting.end());
    waiting.push_back ({ &editor, std::move (onNewerVersion) });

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

    worker = std::thread ([this, self = juce::WeakReference<UpdateCheck> (this)] { runRequest (self); });
    return false;
}

void UpdateCheck::announce()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A callback may open or close editors: the list is taken before any runs.
    const auto toTell = std::exchange (waiting, {});

    for (const auto& entry : toTell)
        if (entry.editor != nullptr && entry.onNewerVersion)
            entry.onNewerVersion();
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
    explicit Transfer (const Library& libraryToUse)
        : curl (libraryToUse)
    {
        multi = curl.multiInit();
        easy = curl.easyInit();

        if (multi != nullptr && easy != nullptr && curl.multiAddHandle (multi, easy) != CURLM_OK)
        {
            curl.easyCleanup (easy);
            easy = nullptr;
        }
    }

    ~Transfer()
    {
        if (easy != nullptr)
        {
            curl.multiRemoveHandle (multi, easy);
            curl.easyCleanup (easy);
        }

        if (multi != nullptr)
            curl.multiCleanup (multi);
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

    const Library& curl;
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
            transfer->curl.multiWakeup (transfer->multi);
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
void UpdateCheck::runRequest (juce::WeakReference<UpdateCheck> self)
{
    const auto latest = latestVersionIn (fetchBody());
    const auto isNewer = latest.isNotEmpty() && isNewerVersion (latest, runningVersion);

    const std::lock_guard<std::mutex> lock (mutex);

    // After a shutdown nothing more is posted: the module may be about to unload.
    if (isNewer && ! cancelled)
    {
        state.exchange (newerFound);

        juce::MessageManager::callAsync ([self]
        {
            if (auto* check = self.get())
                check->announce();
        });
    }

    finished = true;
}

juce::String UpdateCheck::fetchBody()
{
    // Without libcurl (or with one too old for this request) the check asks nothing.
    library = Library::open (libraryNames);

    if (library == nullptr)
        return {};

    Transfer request (*library);
    const auto& curl = *library;

    if (! request.isValid())
        return {};

    const auto address = serverAddress + versionsPath;
    const auto userAgent = juce::String ("Brindle/") + runningVersion;
    auto* easy = request.easy;

    // The deadline covers the whole request, every phase included, and also ends a server
    // that trickles bytes slowly enough to keep a transfer alive for ever.
    const auto configured = curl.easySetopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
        && curl.easySetopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK
        && curl.easySetopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl.easySetopt (easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
        && curl.easySetopt (easy, CURLOPT_MAXREDIRS, (long) maxRedirects) == CURLE_OK
        && curl.easySetopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) requestDeadlineMs) == CURLE_OK
        && curl.easySetopt (easy, CURLOPT_TIMEOUT_MS, (long) requestDeadlineMs) == CURLE_OK
        && curl.easySetopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::write) == CURLE_OK
        && curl.easySetopt (easy, CURLOPT_WRITEDATA, &request) == CURLE_OK
        // Cleaning up a transfer would otherwise wait for a name lookup in progress, which
        // may take far longer than the deadline when the name server does not answer.
        && curl.easySetopt (easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;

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

        if (curl.multiPerform (request.multi, &running) != CURLM_OK)
            break;

        if (running == 0)
        {
            int queued = 0;
            const auto* message = curl.multiInfoRead (request.multi, &queued);
            long status = 0;

            complete = message != nullptr && message->msg == CURLMSG_DONE && message->data.result == CURLE_OK
                       && curl.easyGetinfo (easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
                       && status == httpOk;
            break;
        }

        if (curl.multiPoll (request.multi, nullptr, 0, longestPollMs, nullptr) != CURLM_OK)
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
    // JSON's parser recurses once per level: how deep the answer nests is found first, in
    // one pass that reads strings (either quote, with escapes) as the parser does.
    int depth = 0;
    juce::juce_wchar quote = 0;

    for (auto p = body.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (c == '\\' && ! (p + 1).isEmpty())
                ++p;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxAnswerNesting)
                return {};
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;   // a closer without an opener gives no credit for later openers
        }
    }

    const auto document = juce::JSON::parse (body);

    if (! document.isObject())
        return {};

    const auto entry = document.getProperty (productKey, juce::var());
    return entry.isString() ? entry.toString().trim() : juce::String();
}
