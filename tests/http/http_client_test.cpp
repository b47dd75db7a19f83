// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Error.h"
#include "http/HttpClient.h"
#include "tests/support/BodyPieces.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectError.h"
#include "tests/support/LocalHttpServer.h"

// Boost 1.74's asio/awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace zelminor {
namespace {

using test::PrintTo;

using test::errorOf;
using test::httpAnswer;
using test::LocalHttpServer;
using test::ScriptedAnswer;

// Drives a real client against scripted servers on this machine and compares the exact request
// bytes, the bodies and the error texts. Each test queues answers first, then calls get(), then
// looks at what the server recorded: requests, accepted connections and, for TLS, the server names
// asked for. The number of connections is how the tests see whether the client reused one, opened
// another or repeated a request. Failures arrive as exceptions, whose messages errorOf() turns
// into text. The constant holds the header lines expected after Host in each request, in this
// order.
const std::string kHeaders =
    "Accept: text/html, */*\r\n"
    "Accept-Encoding: identity\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

// Sends the bytes just as given, so a case can hold broken or cut-off answers. Closing afterwards
// is the default, which also ends a body that has no length.
ScriptedAnswer raw(std::string bytes, bool closeAfter = true) { return {std::move(bytes), closeAfter}; }

// A complete 200 answer after which the server leaves the connection open, so the next request can
// use it again.
ScriptedAnswer keepAlive(const std::string& body, std::vector<std::string> headers = {}) {
    return httpAnswer(200, "OK", body, headers, true);
}

// ------------------------------------------------------------ request bytes

TEST(HttpRequest, ExactBytesWithPortBackslashAndNonAscii) {
    LocalHttpServer server;
    server.enqueue(httpAnswer(200, "OK", "x"));
    HttpClient client;
    // Backslashes become slashes in the path and in the query alike. The name holds the two UTF-8
    // bytes of one letter.
    client.get(server.baseUrl() + "/a\\b\\c.php?id=M\xC3\xBCller&x=\\");
    // The port belongs in the Host line because it isn't the default one for http.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    ASSERT_EQ(server.requests().size(), 1u);
    // Each of the two UTF-8 bytes of "ü" becomes "?".
    EXPECT_EQ(server.requests()[0], "GET /a/b/c.php?id=M??ller&x=/ HTTP/1.1\r\n" + host + kHeaders + "\r\n");
}

// A caller's headers (an API token) follow the usual ones; a refused answer
// tells its status and Retry-After, and a header that would break the
// request's lines is refused before anything is sent.
TEST(HttpRequest, ExtraHeadersAndWhatARefusalSays) {
    LocalHttpServer server;
    // The spaces around the value are there on purpose: the client must report it trimmed, as "7".
    server.enqueue(httpAnswer(429, "Too Many Requests", "", {"Retry-After:  7 "}));
    server.enqueue(httpAnswer(200, "OK", "[]"));
    HttpClient client;
    test::RecordingSink sink;
    RefusedAnswer refused;
    // The extras carry a pointer to refused, which get() fills in when the answer is refused. The
    // variable has to live as long as the extras are used.
    RequestExtras extras{{{"Authorization", "Bearer t0k"}}, &refused};
    EXPECT_EQ(errorOf([&] { client.get(server.baseUrl() + "/p", sink, {}, extras); }),
              "HTTP/1.1 429 Too Many Requests");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.retryAfter, "7");
    // The body of a refused answer must not reach the sink, which would otherwise take an error
    // page for the start of a report.
    EXPECT_EQ(sink.begins, 0);
    // Cleared so that the next check can show that a successful request leaves it untouched.
    refused = {};
    client.get(server.baseUrl() + "/p", sink, {}, extras);
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(sink.bytes, "[]");
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1], "GET /p HTTP/1.1\r\n" + host + kHeaders + "Authorization: Bearer t0k\r\n\r\n");

    // A line break in a value or a name would start a header line of its own. An empty name and
    // the control character 0x7F are refused as well.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Authorization", "Bearer a\r\nX: y"}, {"X\n", "v"}, {"", "v"}, {"A", "\x7F"}}) {
        RequestExtras bad{{{name, value}}, nullptr};
        EXPECT_EQ(errorOf([&] { client.get(server.baseUrl() + "/p", sink, {}, bad); }),
                  "Ein Kopffeld der Anfrage enthält unzulässige Zeichen.");
    }
    // Still the two requests from above: none of the four bad headers led to anything being sent.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpRequest, HostWithoutTheDefaultPort) {
    std::unique_ptr<LocalHttpServer> server;
    try {
        // Port 80 often needs special rights or is already taken. That says nothing about the
        // client, so the test is skipped and not failed.
        server = std::make_unique<LocalHttpServer>(LocalHttpServer::Mode::Http, 80);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "port 80 not available here: " << e.what();
    }
    server->enqueue(httpAnswer(200, "OK", "x"));
    HttpClient client;
    // The address spells out the port, yet the Host line must leave it out, because 80 is the
    // default for http.
    client.get("http://127.0.0.1:80/p");
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0], "GET /p HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kHeaders + "\r\n");
}

