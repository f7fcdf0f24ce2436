/*
 * Runs the update check against loopback servers whose status, body and pace each test chooses,
 * then looks at what was announced, the final state and the time taken. LoopbackServer answers
 * from its own thread and passes counters and the request line back to the test thread, while
 * UnansweredPort stalls a client before it is even connected. Tests of a single check go through
 * checkAgainst; tests with editors or plugin instances first put their check in place as the
 * process-wide one. Results reach the message thread as posted messages, so a test has to pump
 * messages before it reads them.
 */
#include "EditorTestSupport.h"

#include "editor/UpdateCheck.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
/** An HTTP server on 127.0.0.1 (a free port) that answers every request the same way:
    a status and a body at once, the body one byte a second, or nothing at all; or that
    accepts a connection and then neither reads nor writes (a TLS client then waits for
    the server's side of the handshake). Every loop is bounded; the server stops when it is
    destroyed. */
class LoopbackServer : private juce::Thread
{
public:
    // The last two differ in what the server sees: with never the request is read and counted,
    // with silentFromTheStart its bytes stay in the socket, so requestCount() stays 0 and
    // bytesWaiting() rises.
    enum class Delivery { whole, oneBytePerSecond, never, silentFromTheStart };

    // The defaults let a test write just { 200, body } and get the whole answer at once.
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

        // Port 0 lets the system pick a free port, so the address functions have a port to report
        // only after this call. The thread starts only when there is a listener to poll.
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~LoopbackServer() override
    {
        // The flag goes up before the listener closes, so a loop woken by the closed socket finds
        // it set and leaves. The server's waits run in steps of 20 ms, which keeps the thread's
        // end well inside the 3 seconds; it must be gone before the members it uses are destroyed.
        signalThreadShouldExit();
        listener.close();
        stopThread (3000);
    }

    juce::String address() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }
    juce::String secureAddress() const { return "https://127.0.0.1:" + juce::String (listener.getBoundPort()); }
    // Counts requests whose head was read, before any answer is sent, so a test can use it to
    // learn that the client is now waiting.
    int requestCount() const { return requests.load(); }
    int bytesWaiting() const { return waiting.load(); }
    juce::String lastRequestLine() const { const juce::ScopedLock lock (requestLock); return lastLine; }

private:
    // Longer than any wait in these tests, so a stalled connection ends because the client gives
    // up or the server is destroyed, not by this bound.
    static constexpr int maxWaitMs = 30000;

    void run() override
    {
        while (! threadShouldExit())
        {
            // Polling keeps the accept below from blocking while the server is asked to stop.
            // Connections are served one after the other; a second client waits in the listener's
            // queue until serve() returns.
            if (listener.waitUntilReady (true, 20) != 1)
                continue;

            // Owned by this pass of the loop, so the connection closes as soon as serve() returns,
            // as the "Connection: close" header promises.
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

            if (connection != nullptr)
                serve (*connection);
        }
    }

    void serve (juce::StreamingSocket& connection)
    {
        // Must come before readRequest(), which would take the client's bytes out of the socket
        // and leave nothing to count.
        if (reply.delivery == Delivery::silentFromTheStart)
        {
            holdWithoutReading (connection);
            return;
        }

        if (! readRequest (connection))
            return;

        auto body = reply.body;
        // The length is that of the full body even when it trickles, so the client knows that more
        // is due. A document such as versionsDocument ("2.0.0") has 40 bytes and takes about 40
        // seconds at a byte a second.
        const juce::String head = "HTTP/1.1 " + juce::String (reply.status) + " Reply\r\n"
                                  "Content-Type: application/json\r\n"
                                  "Content-Length: " + juce::String ((int) body.size()) + "\r\n"
                                  "Connection: close\r\n\r\n";

        if (reply.delivery == Delivery::never)
        {
            // Returning at once would close the connection, and the client would see an ended
            // connection instead of a silent one.
            waitMs (maxWaitMs);
            return;
        }

        // The head goes out in one piece for the slow delivery too, so the client already has its
        // status and length when it stalls in the body.
        if (! send (connection, head.toStdString()))
            return;

        if (reply.delivery == Delivery::whole)
        {
            send (connection, body);
            return;
        }

        // A failed send means the client hung up, and a false waitMs() means the server is
        // stopping; either ends the trickle early.
        for (const auto byte : body)
            if (! send (connection, std::string (1, byte)) || ! waitMs (1000))
                return;
    }

    // Collects the request until the blank line that ends its head, or until 8192 bytes are in.
    // The head may arrive in pieces, so each round searches all that was read so far. A client
    // that takes more than 2 seconds or hangs up gets no answer and is not counted.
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
            // The last argument makes the read return what has arrived; a blocking read would wait
            // for 512 bytes, which a short GET request does not fill.
            const auto bytesRead = connection.read (buffer, (int) sizeof (buffer), false);

            if (bytesRead <= 0)
                return false;

            request.append (buffer, (size_t) bytesRead);
        }

        {
            // The line is stored before the count goes up, so a test that has seen the count
            // change reads the line of that request. The lock is needed because the string is
            // written here and copied on the test's thread.
            const juce::ScopedLock lock (requestLock);
            lastLine = juce::String (request).upToFirstOccurrenceOf ("\r\n", false, false);
        }

        ++requests;
        return true;
    }

    /** Keeps the connection open without reading or writing a byte, as a stalled server or
        a firewall that drops the answers does, until the server stops or `maxWaitMs`
        passed; counts what the client sent (left unread in the socket). */
    void holdWithoutReading (juce::StreamingSocket& connection)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxWaitMs;

        while (! threadShouldExit() && juce::Time::getMillisecondCounter() < end)
        {
            int unread = 0;

            // FIONREAD reports how many bytes could be read without taking them, so the client's
            // data is seen while the server stays silent.
            if (::ioctl (connection.getRawSocketHandle(), FIONREAD, &unread) == 0)
                waiting = unread;

            juce::Thread::sleep (20);
        }
    }

    // An empty body counts as sent without a call to write(); a partial write counts as a failure.
    static bool send (juce::StreamingSocket& connection, const std::string& bytes)
    {
        return bytes.empty() || connection.write (bytes.data(), (int) bytes.size()) == (int) bytes.size();
    }

    /** Waits `ms`, in short steps so a stopping server ends at once; false when stopping. */
    bool waitMs (int ms)
    {
        // Counts the sleeps, not the clock: 1000 ms are 50 steps of 20 ms, and the real wait may
        // be a little longer.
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
    // Both counters are written on the server's thread and read on the test's, hence atomic.
    std::atomic<int> requests { 0 };
    std::atomic<int> waiting { 0 };
    juce::CriticalSection requestLock;
    juce::String lastLine;
};

