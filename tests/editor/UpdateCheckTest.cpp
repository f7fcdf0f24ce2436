#include "EditorTestSupport.h"

#include "editor/UpdateCheck.h"

#include <csignal>
#include <string>

namespace
{
/** An HTTP server on 127.0.0.1 (a free port) that answers every request the same way:
    a status and a body at once, the body one byte a second, or nothing at all. Every
    loop is bounded; the server stops when it is destroyed. */
class LoopbackServer : private juce::Thread
{
public:
    enum class Delivery { whole, oneBytePerSecond, never };

    struct Reply
    {
        int status = 200;
        std::string body;
        Delivery delivery = Delivery::whole;
    };

    explicit LoopbackServer (Reply replyToSend)
        : juce::Thread ("loopback HTTP server"), reply (std::move (replyToSend))
    {
        // A client that hangs up must not end the test process through a broken pipe.
        std::signal (SIGPIPE, SIG_IGN);

        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~LoopbackServer() override
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (3000);
    }

    juce::String address() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }
    int requestCount() const { return requests.load(); }
    juce::String lastRequestLine() const { const juce::ScopedLock lock (requestLock); return lastLine; }

private:
    static constexpr int maxWaitMs = 30000;

    void run() override
    {
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 20) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

            if (connection != nullptr)
                serve (*connection);
        }
    }

    void serve (juce::StreamingSocket& connection)
    {
        if (! readRequest (connection))
            return;

        auto body = reply.body;
        const juce::String head = "HTTP/1.1 " + juce::String (reply.status) + " Reply\r\n"
                                  "Content-Type: application/json\r\n"
                                  "Content-Length: " + juce::String ((int) body.size()) + "\r\n"
                                  "Connection: close\r\n\r\n";

        if (reply.delivery == Delivery::never)
        {
            waitMs (maxWaitMs);
            return;
        }

        if (! send (connection, head.toStdString()))
            return;

        if (reply.delivery == Delivery::whole)
        {
            send (connection, body);
            return;
        }

        for (const auto byte : body)
            if (! send (connection, std::string (1, byte)) || ! waitMs (1000))
                return;
    }

    bool readRequest (juce::StreamingSocket& connection)
    {
        std::string request;
        const auto end = juce::Time::getMillisecondCounter() + 2000;

        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 8192)
        {
            if (threadShouldExit() || juce::Time::getMillisecondCounter() > end)
                return false;

            if (connection.waitUntilReady (true, 20) != 1)
                continue;

            char buffer[512];
            const auto bytesRead = connection.read (buffer, (int) sizeof (buffer), false);

            if (bytesRead <= 0)
                return false;

            request.append (buffer, (size_t) bytesRead);
        }

        {
            const juce::ScopedLock lock (requestLock);
            lastLine = juce::String (request).upToFirstOccurrenceOf ("\r\n", false, false);
        }

        ++requests;
        return true;
    }

    static bool send (juce::StreamingSocket& connection, const std::string& bytes)
    {
        return bytes.empty() || connection.write (bytes.data(), (int) bytes.size()) == (int) bytes.size();
    }

    /** Waits `ms`, in short steps so a stopping server ends at once; false when stopping. */
    bool waitMs (int ms)
    {
        for (int waited = 0; waited < ms; waited += 20)
        {
            if (threadShouldExit())
                return false;

            juce::Thread::sleep (20);
        }

        return ! threadShouldExit();
    }

    Reply reply;
    juce::StreamingSocket listener;
    std::atomic<int> requests { 0 };
    juce::CriticalSection requestLock;
    juce::String lastLine;
};

/** Runs one check against `server` and reports whether it announced a newer version
    (after its request ended and its message was delivered), and how long it took. */
struct Outcome
{
    bool announced = false;
    UpdateCheck::State state = UpdateCheck::notStarted;
    double seconds = 0;
};

Outcome checkAgainst (const LoopbackServer& server)
{
    UpdateCheck check (server.address());
    Outcome outcome;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    EXPECT_FALSE (check.start ([&outcome] { outcome.announced = true; }));
    EXPECT_TRUE (testSupport::pumpUntil ([&] { return ! check.isRequestRunning(); }, 8000));
    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    testSupport::deliverPostedMessages();
    outcome.state = check.getState();
    return outcome;
}

