#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** The check for a newer published version of Brindle: one GET of "/versions.json" on the
    maker's server, whose "brindle" entry is compared with the running version.

    The process-wide check (`getInstance`) owns the one background request of the
    process: the first editor starts it, later editors show a result already found, and
    the last plug-in instance to go away cancels and joins it, so no code of it runs after
    the module is unloaded. A newer version found reaches every editor open at that moment,
    of whichever instance, through the callback each gave to `start`, on the message thread.

    The server's base address (scheme and host, no trailing slash) is the build setting
    BRINDLE_UPDATE_URL; empty, no request is ever made. The product page is that address
    with a fixed path; nothing from the response except the version comparison is used.

    The request goes through libcurl, which the module does not link: it is looked up by
    its soname when a request is about to start, so the plug-in loads on a system without
    it (or with another flavour of it), and then no request is made. */
class UpdateCheck
{
public:
    /** Values of the check's state; it only ever moves forward. */
    enum State
    {
        notStarted = 0,
        startedOrOver = 1,   // running, or ended without finding a newer version (every failure included)
        newerFound = 2
    };

    static constexpr const char* runningVersion = "1.0.0";
    static constexpr int requestDeadlineMs = 5000;      // from the start of the request to its end, every phase included
    static constexpr int maxBodyBytes = 64 * 1024;      // a longer body is not a versions document
    static constexpr int shutdownBoundMs = 1500;        // longest wait for a cancelled request to end

    /** Deepest nesting of arrays and objects an answer may have. The versions document is one
        object of strings; the margin lets other products' entries hold a little structure.
        JSON's parser recurses once per level, so an answer of tens of thousands of '[' (well
        within maxBodyBytes) would overflow the check thread's stack; such an answer is
        refused before it is parsed. */
    static constexpr int maxAnswerNesting = 8;

    /** The sonames libcurl goes by, tried in this order: the OpenSSL flavour, then GnuTLS's. */
    static const juce::StringArray httpLibraryNames;

    /** A check against `serverAddress` (for example "https://example.com"; empty: never asks),
        making its request through the first of `libraryNames` that loads (none: no request). */
    explicit UpdateCheck (juce::String serverAddress, juce::StringArray libraryNames = httpLibraryNames);

    /** Cancels a running request and joins its thread. */
    ~UpdateCheck();

    /** The check that editors use: the process-wide one on the build's server address,
        or the one a `ScopedInstance` put in its place. */
    static UpdateCheck& getInstance();

    /** Puts another check in place of the process-wide one while it lives (tests, tools). */
    struct ScopedInstance
    {
        explicit ScopedInstance (UpdateCheck&);
        ~ScopedInstance();

        UpdateCheck* previous;
    };

    /** Message thread (or with the message manager locked). Starts the request when no check
        has started yet. Returns true when a newer version is already known, so the caller
        shows the notice at once; otherwise `onNewerVersion` is called on the message thread
        if this check, started now or earlier, finds one while `editor` still exists. */
    bool start (juce::Component& editor, std::function<void()> onNewerVersion);

    /** Cancels a running request and waits for its thread to end, which it does within a
        few milliseconds whatever phase the request is in (name lookup, connection, TLS
        handshake, waiting for or reading the answer). The state stays as it is: no request
        starts again. Message thread. */
    void shutdown();

    State getState() const noexcept { return (State) state.load(); }

    /** True from `start` launching a request until that request has ended. */
    bool isRequestRunning();

    /** The product page: the server address followed by "/plugins/brindle"; empty URL
        when no server address is set. */
    juce::URL getProductPage() const;

    /** Opens the product page through `openInBrowser`; nothing without a server address. */
    void openProductPage() const;

    /** Opens a URL in the default web browser; replaceable so tests can catch the call. */
    static std::function<bool (const juce::URL&)> openInBrowser;

    /** Plug-in instances register here (processor constructor and destructor); when the
        last one goes, the process-wide check is shut down before the module can unload. */
    static void pluginInstanceCreated();
    static void pluginInstanceDestroyed();

    /** True when dotted version `a` is newer than `b`, comparing the first three parts as
        integers (a missing or non-numeric part counts as 0). */
    static bool isNewerVersion (const juce::String& a, const juce::String& b);

    /** The "brindle" entry of a versions document, trimmed; empty when the body is not a
        JSON object, nests deeper than maxAnswerNesting, or the entry is missing or not a string. */
    static juce::String latestVersionIn (const juce::String& body);

private:
    struct Library;
    struct Transfer;

    /** An editor waiting for the answer, and what it does with a newer version. */
    struct Waiting
    {
        juce::Component::SafePointer<juce::Component> editor;
        std::function<void()> onNewerVersion;
    };

    void runRequest (juce::WeakReference<UpdateCheck> self);
    juce::String fetchBody();
    void joinWorker();

    /** Message thread: tells every editor still open that a newer version was found. */
    void announce();

    const juce::String serverAddress;
    const juce::StringArray libraryNames;
    std::atomic<int> state { notStarted };   // compare-exchange on the message thread, exchange on the worker
    std::vector<Waiting> waiting;            // message thread (or with the message manager locked)
    std::unique_ptr<Library> library;        // loaded and used by the worker; its request wakes it through `transfer`

    std::mutex mutex;                         // guards the fields below
    bool launched = false;                    // a request was started
    bool finished = false;                    // the worker has left the request
    bool cancelled = false;                   // shutdown asked the request to stop
    Transfer* transfer = nullptr;             // the request in progress, owned by the worker; woken by shutdown

    std::thread worker;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateCheck)
    JUCE_DECLARE_NON_COPYABLE (UpdateCheck)
};