// Steps on one client: the path requested, the cookies the answer sets, the
// Cookie header the request must carry (empty: none).
struct CookieStep {
    const char* path;
    std::vector<std::string> setCookies;
    const char* expectedCookie;
};

TEST(HttpRequest, CookiesGoBackToTheHostUnderTheirPath) {
    // The steps build on each other, and cookies set by one answer count from the next request on.
    // "area" has no Path and gets "/login" from the address that set it. The request to
    // "/login/other" still carries sid=abc, and its answer makes it "new" for "/". There "area" is
    // deleted with Max-Age=0 under its own path, so "/login/x" sends just sid=new. An Expires date
    // in the past then removes sid, and the cookie for a foreign domain is not stored.
    const std::vector<CookieStep> steps = {
        {"/login/form.php", {"Set-Cookie: sid=abc; Path=/", "Set-Cookie: area=7", "Set-Cookie: deep=1; Path=/stats; HttpOnly"}, ""},
        {"/stats/x.php?q=1", {}, "deep=1; sid=abc"},  // longer path first
        {"/statsother", {}, "sid=abc"},                 // "/stats" is not a prefix segment of it
        {"/login/other", {"Set-Cookie: sid=new; Path=/"}, "area=7; sid=abc"},  // default path "/login"
        {"/", {"Set-Cookie: area=gone; Max-Age=0; Path=/login"}, "sid=new"},
        {"/login/x", {"Set-Cookie: sid=old; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/"}, "sid=new"},
        {"/login/x", {"Set-Cookie: foreign=1; Domain=example.com"}, ""},
        {"/login/x", {}, ""},
    };
    LocalHttpServer server;
    // Read by the server's handler while the test moves it on, hence atomic. It changes only after
    // get() has returned, so each request is answered with its own step's cookies.
    std::atomic<std::size_t> index = 0;
    server.setHandler([&](const std::string&) { return httpAnswer(200, "OK", "x", steps[index].setCookies, true); });
    HttpClient client;
    for (index = 0; index < steps.size(); ++index) {
        SCOPED_TRACE(std::to_string(index) + " " + steps[index].path);
        client.get(server.baseUrl() + steps[index].path);
        const std::string head = server.requests().back();
        // Cookie is the last header line. When none is expected, the head must end right after the
        // User-Agent line, which proves that no Cookie line follows it.
        const std::string expected = *steps[index].expectedCookie
                                         ? "Cookie: " + std::string(steps[index].expectedCookie) + "\r\n\r\n"
                                         : kHeaders.substr(kHeaders.rfind("User-Agent")) + "\r\n";
        EXPECT_TRUE(head.ends_with(expected)) << head;
    }
}