/** A port on 127.0.0.1 where connection attempts go unanswered, as behind a firewall that
    drops packets: it listens with a full queue and never accepts, so the system drops
    every further connection request. */
class UnansweredPort
{
public:
    UnansweredPort()
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        // The zeroed address asks for any free port, and getsockname() writes the chosen one back
        // into it. The fillers below connect to that same address.
        if (listener < 0
            || ::bind (listener, reinterpret_cast<sockaddr*> (&address), length) != 0
            || ::listen (listener, 0) != 0
            || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return;

        // Stays 0 when any step above failed, which is how isReady() tells.
        port = ntohs (address.sin_port);

        // Connections that fill the queue; the first one left waiting shows it is full.
        for (int attempt = 0; attempt < maxFillers && attemptsWaiting() == 0; ++attempt)
        {
            // Non-blocking, so that connect() returns at once; the filler that finds the queue
            // full would otherwise hold the test here.
            const auto filler = ::socket (AF_INET, SOCK_STREAM, 0);
            ::fcntl (filler, F_SETFL, O_NONBLOCK);
            ::connect (filler, reinterpret_cast<sockaddr*> (&address), sizeof (address));
            // Kept open until the destructor, because the queue has to stay full for as long as
            // the port is in use.
            fillers.push_back (filler);
            // A filler that the system does connect leaves the count at 0, so this wait runs out
            // after 200 ms and the loop adds the next one. With 8 fillers at most, the constructor
            // waits about 1.6 seconds in the worst case.
            testSupport::pumpUntil ([this] { return attemptsWaiting() > 0; }, 200);
        }

        // The baseline for hasNewAttemptWaiting(): the waiting filler stays in the table, so the
        // attempt of the check under test shows only as a count above this one.
        fillersWaiting = attemptsWaiting();
    }

    ~UnansweredPort()
    {
        for (const auto filler : fillers)
            ::close (filler);

        if (listener >= 0)
            ::close (listener);
    }

    bool isReady() const { return port != 0 && fillersWaiting > 0; }
    juce::String address() const { return "https://127.0.0.1:" + juce::String (port); }

    /** True once a connection attempt besides the fillers waits for an answer. */
    bool hasNewAttemptWaiting() const { return attemptsWaiting() > fillersWaiting; }

private:
    static constexpr int maxFillers = 8;
    static constexpr const char* synSentState = "02";

