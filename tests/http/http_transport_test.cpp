// SPDX-License-Identifier: GPL-3.0-or-later
// Time limits, progress and cancel, and the body streamed to a sink.
#include "http/HttpClient.h"
#include "http/HttpErrors.h"
#include "tests/support/Compress.h"
#include "tests/support/ExpectError.h"
#include "tests/support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace zelminor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::errorOf;
using test::httpAnswer;
using test::LocalHttpServer;
using test::ScriptedAnswer;
using test::UnansweredPort;

// One limit short, the other generous enough for a slow (sanitized, busy)
// TLS handshake.
HttpOptions shortLimit(bool connecting) {
    // The test server's CA is trusted in both variants, so the same client can send its first
    // request to one kind of server and the follow-up to another.
    HttpOptions options;
    options.extraCaFile = LocalHttpServer::caFile();
    // With connecting true, a connect or handshake that hangs ends after 300 ms while an answer
    // may take 10 s; with false it is the other way round. Only one limit can therefore run out
    // early, and the message shows which one it was.
    options.connectTimeout = connecting ? 300ms : 10s;
    options.idleTimeout = connecting ? 10s : 300ms;
    return options;
}

// Sends `bytes`, then keeps the connection open without another byte.
ScriptedAnswer held(std::string bytes) {
    ScriptedAnswer answer;
    answer.bytes = std::move(bytes);
    // A close would end the read at once, as a cut-off or missing answer, and the idle limit would
    // never get the chance to run out.
    answer.closeAfter = false;
    return answer;
}

// The header, then each piece after `delay`.
ScriptedAnswer trickled(std::string head, std::vector<std::string> pieces, std::chrono::milliseconds delay) {
    ScriptedAnswer answer;
    answer.bytes = std::move(head);
    answer.laterPieces = std::move(pieces);
    answer.pieceDelay = delay;
    return answer;
}