TEST(HttpRequest, CookiesStayWithTheirHostAndClient) {
    LocalHttpServer first, second;
    first.enqueue(httpAnswer(200, "OK", "x", {"Set-Cookie: sid=1"}));
    second.enqueue(httpAnswer(200, "OK", "x"));
    HttpClient client;
    client.get(first.baseUrl() + "/");
    // Same IP, other port: cookies don't care about ports.
    client.get(second.baseUrl() + "/");
    EXPECT_NE(second.requests()[0].find("Cookie: sid=1\r\n"), std::string::npos);

    // The jar belongs to the client object, so a second client asking the same server starts
    // without cookies.
    HttpClient fresh;
    fresh.get(first.baseUrl() + "/");
    EXPECT_EQ(first.requests()[1].find("Cookie"), std::string::npos);
}

// ------------------------------------------------------------ answers

struct AnswerCase {
    const char* name;
    // The whole answer as it goes over the wire. The server closes the connection after it.
    std::string bytes;
    std::string expectedBody;   // when no error
    std::string expectedError;  // empty: success
    // Whether the Content-Type names UTF-8 as the charset. Without a charset, or with another one,
    // the body counts as not UTF-8.
    bool utf8 = false;
};

class HttpAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(HttpAnswer, GivesBodyOrStatusLine) {
    const AnswerCase& c = GetParam();
    LocalHttpServer server;
    server.enqueue(raw(c.bytes));
    HttpClient client;
    HttpBody body;
    // body is declared outside so that it can be examined after the call. errorOf() returns "(no
    // error)" when nothing was thrown.
    const std::string error = errorOf([&] { body = client.get(server.baseUrl() + "/r"); });
    if (c.expectedError.empty()) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(body.bytes, c.expectedBody);
        EXPECT_EQ(body.utf8, c.utf8);
    } else {
        // For a refused status the error is the status line as received, down to the trailing
        // space of an empty reason, with Latin-1 letters turned into UTF-8. A Location header
        // makes even a 200 answer a failure, because redirects are not followed.
        EXPECT_EQ(error, c.expectedError);
    }
    // A failure on a fresh connection is never sent again.
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

// Ends the header block and adds a body of matching length, so a case can put it behind any
// complete header lines.
const std::string kHello = "Content-Length: 5\r\n\r\nhello";