    /** Connections to this port that sent their request and wait for an answer (SYN sent). */
    int attemptsWaiting() const
    {
        // Linux's table of IPv4 TCP sockets, read afresh on each call. It shows the state of a
        // connection that the listening side has not been told about.
        std::ifstream table ("/proc/net/tcp");
        std::string line;
        std::getline (table, line);   // the column titles
        // The table writes a port as four upper-case hex digits after the address: 8080 gives
        // ":1F90", and 80 needs the padding to give ":0050".
        const auto remoteSuffix = ":" + juce::String::toHexString (port).paddedLeft ('0', 4).toUpperCase().toStdString();
        int waiting = 0;

        while (std::getline (table, line))
        {
            std::istringstream fields (line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;

            // The size test comes first because the subtraction below would wrap around for a
            // remote field shorter than the suffix, such as the empty one of a blank line.
            if (remote.size() > remoteSuffix.size()
                && remote.compare (remote.size() - remoteSuffix.size(), remoteSuffix.size(), remoteSuffix) == 0
                && state == synSentState)
                ++waiting;
        }

        return waiting;
    }

    // Negative until the socket exists, so the destructor does not close a descriptor that was
    // never opened.
    int listener = -1;
    int port = 0;
    int fillersWaiting = 0;
    std::vector<int> fillers;
};

/** Runs one check against `server` and reports whether it announced a newer version
    (after its request ended and its message was delivered), and how long it took. */
struct Outcome
{
    bool announced = false;
    UpdateCheck::State state = UpdateCheck::notStarted;
    double seconds = 0;
};

// The server behind `address` must outlive this call. The check is local and goes with it, so no
// notice can arrive once the outcome is returned.
Outcome checkAgainst (const juce::String& address, const juce::StringArray& libraryNames = UpdateCheck::httpLibraryNames)
{
    UpdateCheck check (address, libraryNames);
    juce::Component editor;
    Outcome outcome;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // A fresh check has no answer yet, so start() must return false and leave the notice to the
    // callback.
    EXPECT_FALSE (check.start (editor, [&outcome] { outcome.announced = true; }));
    // The limit of 8 seconds has to lie above the request deadline plus its tolerance, or the slow
    // servers would fail here and not in their own test.
    EXPECT_TRUE (testSupport::pumpUntil ([&] { return ! check.isRequestRunning(); }, 8000));
    // Taken before the messages are delivered, so that the time covers only the request.
    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    testSupport::deliverPostedMessages();
    outcome.state = check.getState();
    return outcome;
}

std::string versionsDocument (const std::string& version)
{
    // The other entry is far above the running version: a check that read the wrong key would
    // announce an update in cases that expect none.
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

    // The expected results fit a running version of 1.0.0 and a missing or non-numeric part that
    // counts as 0: "1.a.5" then reads as 1.0.5 and is newer, "v1.2.0" as 0.2.0 and is older.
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

    // Well-formed and with a newer version at the very front, so only its size, over 71,680 bytes
    // against a limit of 65,536, can keep it from being announced.
    const std::string oversized = "{ \"brindle\": \"2.0.0\", \"padding\": \"" + std::string (70 * 1024, 'x') + "\" }";

    // The error and redirect replies carry a newer version on purpose: the status alone has to
    // hold the notice back.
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
        const auto outcome = checkAgainst (server.address());

        EXPECT_EQ (outcome.announced, c.announced);
        // startedOrOver covers a refused answer as well as one that is not newer, so the state
        // does not tell the two apart.
        EXPECT_EQ (outcome.state, c.announced ? UpdateCheck::newerFound : UpdateCheck::startedOrOver);
        // Exactly one also for the error and redirect replies: a failed check is not repeated.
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
        const auto outcome = checkAgainst (server.address());

        EXPECT_FALSE (outcome.announced);
        EXPECT_EQ (outcome.state, UpdateCheck::startedOrOver);
        // The lower bound shows that the check waited for its deadline and did not fail early for
        // another reason; the upper one shows that bytes still trickling in do not extend it.
        EXPECT_GT (outcome.seconds, deadlineSeconds - 0.5);
        EXPECT_LT (outcome.seconds, deadlineSeconds + 1.5);
    }
}