std::string versionsDocument (const std::string& version)
{
    return "{ \"brindle\": \"" + version + "\", \"other\": \"9.9.9\" }";
}

/** Stands in for the default browser while it lives and records what it was asked to open. */
struct BrowserStandIn
{
    BrowserStandIn()
        : previous (UpdateCheck::openInBrowser)
    {
        UpdateCheck::openInBrowser = [this] (const juce::URL& url)
        {
            opened.add (url.toString (true));
            return true;
        };
    }

    ~BrowserStandIn() { UpdateCheck::openInBrowser = previous; }

    std::function<bool (const juce::URL&)> previous;
    juce::StringArray opened;
};
} // namespace

TEST (UpdateCheck, ComparesTheFirstThreePartsAsNumbers)
{
    struct Case
    {
        const char* latest;
        bool newer;
    };

    const Case cases[] = {
        { "1.0.1", true },  { "1.1", true },     { "2", true },      { "1.a.5", true },   { "10.0.0", true },
        { "1.0.0", false }, { "1.0", false },    { "1", false },     { "0.9.9", false },  { "1.0.0.5", false },
        { "1.0.x", false }, { "v1.2.0", false }, { "", false },      { "..", false },     { "-2.0.0", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.latest);
        EXPECT_EQ (UpdateCheck::isNewerVersion (c.latest, UpdateCheck::runningVersion), c.newer);
    }
}

TEST (UpdateCheck, AnnouncesOnlyANewerVersionFromAWellFormedAnswer)
{
    struct Case
    {
        const char* name;
        LoopbackServer::Reply reply;
        bool announced;
    };

    const std::string oversized = "{ \"brindle\": \"2.0.0\", \"padding\": \"" + std::string (70 * 1024, 'x') + "\" }";

    const Case cases[] = {
        { "newer patch", { 200, versionsDocument ("1.0.1") }, true },
        { "newer minor", { 200, versionsDocument ("1.1") }, true },
        { "newer major", { 200, versionsDocument ("2") }, true },
        { "newer with blanks around it", { 200, versionsDocument ("  1.0.1 ") }, true },
        { "the same version", { 200, versionsDocument ("1.0.0") }, false },
        { "the same in two parts", { 200, versionsDocument ("1.0") }, false },
        { "a fourth part only", { 200, versionsDocument ("1.0.0.5") }, false },
        { "older", { 200, versionsDocument ("0.9.9") }, false },
        { "not found, newer body", { 404, versionsDocument ("2.0.0") }, false },
        { "server error, newer body", { 500, versionsDocument ("2.0.0") }, false },
        { "redirect without a target", { 302, versionsDocument ("2.0.0") }, false },
        { "garbage", { 200, "\x01\xff<html>not json" }, false },
        { "empty body", { 200, "" }, false },
        { "a number, not a string", { 200, "{ \"brindle\": 2 }" }, false },
        { "an object, not a string", { 200, "{ \"brindle\": { \"version\": \"2.0.0\" } }" }, false },
        { "an array at the root", { 200, "[ \"brindle\", \"2.0.0\" ]" }, false },
        { "no entry for this product", { 200, "{ \"other\": \"2.0.0\" }" }, false },
        { "body over 64 KiB", { 200, oversized }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackServer server (c.reply);
        const auto outcome = checkAgainst (server);

        EXPECT_EQ (outcome.announced, c.announced);
        EXPECT_EQ (outcome.state, c.announced ? UpdateCheck::newerFound : UpdateCheck::startedOrOver);
        EXPECT_EQ (server.requestCount(), 1);
        EXPECT_TRUE (server.lastRequestLine().startsWith ("GET /versions.json ")) << server.lastRequestLine();
        EXPECT_LT (outcome.seconds, 2.0);
    }
}

TEST (UpdateCheck, SlowOrSilentServersEndWithinTheDeadlineAndShowNothing)
{
    struct Case
    {
        const char* name;
        LoopbackServer::Delivery delivery;
    };

    const Case cases[] = {
        { "one byte a second", LoopbackServer::Delivery::oneBytePerSecond },
        { "never answers", LoopbackServer::Delivery::never },
    };

    constexpr double deadlineSeconds = UpdateCheck::requestDeadlineMs / 1000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackServer server ({ 200, versionsDocument ("2.0.0"), c.delivery });
        const auto outcome = checkAgainst (server);

        EXPECT_FALSE (outcome.announced);
        EXPECT_EQ (outcome.state, UpdateCheck::startedOrOver);
        EXPECT_GT (outcome.seconds, deadlineSeconds - 0.5);
        EXPECT_LT (outcome.seconds, deadlineSeconds + 1.5);
    }
}