// The end of a body comes from its length, from the last chunk or from the close, and the text
// after ";" in a chunk size is skipped. Any number of 100 answers may come first, but 101 is
// final. BinaryBody gives its size, 38 header bytes plus 4, because the string would otherwise
// stop at the zero byte. An end inside the status line counts as no answer, while an end in the
// header or body has a message of its own, with the bytes received in the latter case.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HttpAnswer,
    ::testing::Values(
        AnswerCase{"ContentLength", "HTTP/1.1 200 OK\r\n" + kHello, "hello", ""},
        AnswerCase{"Chunked",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n",
                   "hello", ""},
        AnswerCase{"CloseDelimited", "HTTP/1.1 200 OK\r\n\r\nhel\nlo\r\n", "hel\nlo\r\n", ""},
        AnswerCase{"Http10", "HTTP/1.0 200 OK\r\n\r\nhello", "hello", ""},
        AnswerCase{"Created", "HTTP/1.1 201 Created\r\n" + kHello, "hello", ""},
        // "No content" is no report: it must not replace the last one with nothing.
        AnswerCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", "", "HTTP/1.1 204 No Content"},
        AnswerCase{"ContinueThenOk", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n" + kHello,
                   "hello", ""},
        AnswerCase{"BinaryBody", std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\0\xFF\r\n", 42),
                   std::string("\0\xFF\r\n", 4), ""},
        AnswerCase{"CharsetUtf8", "HTTP/1.1 200 OK\r\nContent-Type: text/csv; charset=UTF-8\r\n" + kHello, "hello", "",
                   true},
        AnswerCase{"CharsetQuotedUtf8", "HTTP/1.1 200 OK\r\nContent-Type: text/csv;Charset=\"utf8\"\r\n" + kHello,
                   "hello", "", true},
        AnswerCase{"CharsetLatin1", "HTTP/1.1 200 OK\r\nContent-Type: text/csv; charset=ISO-8859-1\r\n" + kHello,
                   "hello", "", false},
        AnswerCase{"NoCharset", "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\n" + kHello, "hello", "", false},
        AnswerCase{"NotFound", "HTTP/1.1 404 Not Found\r\n" + kHello, "", "HTTP/1.1 404 Not Found"},
        AnswerCase{"EmptyReason", "HTTP/1.1 404 \r\n" + kHello, "", "HTTP/1.1 404 "},
        AnswerCase{"NoReason", "HTTP/1.1 500\r\n" + kHello, "", "HTTP/1.1 500"},
        AnswerCase{"OwnReason", "HTTP/1.0 403 Zugriff verweigert\r\n\r\n", "", "HTTP/1.0 403 Zugriff verweigert"},
        AnswerCase{"Latin1Reason", "HTTP/1.1 500 Gr\xFC\xDF" "e\r\n\r\n", "", "HTTP/1.1 500 Gr\xC3\xBC\xC3\x9F" "e"},
        AnswerCase{"RedirectNotFollowed", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n" + kHello, "",
                   "HTTP/1.1 302 Found"},
        AnswerCase{"OkWithLocation", "HTTP/1.1 200 OK\r\nLocation: /x\r\n" + kHello, "", "HTTP/1.1 200 OK"},
        AnswerCase{"NoContentWithLocation", "HTTP/1.1 204 No Content\r\nLocation: /x\r\n\r\n", "",
                   "HTTP/1.1 204 No Content"},
        AnswerCase{"SwitchingProtocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", "",
                   "HTTP/1.1 101 Switching Protocols"},
        AnswerCase{"NotHttp", "SSH-2.0-OpenSSH\r\n\r\n", "", "Ungültige Antwort des Servers: SSH-2.0-OpenSSH"},
        AnswerCase{"ClosedWithoutAnswer", "", "", "Connection Closed Gracefully."},
        AnswerCase{"ClosedInStatusLine", "HTTP/1.1 20", "", "Connection Closed Gracefully."},
        AnswerCase{"ClosedAfterContinue", "HTTP/1.1 100 Continue\r\n\r\n", "", "Connection Closed Gracefully."},
        // Only an end before the status line is "closed gracefully"; a cut-off body says what arrived.
        AnswerCase{"ClosedInBody", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", "",
                   "Die Verbindung wurde getrennt, bevor der Bericht vollständig war (5 von 10 Bytes)."},
        AnswerCase{"ClosedInChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhel", "",
                   "Die Verbindung wurde getrennt, bevor der Bericht vollständig war (3 Bytes erhalten)."},
        AnswerCase{"ClosedInHeader", "HTTP/1.1 200 OK\r\nContent-Le", "",
                   "Die Verbindung wurde getrennt, bevor der Kopf der Antwort vollständig war."},
        // Protocol faults in German, never a library's English text.
        AnswerCase{"BadChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
                   "", "Ungültige Antwort des Servers: Ungültige Chunk-Länge."},
        AnswerCase{"BadContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello", "",
                   "Ungültige Antwort des Servers: Ungültige Content-Length."},
        AnswerCase{"OversizeHeader", "HTTP/1.1 200 OK\r\nX-Big: " + std::string((1u << 20) + 10, 'a') + "\r\n" + kHello,
                   "", "Ungültige Antwort des Servers: Der Kopf der Antwort ist zu lang."},
        // An absurd length is not reserved up front: the answer just ends early.
        AnswerCase{"HugeAnnouncedLength", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999999\r\n\r\nabc", "",
                   "Die Verbindung wurde getrennt, bevor der Bericht vollständig war (3 von 999999999999999999 Bytes)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientErrors, ConnectionRefused) {
    unsigned short port;
    {
        boost::asio::io_context io;
        // Port 0 lets the system choose a free one. The acceptor closes at the end of the block,
        // so afterwards nothing listens on that port and connecting to it is refused.
        boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = acceptor.local_endpoint().port();
    }
    HttpClient client;
    // The number in the text is Winsock's, and the message must read the same on a platform whose
    // own error number differs.
    EXPECT_EQ(errorOf([&] { client.get("http://127.0.0.1:" + std::to_string(port) + "/"); }),
              "Socket Error # 10061\r\nConnection refused.");
}

TEST(HttpClientErrors, HostNotFound) {
    // A label longer than 63 characters can't be put into a DNS query, so the
    // resolver fails right away without asking any name server.
    HttpClient client;
    EXPECT_EQ(errorOf([&] { client.get("http://" + std::string(64, 'a') + ".invalid/"); }),
              "Socket Error # 11001\r\nHost not found.");
}

TEST(HttpClientErrors, InvalidUrlIsRefusedBeforeConnecting) {
    HttpClient client;
    // rfind() with position 0 tests for the start of the text. Had the client tried to connect
    // first, the message would be a socket error instead. The line break in the address would
    // otherwise put a header of its own into the request.
    EXPECT_EQ(errorOf([&] { client.get("http://127.0.0.1:1/a\r\nX: y"); }).rfind("Ungültige Adresse: ", 0), 0u);
}

// ------------------------------------------------------------ connection reuse

TEST(HttpConnection, KeptAliveConnectionIsReusedForTheSameHostOnly) {
    LocalHttpServer server, other;
    server.enqueue(keepAlive("one"));
    // Left open by the server, so the client has to find the end of the body by the last chunk.
    // Waiting for a close would hang here, and leaving bytes unread would spoil the next answer.
    server.enqueue(raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\ntwo\r\n0\r\n\r\n", false));
    server.enqueue(keepAlive("four"));
    other.enqueue(keepAlive("three"));
    HttpClient client;
    EXPECT_EQ(client.get(server.baseUrl() + "/1").bytes, "one");
    EXPECT_EQ(client.get(server.baseUrl() + "/2").bytes, "two");
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_EQ(client.get(other.baseUrl() + "/3").bytes, "three");
    EXPECT_EQ(client.get(server.baseUrl() + "/4").bytes, "four");
    // The client holds one connection at a time. Going to the other host gave up the first one, so
    // the request for "/4" needs a second connection to this server.
    EXPECT_EQ(server.connectionsAccepted(), 2);
    EXPECT_EQ(other.connectionsAccepted(), 1);
}

TEST(HttpConnection, NotKeptWhenTheServerSaysCloseOrSpeaksHttp10) {
    // Two reasons not to keep a connection: the server announces the close, or it speaks HTTP/1.0,
    // where staying open is not the default.
    for (const std::string& answer : {std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n") + kHello,
                                      std::string("HTTP/1.0 200 OK\r\n") + kHello}) {
        SCOPED_TRACE(answer);
        LocalHttpServer server;
        // The server would keep the connection; the client must not rely on it.
        server.enqueue(raw(answer, false));
        HttpClient client;
        client.get(server.baseUrl() + "/");
        client.get(server.baseUrl() + "/");
        // One connection per request. With just one, the client would have used a connection it
        // was told to give up.
        EXPECT_EQ(server.connectionsAccepted(), 2);
    }
}

struct RetryCase {
    const char* name;
    ScriptedAnswer afterDrop;  // answer on the connection opened after the drop
    std::string expectedBody;
    std::string expectedError;
};

class HttpRetry : public ::testing::TestWithParam<RetryCase> {};

// A server may close an idle connection at any moment, and the client notices only when it uses
// it. Nothing of an answer has arrived then, so the request is sent once more on a new connection.
TEST_P(HttpRetry, ClosedIdleConnectionIsTriedOnceMore) {
    const RetryCase& c = GetParam();
    LocalHttpServer server;
    server.enqueue(keepAlive("first"));
    server.enqueue(c.afterDrop);
    HttpClient client;
    client.get(server.baseUrl() + "/a");
    // Has to come between the two requests: the client still holds the connection from "/a" and
    // finds it closed when it asks for "/b".
    server.dropConnections();  // the host gives up the idle connection
    HttpBody body;
    const std::string error = errorOf([&] { body = client.get(server.baseUrl() + "/b"); });
    EXPECT_EQ(error, c.expectedError.empty() ? "(no error)" : c.expectedError);
    // When the second attempt fails, get() throws before the assignment and body stays empty, as
    // those cases expect.
    EXPECT_EQ(body.bytes, c.expectedBody);
    // The dropped connection and one more. In the case that fails again this shows that there is
    // no third attempt.
    EXPECT_EQ(server.connectionsAccepted(), 2);
    // The same request went out again on the fresh connection.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(server.requests()[1].starts_with("GET /b HTTP/1.1\r\n"));
}

// The repeated request counts like any other: it may succeed, find the connection closed again, or
// get an error status, which is reported and not tried again.
INSTANTIATE_TEST_SUITE_P(
    AfterDrop, HttpRetry,
    ::testing::Values(RetryCase{"Succeeds", httpAnswer(200, "OK", "second"), "second", ""},
                      RetryCase{"FailsAgain", raw(""), "", "Connection Closed Gracefully."},
                      RetryCase{"ErrorAnswer", httpAnswer(503, "Service Unavailable", ""), "",
                                "HTTP/1.1 503 Service Unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit of the repetition: as soon as part of an answer has arrived, the request is not sent
// again, even on a reused connection. Here 4 of 9 bytes came, so the error is reported at once.
TEST(HttpConnection, AnswerCutOffOnReusedConnectionIsNotRepeated) {
    LocalHttpServer server;
    server.enqueue(keepAlive("first"));
    server.enqueue(raw("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\npart"));
    HttpClient client;
    client.get(server.baseUrl() + "/a");
    EXPECT_EQ(errorOf([&] { client.get(server.baseUrl() + "/b"); }),
              "Die Verbindung wurde getrennt, bevor der Bericht vollständig war (4 von 9 Bytes).");
    // One connection and two requests: "/b" went out once, over the connection kept from "/a".
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_EQ(server.requests().size(), 2u);
}

// ------------------------------------------------------------ TLS

HttpOptions withTestCa() { return {LocalHttpServer::caFile()}; }

TEST(HttpTls, VerifiedExchangeWithKeptConnection) {
    LocalHttpServer server(LocalHttpServer::Mode::Https);
    // Set over TLS and marked Secure, so the cookie has to come back with the second request,
    // which is encrypted too.
    server.enqueue(keepAlive("secret", {"Set-Cookie: s=1; Secure"}));
    server.enqueue(raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false));
    HttpClient client(withTestCa());
    EXPECT_EQ(client.get(server.baseUrl() + "/x").bytes, "secret");
    EXPECT_EQ(client.get(server.baseUrl() + "/y").bytes, "ok");
    EXPECT_EQ(server.connectionsAccepted(), 1);
    const auto requests = server.requests();
    EXPECT_EQ(requests[0], "GET /x HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n" + kHeaders +
                               "\r\n");
    EXPECT_NE(requests[1].find("Cookie: s=1\r\n"), std::string::npos);
    // A single entry, because the reused connection needs no second handshake. The name sent is
    // the host from the address, without the port.
    EXPECT_EQ(server.serverNames(), std::vector<std::string>{"localhost"});
}

// Without a length the close is the only end of the body. Some servers close the connection
// without TLS's own closing message, and the body must be accepted either way.
TEST(HttpTls, CloseDelimitedBodyWithOrWithoutCloseNotify) {
    for (bool closeNotify : {true, false}) {
        SCOPED_TRACE(closeNotify);
        LocalHttpServer server(LocalHttpServer::Mode::Https);
        server.enqueue({"HTTP/1.1 200 OK\r\n\r\nall of it", true, closeNotify});
        HttpClient client(withTestCa());
        EXPECT_EQ(client.get(server.baseUrl() + "/").bytes, "all of it");
    }
}

TEST(HttpTls, TruncatedLengthBodyIsAnError) {
    LocalHttpServer server(LocalHttpServer::Mode::Https);
    // The server again leaves out the closing message, but here the announced length shows the
    // loss: 5 of 20 bytes is an error, not a short report.
    server.enqueue({"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nshort", true, false});
    HttpClient client(withTestCa());
    EXPECT_EQ(errorOf([&] { client.get(server.baseUrl() + "/"); }),
              "Die Verbindung wurde getrennt, bevor der Bericht vollständig war (5 von 20 Bytes).");
}

TEST(HttpTls, IpAddressInCertificate) {
    LocalHttpServer server(LocalHttpServer::Mode::Https);
    server.enqueue(httpAnswer(200, "OK", "ip"));
    HttpClient client(withTestCa());
    // The certificate has to be valid for the address itself, as the client checks it against what
    // stands in the URL.
    EXPECT_EQ(client.get("https://127.0.0.1:" + std::to_string(server.port()) + "/").bytes, "ip");
    EXPECT_EQ(server.serverNames(), std::vector<std::string>{""});  // no SNI for an address
}

TEST(HttpTls, RetryOnClosedIdleConnection) {
    LocalHttpServer server(LocalHttpServer::Mode::Https);
    server.enqueue(keepAlive("first"));
    server.enqueue(httpAnswer(200, "OK", "second"));
    HttpClient client(withTestCa());
    client.get(server.baseUrl() + "/");
    server.dropConnections();
    EXPECT_EQ(client.get(server.baseUrl() + "/").bytes, "second");
    // The repetition works as it does without TLS: the second connection makes its own handshake
    // before the request goes out again.
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

// Each case fails for one reason: an issuer the client doesn't know, a certificate for another
// name, and a file of trusted certificates that can't be read. The message has to name that
// reason.
TEST(HttpTls, CertificateFailuresNameTheirReason) {
    struct Case {
        const char* name;
        LocalHttpServer::Mode mode;
        HttpOptions options;
        // Compared as a beginning, so the client may add further details behind it.
        const char* expectedStart;
    } cases[] = {
        {"UnknownCa", LocalHttpServer::Mode::Https, {},
         "TLS-Fehler: Das Zertifikat des Servers konnte nicht geprüft werden (unable to get local issuer certificate)"},
        {"OtherName", LocalHttpServer::Mode::HttpsOtherName, withTestCa(),
         "TLS-Fehler: Das Zertifikat des Servers gilt nicht für \"localhost\" (hostname mismatch)"},
        {"MissingCaFile", LocalHttpServer::Mode::Https, {"/nonexistent/ca.pem"},
         "TLS-Fehler: Die Zertifikatsdatei \"/nonexistent/ca.pem\" kann nicht gelesen werden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(c.mode);
        server.enqueue(httpAnswer(200, "OK", "never"));
        HttpClient client(c.options);
        const std::string error = errorOf([&] { client.get(server.baseUrl() + "/"); });
        EXPECT_TRUE(error.starts_with(c.expectedStart)) << error;
        // The server must not see any request: it is held back until the certificate has been
        // accepted, so cookies and tokens don't reach a host that failed the check.
        EXPECT_TRUE(server.requests().empty());
    }
}

// ------------------------------------------------------------ body text

TEST(HttpBodyText, Latin1UnlessUtf8) {
    // Each Latin-1 byte becomes the code point of the same number, so 0x80 turns into U+0080 and
    // not into the euro sign that Windows-1252 has there.
    EXPECT_EQ(bodyText({"Gr\xFC\xDF" "e \x80", false}), "Gr\xC3\xBC\xC3\x9F" "e \xC2\x80");
    EXPECT_EQ(bodyText({"Gr\xC3\xBC\xC3\x9F" "e", true}), "Gr\xC3\xBC\xC3\x9F" "e");
    // A byte that can't occur in UTF-8 is replaced by U+FFFD, and the text around it stays. The
    // result is therefore valid UTF-8 even when the server's charset was wrong.
    EXPECT_EQ(bodyText({"a\xFF" "b", true}), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace zelminor