TEST (UpdateCheck, WithoutAServerAddressNothingIsRequestedOrOpened)
{
    BrowserStandIn browser;
    UpdateCheck check ({});
    juce::Component editor;

    EXPECT_FALSE (check.start (editor, [] { FAIL() << "nothing may be announced"; }));
    EXPECT_FALSE (check.isRequestRunning());
    // The start is used up although no request ran.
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
    // Has to be in place before the first editor opens. On leaving, the order reverses: editors
    // first, then this replacement, the check and last the server.
    UpdateCheck::ScopedInstance processWide (check);

    {
        // Three instances, each with its editor open: the answer reaches every one of them.
        testSupport::EditorFixture first, second, third;

        ASSERT_TRUE (testSupport::pumpUntil ([&]
        {
            return first.editor.updateButton.isVisible() && second.editor.updateButton.isVisible()
                   && third.editor.updateButton.isVisible();
        }, 4000));

        // An editor opened after the answer shows the notice at once, without asking again.
        testSupport::EditorFixture later;
        EXPECT_TRUE (later.editor.updateButton.isVisible());

        // The notice opens the fixed product page, whatever the server's document says.
        later.editor.updateButton.triggerClick();
        // triggerClick() only posts the click, so the page opens once messages have run.
        ASSERT_TRUE (testSupport::pumpUntil ([&] { return ! browser.opened.isEmpty(); }, 2000));
        EXPECT_EQ (browser.opened.joinIntoString (" | "), server.address() + "/plugins/brindle");
        EXPECT_TRUE (later.editor.updateButton.isVisible());
    }

    // Gives a second request, had any editor started one, time to reach the server before the
    // count is read.
    testSupport::pumpMessages (50);
    EXPECT_EQ (server.requestCount(), 1);
}

TEST (UpdateCheck, AnEditorClosedBeforeTheAnswerLeavesItForTheNextEditor)
{
    testSupport::ScopedTemporaryHome home;
    LoopbackServer server ({ 200, versionsDocument ("1.0.1") });
    UpdateCheck check (server.address());
    UpdateCheck::ScopedInstance processWide (check);

    // Outlives its editor on purpose: the end of the last plugin instance would end the running
    // request, and this test needs the answer to arrive.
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

TEST (UpdateCheck, TheLastPluginInstanceEndsAStalledRequestWithinTheBoundInEveryPhase)
{
    enum class Phase { connecting, tlsHandshake, waitingForTheAnswer, readingTheBody };

    struct Case
    {
        const char* name;
        Phase phase;
    };

    const Case cases[] {
        { "connecting to a port that drops every attempt", Phase::connecting },
        { "TLS handshake that the server never answers", Phase::tlsHandshake },
        { "request sent, no answer", Phase::waitingForTheAnswer },
        { "body trickling in a byte a second", Phase::readingTheBody },
    };

    constexpr double stalledForMs = 1000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testSupport::ScopedTemporaryHome home;
        std::unique_ptr<UnansweredPort> port;
        std::unique_ptr<LoopbackServer> server;
        juce::String address;
        // Captures the pointers above by reference, so they are declared outside the switch and
        // live until the phase has been reached.
        std::function<bool()> phaseReached;

        switch (c.phase)
        {
            case Phase::connecting:
                port = std::make_unique<UnansweredPort>();
                ASSERT_TRUE (port->isReady());
                address = port->address();
                phaseReached = [&port] { return port->hasNewAttemptWaiting(); };
                break;

            case Phase::tlsHandshake:
                server = std::make_unique<LoopbackServer> (LoopbackServer::Reply { 200, versionsDocument ("2.0.0"), LoopbackServer::Delivery::silentFromTheStart });
                address = server->secureAddress();
                phaseReached = [&server] { return server->bytesWaiting() > 0; };   // the client's hello arrived
                break;

            // One condition serves both phases because the count rises before any answer is sent.
            // The second spent stalled below then leaves the client waiting for the head in one
            // case and inside the body in the other.
            case Phase::waitingForTheAnswer:
            case Phase::readingTheBody:
                server = std::make_unique<LoopbackServer> (LoopbackServer::Reply { 200, versionsDocument ("2.0.0"),
                    c.phase == Phase::readingTheBody ? LoopbackServer::Delivery::oneBytePerSecond : LoopbackServer::Delivery::never });
                address = server->address();
                phaseReached = [&server] { return server->requestCount() == 1; };
                break;
        }

        UpdateCheck check (address);
        UpdateCheck::ScopedInstance processWide (check);

        // The only instance in this test, so destroying it is what ends the request. The bare
        // component merely stands in for an editor.
        auto processor = std::make_unique<OrvaneProcessor>();
        juce::Component editor;
        auto announced = false;
        check.start (editor, [&announced] { announced = true; });
        ASSERT_TRUE (testSupport::pumpUntil (phaseReached, 3000));

        // The host closes while the request is stuck in this phase, past the HTTP client's
        // own short timers, which otherwise wake it early by chance.
        const auto reachedMs = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (testSupport::pumpUntil ([&]
        {
            return juce::Time::getMillisecondCounterHiRes() - reachedMs > stalledForMs;
        }, 3000));
        // If the request had already ended by itself, the time measured below would prove nothing.
        ASSERT_TRUE (check.isRequestRunning());

        const auto started = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;

        EXPECT_LT (elapsedMs, UpdateCheck::shutdownBoundMs);
        EXPECT_FALSE (check.isRequestRunning());

        // Delivers a notice that may have been posted during the shutdown while `announced` still
        // exists, so that it would be noticed.
        testSupport::pumpMessages (30);
        EXPECT_FALSE (announced);
    }
}