TEST (UpdateCheck, WithoutAServerAddressNothingIsRequestedOrOpened)
{
    BrowserStandIn browser;
    UpdateCheck check ({});

    EXPECT_FALSE (check.start ([] { FAIL() << "nothing may be announced"; }));
    EXPECT_FALSE (check.isRequestRunning());
    EXPECT_EQ (check.getState(), UpdateCheck::startedOrOver);
    EXPECT_TRUE (check.getProductPage().isEmpty());

    check.openProductPage();
    EXPECT_TRUE (browser.opened.isEmpty());

    // The build's own address is empty in test builds: editors never reach the network.
    EXPECT_TRUE (UpdateCheck::getInstance().getProductPage().isEmpty());
}

TEST (UpdateCheck, OneRequestPerProcessHoweverManyEditorsOpen)
{
    testSupport::ScopedTemporaryHome home;
    BrowserStandIn browser;
    LoopbackServer server ({ 200, versionsDocument ("1.2.0") });
    UpdateCheck check (server.address());
    UpdateCheck::ScopedInstance processWide (check);

    {
        testSupport::EditorFixture first, second, third;

        ASSERT_TRUE (testSupport::pumpUntil ([&] { return first.editor.updateButton.isVisible(); }, 4000));

        // An editor opened after the answer shows the notice at once, without asking again.
        testSupport::EditorFixture later;
        EXPECT_TRUE (later.editor.updateButton.isVisible());

        // The notice opens the fixed product page, whatever the server's document says.
        later.editor.updateButton.triggerClick();
        ASSERT_TRUE (testSupport::pumpUntil ([&] { return ! browser.opened.isEmpty(); }, 2000));
        EXPECT_EQ (browser.opened.joinIntoString (" | "), server.address() + "/plugins/brindle");
        EXPECT_TRUE (later.editor.updateButton.isVisible());
    }

    testSupport::pumpMessages (50);
    EXPECT_EQ (server.requestCount(), 1);
}

TEST (UpdateCheck, AnEditorClosedBeforeTheAnswerLeavesItForTheNextEditor)
{
    testSupport::ScopedTemporaryHome home;
    LoopbackServer server ({ 200, versionsDocument ("1.0.1") });
    UpdateCheck check (server.address());
    UpdateCheck::ScopedInstance processWide (check);

    testSupport::ProcessorFixture audio;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (audio.processor->createEditorIfNeeded());
        testSupport::closeEditor (*audio.processor, editor);
    }

    ASSERT_TRUE (testSupport::pumpUntil ([&] { return ! check.isRequestRunning(); }, 4000));
    testSupport::deliverPostedMessages();
    EXPECT_EQ (check.getState(), UpdateCheck::newerFound);

    testSupport::EditorFixture next;
    EXPECT_TRUE (next.editor.updateButton.isVisible());
    EXPECT_EQ (server.requestCount(), 1);
}

TEST (UpdateCheck, TheLastPluginInstanceEndsAStalledRequestWithinTheBound)
{
    testSupport::ScopedTemporaryHome home;
    LoopbackServer server ({ 200, versionsDocument ("2.0.0"), LoopbackServer::Delivery::never });
    UpdateCheck check (server.address());
    UpdateCheck::ScopedInstance processWide (check);

    auto processor = std::make_unique<OrvaneProcessor>();
    auto announced = false;
    check.start ([&announced] { announced = true; });
    ASSERT_TRUE (testSupport::pumpUntil ([&] { return server.requestCount() == 1; }, 3000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_LT (elapsedMs, UpdateCheck::shutdownBoundMs);
    EXPECT_FALSE (check.isRequestRunning());

    testSupport::pumpMessages (30);
    EXPECT_FALSE (announced);
}