// Builds a complete answer with one chunk per element, so the caller decides where the chunk
// borders fall. Elements must not be empty: a chunk of size 0 marks the end of the body, and
// whatever follows it would no longer belong to this answer.
std::string chunked(const std::vector<std::string>& chunks) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    char size[32];
    for (const auto& c : chunks) {
        // Chunk sizes are hexadecimal, so 26 bytes are announced as 1a. The buffer is ample: a
        // 64-bit size takes at most 16 digits, plus CR, LF and the closing NUL.
        std::snprintf(size, sizeof size, "%zx\r\n", c.size());
        out += size + c + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Keeps every call instead of a summary: the heads in a list and the ends as a count, so that a
// second begin() or end() shows up in a test just as a missing one does.
class RecordingSink final : public BodySink {
public:
    std::vector<AnswerHead> heads;
    std::vector<std::string> pieces;
    int ends = 0;
    std::function<void()> onWrite;  // may throw to refuse the body

    void begin(const AnswerHead& head) override { heads.push_back(head); }
    void write(std::string_view bytes) override {
        // Runs before the bytes are recorded, so a hook that throws leaves pieces empty. The test
        // with the failing sink relies on this order.
        if (onWrite) onWrite();
        // Makes an owned copy, because the view need not stay valid after write() returns.
        pieces.emplace_back(bytes);
    }
    void end() override { ++ends; }
    std::string body() const {
        std::string out;
        for (const auto& p : pieces) out += p;
        return out;
    }
};

// Where the first request goes.
enum class Target {
    Server,            // the scripted server, over HTTP
    TlsServer,         // the scripted server, over HTTPS
    TlsToPlainServer,  // https:// to the plain server: the handshake is never answered
    Unanswered,        // a port whose connect never completes
};

// Server and TlsServer share a branch because the scheme comes from baseUrl() of a server started
// with modeFor(target). The two other targets need an address of their own, while the follow-up
// request in the tests still goes to the scripted server.
std::string urlFor(Target target, const LocalHttpServer& server, const UnansweredPort& port) {
    switch (target) {
    case Target::Server:
    case Target::TlsServer: return server.baseUrl() + "/r";
    case Target::TlsToPlainServer: return "https://127.0.0.1:" + std::to_string(server.port()) + "/r";
    case Target::Unanswered: return port.baseUrl() + "/r";
    }
    // Not reached for the four enumerators, which each return above; it only gives the function a
    // value on every path.
    return {};
}

LocalHttpServer::Mode modeFor(Target target) {
    return target == Target::TlsServer ? LocalHttpServer::Mode::Https : LocalHttpServer::Mode::Http;
}

// True where the first request gets as far as the script. For the other targets the first answer
// must not be queued, or the follow-up request would receive it instead of its own.
bool answersFirst(Target target) { return target == Target::Server || target == Target::TlsServer; }

// ------------------------------------------------------------ time limits

TEST(HttpTimeLimit, EachLimitEndsTheRequestWithItsMessageAndDropsTheConnection) {
    const std::string connectLimit =
        "Zeitüberschreitung: Die Verbindung zu 127.0.0.1 konnte nicht innerhalb von 0,3 Sekunden aufgebaut werden.";
    const std::string answerLimit = "Zeitüberschreitung: Der Server hat 0,3 Sekunden lang nicht geantwortet.";
    // Ends in a blank because each case appends its own count: "(5 von 10 Bytes)." when the length
    // was announced, "(3 Bytes erhalten)." for a chunked body, whose total is unknown.
    const std::string bodyLimit = "Zeitüberschreitung: Der Server hat 0,3 Sekunden lang keine weiteren Daten gesendet ";
    const struct {
        const char* name;
        Target target;
        // Queued only if answersFirst(target) holds; the empty answers of the first two cases are
        // never sent.
        ScriptedAnswer first;
        std::string expected;
    } cases[] = {
        {"ConnectNeverCompletes", Target::Unanswered, {}, connectLimit},
        {"TlsHandshakeUnanswered", Target::TlsToPlainServer, {}, connectLimit},
        {"StallBeforeStatusLine", Target::Server, held(""), answerLimit},
        {"StallInHeader", Target::Server, held("HTTP/1.1 200 OK\r\nContent-"), answerLimit},
        {"StallInBody", Target::Server, held("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"),
         bodyLimit + "(5 von 10 Bytes)."},
        {"StallInChunkedBody", Target::Server,
         held("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"), bodyLimit + "(3 Bytes erhalten)."},
        {"StallInTlsBody", Target::TlsServer, held("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"),
         bodyLimit + "(5 von 10 Bytes)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case lets connectionsAccepted() start from zero.
        LocalHttpServer server(modeFor(c.target));
        UnansweredPort port;
        if (answersFirst(c.target)) server.enqueue(c.first);
        server.enqueue(httpAnswer(200, "OK", "next", {}, true));
        // The expected text also selects the limit: cases that expect connectLimit get 300 ms to
        // connect, the others 300 ms without a byte. A new connect case with a different text
        // would wait 10 s instead.
        HttpClient client(shortLimit(c.expected == connectLimit));
        EXPECT_EQ(errorOf([&] { client.get(urlFor(c.target, server, port)); }), c.expected);
        // The timed-out connection is given up; the next request gets a new one.
        EXPECT_EQ(client.get(server.baseUrl() + "/next").bytes, "next");
        // The unanswered connect goes to another port, so this server sees the follow-up alone and
        // counts 1. In the other cases it has accepted the timed-out connection as well, which
        // makes 2; reusing that connection would leave the count at 1.
        EXPECT_EQ(server.connectionsAccepted(), c.target == Target::Unanswered ? 1 : 2);
    }
}

TEST(HttpTimeLimit, IdleLimitCountsFromTheLastByte) {
    // 400 ms in all, but never 300 ms without a byte.
    LocalHttpServer server;
    // The pieces are due about 100, 200, 300 and 400 ms after the header. A limit counted from the
    // header would run out around the third piece, whereas one that restarts with each byte has
    // 200 ms to spare.
    server.enqueue(trickled("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", {"a", "b", "c", "d"}, 100ms));
    HttpClient client(shortLimit(false));
    EXPECT_EQ(client.get(server.baseUrl() + "/").bytes, "abcd");
}

// Fixes the number format: a decimal comma, no trailing zeros (300 ms is 0,3 and not 0,300), zeros
// after the comma kept (5 ms is 0,005), and the singular for exactly one second.
TEST(HttpTimeLimit, SecondsInTheMessage) {
    EXPECT_EQ(secondsText(30s), "30 Sekunden");
    EXPECT_EQ(secondsText(1s), "1 Sekunde");
    EXPECT_EQ(secondsText(300ms), "0,3 Sekunden");
    EXPECT_EQ(secondsText(1250ms), "1,25 Sekunden");
    EXPECT_EQ(secondsText(5ms), "0,005 Sekunden");
}

// ------------------------------------------------------------ progress and cancel

std::vector<Phase> distinct(const std::vector<Phase>& phases) {
    // Drops only neighbouring repeats. Connecting, Connecting, Waiting becomes Connecting,
    // Waiting, but a later return to Connecting would stay in the list and fail the comparison
    // with the expected phases.
    std::vector<Phase> out;
    for (Phase p : phases)
        if (out.empty() || out.back() != p) out.push_back(p);
    return out;
}

TEST(HttpCancel, ObserverStopsEachPhaseAtOnceAndTheClientWorksAfterwards) {
    const struct {
        const char* name;
        Target target;
        ScriptedAnswer first;
        std::vector<Phase> phases;  // as the observer sees them, the last one cancelled
    } cases[] = {
        {"Connecting", Target::Unanswered, {}, {Phase::Connecting}},
        {"TlsHandshake", Target::TlsToPlainServer, {}, {Phase::Connecting}},
        {"Waiting", Target::Server, held(""), {Phase::Connecting, Phase::Waiting}},
        {"Receiving", Target::Server, held("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"),
         {Phase::Connecting, Phase::Waiting, Phase::Receiving}},
        {"TlsReceiving", Target::TlsServer, held("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"),
         {Phase::Connecting, Phase::Waiting, Phase::Receiving}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(modeFor(c.target));
        UnansweredPort port;
        if (answersFirst(c.target)) server.enqueue(c.first);
        server.enqueue(httpAnswer(200, "OK", "again"));
        HttpOptions options;  // the default limits: only the cancel ends these requests
        options.extraCaFile = LocalHttpServer::caFile();
        HttpClient client(options);
        std::vector<Phase> seen;
        int callsInPhase = 0;
        Clock::time_point stoppedAt;
        const ProgressObserver observer = [&](const Progress& p) {
            // Recorded before the decision to stop, so the phase in which the cancel happens is in
            // the list too and can match the last entry of c.phases.
            seen.push_back(p.phase);
            // The third call: the client keeps asking while nothing happens.
            if (p.phase != c.phases.back() || ++callsInPhase < 3) return true;
            // Taken right before the refusal, so the time measured in the handler covers only the
            // client's way out and not the wait that came before.
            stoppedAt = Clock::now();
            return false;
        };
        RecordingSink sink;
        // Still holds this text if get() returns normally, so a cancel that was ignored fails the
        // comparison below instead of going unnoticed.
        std::string error = "(no error)";
        try {
            client.get(urlFor(c.target, server, port), sink, observer);
        } catch (const Cancelled& e) {
            EXPECT_LT(Clock::now() - stoppedAt, 200ms);  // generous: the close takes microseconds
            error = e.what();
        }
        EXPECT_EQ(error, "Der Vorgang wurde abgebrochen.");
        EXPECT_EQ(distinct(seen), c.phases);
        // end() tells the sink that the body is complete. A cancelled request must not call it,
        // even where five of the ten bytes have already been written.
        EXPECT_EQ(sink.ends, 0);
        EXPECT_EQ(client.get(server.baseUrl() + "/again").bytes, "again");
        EXPECT_EQ(server.connectionsAccepted(), c.target == Target::Unanswered ? 1 : 2);
    }
}

TEST(HttpProgress, ReceivingCountsBodyBytesAgainstTheAnnouncedLength) {
    const struct {
        const char* name;
        ScriptedAnswer answer;
        // 0 stands for an unknown length, as with a chunked body, which announces none.
        std::uint64_t total;
    } cases[] = {
        {"ContentLength", trickled("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nab", {"cd", "ef"}, 120ms), 6},
        {"Chunked", trickled("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
                             {"2\r\ncd\r\n", "2\r\nef\r\n0\r\n\r\n"}, 120ms),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        server.enqueue(c.answer);
        HttpClient client;
        std::vector<Progress> receiving;
        RecordingSink sink;
        client.get(server.baseUrl() + "/", sink, [&](const Progress& p) {
            // Reports from the phases before the body are left out, as the checks below are about
            // body bytes only.
            if (p.phase == Phase::Receiving) receiving.push_back(p);
            return true;
        });
        EXPECT_EQ(sink.body(), "abcdef");
        ASSERT_FALSE(receiving.empty());
        std::vector<std::uint64_t> done;
        for (const auto& p : receiving) {
            EXPECT_EQ(p.total, c.total);
            done.push_back(p.done);
        }
        // Told from the start and while the pieces arrive (2 or 4 bytes
        // during the pauses), never going back.
        EXPECT_EQ(done.front(), 0u);
        // Equal neighbours pass, which they must, since the observer is also called while no new
        // bytes arrive.
        EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
        // Which count is seen depends on timing, so one of the two is enough: 2 after "ab", 4
        // after "cd". A client that reported only before and after the whole body would fail here.
        EXPECT_TRUE(std::any_of(done.begin(), done.end(), [](std::uint64_t d) { return d == 2 || d == 4; }));
        // The last report may come before the final bytes, so 6 is an upper bound and not a
        // requirement. Counting the chunk framing as body would go beyond it, as the chunked body
        // takes 26 bytes on the wire.
        EXPECT_LE(done.back(), 6u);
    }
}

// A small compressed body that inflates to much in one read still lets the
// observer hear from the transport as often as while bytes arrive.
TEST(HttpProgress, InflatingAManyfoldBodyKeepsTellingTheObserver) {
    // Only counts the bytes; RecordingSink would hold on to the whole inflated body, and the
    // copying would add to the gaps measured here.
    class Discarding final : public BodySink {
    public:
        void begin(const AnswerHead&) override {}
        void write(std::string_view bytes) override { size += bytes.size(); }
        void end() override {}
        std::uint64_t size = 0;
    } sink;
    // One member of 16 MiB of zeros, sixteen times: gzip members follow each other.
    const std::string member = test::compressed(std::string(std::size_t{16} << 20, '\0'), test::Wrapper::Gzip);
    std::string zeros;
    for (int i = 0; i < 16; ++i) zeros += member;
    LocalHttpServer server;
    server.enqueue(httpAnswer(200, "OK", zeros, {"Content-Encoding: gzip"}));
    HttpClient client;
    std::vector<std::chrono::steady_clock::time_point> heard;
    client.get(server.baseUrl() + "/", sink, [&](const Progress& p) {
        if (p.phase == Phase::Receiving) heard.push_back(std::chrono::steady_clock::now());
        return true;
    });
    // Sixteen members of 16 MiB make 256 MiB. A decoder that stopped at the end of the first gzip
    // member would deliver 16 MiB.
    EXPECT_EQ(sink.size, std::uint64_t{256} << 20);
    // A gap needs two reports. With fewer the loop below would not run, longest would stay zero
    // and the final check would pass without having measured anything.
    ASSERT_GE(heard.size(), 2u);
    std::chrono::steady_clock::duration longest{};
    for (std::size_t i = 1; i < heard.size(); ++i) longest = std::max(longest, heard[i] - heard[i - 1]);
    EXPECT_LE(longest, 100ms);
}

// ------------------------------------------------------------ streaming

TEST(HttpStreaming, SinkGetsTheHeadThenThePiecesThenTheEnd) {
    LocalHttpServer server;
    server.enqueue({"HTTP/1.1 201 Created\r\nContent-Type: text/csv; charset=UTF-8\r\nContent-Encoding: identity\r\n"
                    "Content-Length: 5\r\n\r\nhello"});
    HttpClient client;
    RecordingSink sink;
    client.get(server.baseUrl() + "/", sink);
    ASSERT_EQ(sink.heads.size(), 1u);
    EXPECT_EQ(sink.heads[0].status, 201);
    EXPECT_EQ(sink.heads[0].contentType, "text/csv; charset=UTF-8");
    // The answer said identity, which means that no coding was applied, and the client reports
    // that as an empty string.
    EXPECT_EQ(sink.heads[0].contentEncoding, "");
    EXPECT_EQ(sink.heads[0].contentLength, 5u);
    // Compared as one string, because the split of the five bytes into write() calls depends on
    // how they are read.
    EXPECT_EQ(sink.body(), "hello");
    EXPECT_EQ(sink.ends, 1);
}

TEST(HttpStreaming, OneBytePerChunkGivesTheSameBodyAsOnePiece) {
    // The literal is split before the last e because a hex escape takes in every hex digit that
    // follows; "\x9Fe" would be read as one escape that does not fit a char.
    std::string body = "Datum;Betrag\r\n2024-01-01;1,50\r\nGr\xC3\xBC\xC3\x9F" "e\r\n";
    // The explicit length keeps the leading NUL, at which a plain C string would end: 1 NUL, 8
    // characters of text, CR and LF make 11.
    body += std::string("\0nach NUL\r\n", 11);
    // Adds the byte values 0 to 199, among them CR, LF and bytes that are not valid UTF-8, so
    // chunk data must be taken by its length and never searched for line ends.
    for (int i = 0; i < 200; ++i) body += static_cast<char>(i);
    std::vector<std::string> bytes;
    for (char ch : body) bytes.emplace_back(1, ch);

    LocalHttpServer server;
    server.enqueue({chunked(bytes)});
    server.enqueue(httpAnswer(200, "OK", body));
    HttpClient client;
    RecordingSink sink;
    client.get(server.baseUrl() + "/chunked", sink);
    EXPECT_EQ(sink.pieces.size(), body.size());  // each byte reaches the sink as it comes
    EXPECT_EQ(sink.body(), body);
    EXPECT_EQ(client.get(server.baseUrl() + "/whole").bytes, body);
}

TEST(HttpStreaming, RefusedAnswersNeverReachTheSinkAndAFailingSinkEndsTheRequest) {
    const struct {
        const char* name;
        ScriptedAnswer answer;
        std::function<void()> onWrite;
        std::string expected;
        // Expected calls of begin(): none where the status itself is refused, one where the head
        // was delivered before write() threw.
        std::size_t heads;
    } cases[] = {
        {"NotFound", httpAnswer(404, "Not Found", "no"), {}, "HTTP/1.1 404 Not Found", 0},
        {"Redirect", httpAnswer(302, "Found", "elsewhere", {"Location: /x"}), {}, "HTTP/1.1 302 Found", 0},
        {"SinkFails", httpAnswer(200, "OK", "body", {}, true), [] { throw Error("Datei voll"); }, "Datei voll", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        server.enqueue(c.answer);
        // Also catches a followed redirect: the request for /x would receive this answer, get()
        // would succeed and the expected error would be missing.
        server.enqueue(httpAnswer(200, "OK", "next"));
        HttpClient client;
        RecordingSink sink;
        sink.onWrite = c.onWrite;
        // For the failing sink this means that its own exception leaves get() with the text
        // unchanged.
        EXPECT_EQ(errorOf([&] { client.get(server.baseUrl() + "/", sink); }), c.expected);
        EXPECT_EQ(sink.heads.size(), c.heads);
        EXPECT_TRUE(sink.pieces.empty());
        EXPECT_EQ(sink.ends, 0);
        // A failed answer's connection is never used again.
        EXPECT_EQ(client.get(server.baseUrl() + "/").bytes, "next");
        EXPECT_EQ(server.connectionsAccepted(), 2);
    }
}

}  // namespace
}  // namespace zelminor