TEST (UpdateCheck, AnAnswerNestedDeeperThanItsFormatIsRefusedBeforeItIsParsed)
{
    // JSON's parser recurses once per level: tens of thousands of levels, well within the
    // size limit, would overflow the stack of the thread reading the answer.
    constexpr size_t checkThreadStackBytes = 256 * 1024;

    const auto repeated = [] (const std::string& unit, int times)
    {
        std::string result;

        for (int count = 0; count < times; ++count)
            result += unit;

        return result;
    };

    struct Case
    {
        const char* name;
        std::string body;
        const char* latest;
    };

    // The root object is itself a level, so maxAnswerNesting - 1 arrays inside it reach the limit
    // exactly and maxAnswerNesting arrays exceed it by one. The 40,000 brackets in a string must
    // not count; the escaped quote at its end catches a scan that takes it for the closing one.
    const Case cases[] {
        { "45,000 opening brackets", repeated ("[", 45000), "" },
        { "20,000 nested objects", repeated ("{\"a\":", 20000) + "1" + repeated ("}", 20000), "" },
        { "the entry after deep arrays", "{ \"other\": " + repeated ("[", 30000) + repeated ("]", 30000) + ", \"brindle\": \"2.0.0\" }", "" },
        { "closing brackets first", repeated ("]", 100) + repeated ("[", 30000), "" },
        { "one level more than allowed", "{ \"brindle\": \"2.0.0\", \"other\": " + repeated ("[", UpdateCheck::maxAnswerNesting) + repeated ("]", UpdateCheck::maxAnswerNesting) + " }", "" },
        { "as deep as allowed", "{ \"brindle\": \"2.0.0\", \"other\": " + repeated ("[", UpdateCheck::maxAnswerNesting - 1) + repeated ("]", UpdateCheck::maxAnswerNesting - 1) + " }", "2.0.0" },
        { "brackets inside strings", "{ \"notes\": \"" + repeated ("[{", 20000) + "\\\"\", \"brindle\": \"2.0.0\", \"more\": '" + repeated ("[", 100) + "' }", "2.0.0" },
        { "a plain versions document", versionsDocument ("1.2.3"), "1.2.3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String latest;
        // An overflow would end the whole process instead of failing an expectation, so the small
        // stack shows that the depth is refused before the parser runs. `latest` is read only
        // after the thread has finished.
        ASSERT_TRUE (testSupport::runOnThreadWithStack (checkThreadStackBytes, [&]
        {
            latest = UpdateCheck::latestVersionIn (juce::String::fromUTF8 (c.body.data(), (int) c.body.size()));
        }, 10000));
        EXPECT_EQ (latest, juce::String (c.latest));
    }

    // Through a server, on the check's own thread: 65,000 levels, just within the size limit.
    LoopbackServer server ({ 200, repeated ("[", 65000) });
    const auto outcome = checkAgainst (server.address());
    EXPECT_FALSE (outcome.announced);
    EXPECT_EQ (outcome.state, UpdateCheck::startedOrOver);
    // The request did go out, so the answer was refused after it arrived.
    EXPECT_EQ (server.requestCount(), 1);
}

TEST (UpdateCheck, WithoutLibcurlNothingIsRequested)
{
    // The module does not link libcurl: on a system without it the check asks nothing.
    LoopbackServer server ({ 200, versionsDocument ("2.0.0") });
    // Neither a bare name nor a full path leads to a library here, so the check runs out of
    // candidates. The server would offer a newer version, and its count of 0 below shows that it
    // was not contacted.
    const auto outcome = checkAgainst (server.address(), { "libbrindle-absent.so.1", "/nonexistent/libcurl.so.4" });

    EXPECT_FALSE (outcome.announced);
    EXPECT_EQ (outcome.state, UpdateCheck::startedOrOver);
    EXPECT_EQ (server.requestCount(), 0);
}
