/*
 * Checks the request-head functions of the HTTP server library one at a time. requestHeadLength
 * finds where a head ends in raw bytes. parseRequestHead, through the Parsed helper, splits a
 * NUL-ended head into method, path, query, version and headers, and gives an error status and body
 * length. Two ProcessRequests tests send raw bytes to a running TestServer, to check that badly
 * framed bodies are refused and that a body length set past the kept headers still frames the
 * body. The file ends with the date parser, the bounded formatter and the status-text table.
 */
#include "web/httpd/Httpd.h"
#include "web/httpd/HttpdTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The length counts every byte up to and including the empty line, and never the body: "GET /
// HTTP/1.1\r\n" is 16 bytes and the empty line adds 2, giving 18. A head that is not yet complete
// gives 0, while tab, DEL and NUL give -1. Bytes above 0x7f, such as the two bytes of a UTF-8 é,
// are accepted. The NUL case passes its size, 19, explicitly, because the literal would otherwise
// end at the NUL.
TEST(RequestHeadLength, FindsTheEmptyLineAndRefusesControlBytes) {
    struct Case {
        std::string bytes;
        int32_t length;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", 18},
        {"GET / HTTP/1.1\n\n", 16},
        {"GET / HTTP/1.1\r\nA: b\r\n\r\nbody", 24},
        {"GET / HTTP/1.1\r\nA: b\r\n", 0},
        {"GET / HTTP/1.1\r\n\r", 0},
        {"GET /\tHTTP/1.1\r\n\r\n", -1},
        {"GET /\x7f HTTP/1.1\r\n\r\n", -1},
        {std::string("GET /\0 HTTP/1.1\r\n\r\n", 19), -1},
        {"GET /\xc3\xa9 HTTP/1.1\r\n\r\n", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Reset for each case, so that every case is scanned from the start.
        int32_t scanned = 0;
        EXPECT_EQ(requestHeadLength(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &scanned), c.length);
    }
}

TEST(RequestHeadLength, FindsAHeadThatArrivesByteByByte) {
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    int32_t scanned = 0;
    // Every proper prefix must give 0, including the one that ends in "\r\n\r". The same counter
    // is passed on through all calls, as it would be for a buffer that grows.
    for (size_t n = 1; n < head.size(); ++n) {
        ASSERT_EQ(requestHeadLength(head.data(), static_cast<int32_t>(n), &scanned), 0) << n;
    }
    EXPECT_EQ(requestHeadLength(head.data(), static_cast<int32_t>(head.size()), &scanned),
              static_cast<int32_t>(head.size()));
}

// Parses a head the way the library does: a NUL in place of its last byte.
struct Parsed {
    std::vector<char> head;
    HttpdConnection connection;
    ParsedHead verdict;

    // The text must not be empty, because back() is written. Its final "\n" becomes the terminator
    // that parseRequestHead stops at.
    explicit Parsed(const std::string& text) : head(text.begin(), text.end()) {
        head.back() = '\0';
        verdict = parseRequestHead(head.data(), &connection);
    }
};

// Leading blanks and doubled spaces are skipped. "%2f" in the path decodes to '/', while the query
// keeps "%41" as sent. The header name ends at the first colon, and further colons and blanks are
// dropped from the value. "Bare", which has no colon, is kept with an empty value. That makes four
// headers, and getHeader matches "host" regardless of case.
TEST(ParseRequestHead, SplitsTheRequestLineAndHeaders) {
    Parsed p(
        "  POST  /a%2fb/?q=%41&x  HTTP/1.1\r\nHost: example\r\nX-Two::  spaced value\r\nBare\r\n"
        "Content-Length: 7\r\n\r\n");
    ASSERT_EQ(p.verdict.errorStatus, 0);
    const HttpdConnection& c = p.connection;
    EXPECT_STREQ(c.requestMethod, "POST");
    EXPECT_STREQ(c.uri, "/a/b/");
    EXPECT_STREQ(c.queryString, "q=%41&x");
    EXPECT_STREQ(c.httpVersion, "1.1");
    ASSERT_EQ(c.numHeaders, 4);
    EXPECT_STREQ(c.headers[1].name, "X-Two");
    EXPECT_STREQ(c.headers[1].value, "spaced value");
    EXPECT_STREQ(c.headers[2].name, "Bare");
    EXPECT_STREQ(c.headers[2].value, "");
    EXPECT_STREQ(getHeader(&c, "host"), "example");
    EXPECT_EQ(getHeader(&c, "Accept"), nullptr);
    EXPECT_EQ(p.verdict.bodyLength, 7);
}

// "/a/../b" becomes "/a/b": a ".." segment is dropped rather than stepping up a level. The same
// holds for a decoded "%2e%2e" and for "..x". Malformed escapes such as "%zz" and a trailing "%4"
// stay as written.
TEST(ParseRequestHead, DecodesAndNormalisesThePath) {
    struct Case {
        const char* path;
        const char* uri;
    };
    const Case cases[] = {
        {"/a//b", "/a/b"},      {"/../x", "/x"},         {"/a/../b", "/a/b"},  {"/a\\..\\//b", "/a\\b"},
        {"/a%20b+c", "/a b+c"}, {"/%2e%2e/etc", "/etc"}, {"/%zz%4", "/%zz%4"}, {"*", "*"},
        {"/..x", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Parsed p(std::string("GET ") + c.path + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(p.verdict.errorStatus, 0);
        EXPECT_STREQ(p.connection.uri, c.uri);
    }
}

// Thirty-two header lines are sent, and only the first kMaxHeaders (H0 to H29) are kept. The extra
// lines are dropped without an error status.
TEST(ParseRequestHead, KeepsOnlyThirtyHeaders) {
    std::string head = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 32; ++i) {
        head += "H" + std::to_string(i) + ": v\r\n";
    }
    Parsed p(head + "\r\n");
    EXPECT_EQ(p.verdict.errorStatus, 0);
    EXPECT_EQ(p.connection.numHeaders, kMaxHeaders);
    EXPECT_STREQ(p.connection.headers[29].name, "H29");
}

// Content-Length 1048576 is accepted and one more byte gives 413. The largest int64 also gives
// 413, while one past it overflows and gives 400. A sign gives 400 and a trailing blank is
// tolerated. Two different lengths give 400. A lowercase method, a relative path and an encoded
// NUL each give 400, and HTTP/1.2 gives 505.
TEST(ParseRequestHead, JudgesTheHead) {
    struct Case {
        const char* head;
        int status;
    };
    const Case cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", 0},
        // Blanks and an empty line before the request line are no folding: skipped.
        {"  GET / HTTP/1.1\r\n\r\n", 0},
        {"\r\nGET / HTTP/1.1\r\n\r\n", 0},
        {"get / HTTP/1.1\r\n\r\n", 400},
        {"GET /\r\nX: HTTP/1.1\r\n\r\n", 400},
        {"GET\r\n\r\n", 400},
        {"GET / HTTP/1.2\r\n\r\n", 505},
        {"GET relative HTTP/1.1\r\n\r\n", 400},
        {"GET /%00 HTTP/1.1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 5 \r\n\r\n", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(Parsed(c.head).verdict.errorStatus, c.status);
    }
}

// Thirty header lines that fill every place the library keeps.
std::string thirtyHeaders() {
    std::string lines;
    for (int i = 0; i < kMaxHeaders; ++i) {
        lines += "H" + std::to_string(i) + ": v\r\n";
    }
    return lines;
}

// The body's length must be read as every other reader of the head reads it:
// a body taken for something else hides a request inside another.
TEST(ParseRequestHead, JudgesTheBodyFraming) {
    struct Case {
        std::string headers;
        int status;
        int64_t bodyLength;
    };
    const Case cases[] = {
        {"Transfer-Encoding: chunked\r\n", 411, 0},
        {"Transfer-Encoding: gzip, chunked\r\n", 411, 0},
        {"transfer-encoding:  CHUNKED \r\n", 411, 0},
        {"Transfer-Encoding: gzip,chunked ,\r\n", 411, 0},
        {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 411, 0},
        {"Transfer-Encoding: gzip\r\n", 501, 0},
        {"Transfer-Encoding: identity\r\n", 501, 0},
        {"Transfer-Encoding: chunked, gzip\r\n", 501, 0},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", 501, 0},
        {"Transfer-Encoding: xchunked\r\n", 501, 0},
        {"Transfer-Encoding:\r\n", 501, 0},
        {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400, 0},
        {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400, 0},
        {"Transfer-Encoding: gzip\r\nContent-Length: 0\r\n", 400, 0},
        // Lines past those kept still say how long the body is.
        {thirtyHeaders() + "Transfer-Encoding: chunked\r\n", 411, 0},
        {thirtyHeaders() + "Content-Length: 5\r\n", 0, 5},
        {"Content-Length: 5\r\n" + thirtyHeaders() + "Content-Length: 6\r\n", 400, 0},
        {"Content-Length: 5\r\n" + thirtyHeaders() + "Content-Length: 05\r\n", 0, 5},
        {thirtyHeaders() + "Content-Length: 1048577\r\n", 413, 0},
        // A framing header split anyhow but at one colon, and a CR that ends no line.
        {"Content-Length : 5\r\n", 400, 0},
        {"Content-Length 5\r\n", 400, 0},
        {"Content-Length:: 5\r\n", 400, 0},
        {"Transfer-Encoding : chunked\r\n", 400, 0},
        {"X: 1\r\n\rContent-Length: 5\r\n", 400, 0},
        {"X: 1\rContent-Length: 5\r\n", 400, 0},
        // A line that begins with a blank or a tab: folded into the line before
        // by one reader, a header of its own to another that trims its name.
        {"Content-Length: 45\r\n 0\r\n", 400, 0},
        {"X: 1\r\n Content-Length: 45\r\n", 400, 0},
        {" Content-Length: 45\r\n", 400, 0},
        {"X: 1\r\n\tContent-Length: 45\r\n", 400, 0},
        {"X: 1\r\n \r\n", 400, 0},
        {"Content-Length: 5\r\n", 0, 5},
        {"Content-Length:5\r\n", 0, 5},
        {"X-Content-Length: 5\r\nX: a:b c\r\nTE: chunked\r\n", 0, 0},
    };
    for (const auto& c : cases) {
        // Only the last 60 bytes are traced, because in the long cases the deciding header comes
        // last.
        SCOPED_TRACE(c.headers.substr(c.headers.size() > 60 ? c.headers.size() - 60 : 0));
        const Parsed p("POST / HTTP/1.1\r\n" + c.headers + "\r\n");
        EXPECT_EQ(p.verdict.errorStatus, c.status);
        // The body length is checked only when the head is accepted.
        if (c.status == 0) {
            EXPECT_EQ(p.verdict.bodyLength, c.bodyLength);
        }
    }
}

// The body is the status, its reason and a newline. For 411 that is "411 Length Required\n", 20
// bytes, which is why the HEAD case below expects Content-Length 20 with no body.
std::string errorReply(int status, const char* reason) {
    const std::string body = std::to_string(status) + " " + reason + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/plain\r\n\r\n" + body;
}

// A body that the library cannot frame is refused with the connection, and
// none of its bytes is ever served as a request of its own.
TEST(ProcessRequests, RefusesABodyItCannotFrameAndCloses) {
    // 24 bytes. The test fails if any path other than the refused one reaches the handler, for
    // instance if "/hidden" were served as a request of its own.
    const std::string hidden = "GET /hidden HTTP/1.1\r\n\r\n";
    const std::string chunks = "5\r\nhello\r\n0\r\n\r\n" + hidden;
    struct Case {
        std::string request;
        int status;
        std::string reply;
    };
    const Case cases[] = {
        {"POST /json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, 411, errorReply(411, "Length Required")},
        {"POST /json HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n" + hidden, 501, errorReply(501, "Not Implemented")},
        {"POST /json HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, 400,
         errorReply(400, "Bad Request")},
        {"POST /json HTTP/1.1\r\n" + thirtyHeaders() + "Transfer-Encoding: chunked\r\n\r\n" + chunks, 411,
         errorReply(411, "Length Required")},
        {"POST /json HTTP/1.1\r\nX: 1\r\n\rContent-Length: 24\r\n\r\n" + hidden, 400, errorReply(400, "Bad Request")},
        {"POST /json HTTP/1.1\r\nX: 1\r\n Content-Length: 24\r\n\r\n" + hidden, 400, errorReply(400, "Bad Request")},
        {"HEAD /json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, 411,
         "HTTP/1.1 411 Length Required\r\nContent-Length: 20\r\nContent-Type: text/plain\r\n\r\n"},
    };
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> requests;
        std::vector<int> errors;
    };
    auto seen = std::make_shared<Seen>();
    // On HttpError it records the status and returns NotHandled, so the library writes its own
    // error reply.
    TestServer server([seen](HttpdConnection* connection, HttpdEvent event) {
        std::lock_guard<std::mutex> lock(seen->mutex);
        if (event == HttpdEvent::HttpError) {
            seen->errors.push_back(connection->statusCode);
        } else if (event == HttpdEvent::Request) {
            seen->requests.push_back(connection->uri);
            printfData(connection, "%s", connection->uri);
            return HttpdResult::Done;
        }
        return HttpdResult::NotHandled;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        {
            // The server is shared by every case, so what the previous case recorded is cleared
            // first.
            std::lock_guard<std::mutex> lock(seen->mutex);
            seen->requests.clear();
            seen->errors.clear();
        }
        // A new client for each case, because each case ends with the server closing the
        // connection.
        TestClient client(server.port);
        client.send(c.request);
        EXPECT_EQ(client.readToEnd(), c.reply);
        EXPECT_TRUE(client.closedByServer);
        std::lock_guard<std::mutex> lock(seen->mutex);
        EXPECT_EQ(seen->requests, std::vector<std::string>());
        EXPECT_EQ(seen->errors, std::vector<int>{c.status});
    }
}

// A length given after the thirtieth header still frames the body: the next
// request on the connection starts where that body ends.
TEST(ProcessRequests, TakesTheLengthFromALineBeyondThoseKept) {
    auto bodies = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    TestServer server([bodies, mutex](HttpdConnection* connection, HttpdEvent event) {
        if (event != HttpdEvent::Request) {
            return HttpdResult::NotHandled;
        }
        std::lock_guard<std::mutex> lock(*mutex);
        bodies->push_back(std::string(connection->uri) + " " +
                          std::string(connection->content, connection->contentLength));
        sendHeader(connection, "Content-Type", "text/plain");
        printfData(connection, "%s", connection->uri);
        return HttpdResult::Done;
    });
    TestClient client(server.port);
    const std::string hidden = "GET /hidden HTTP/1.1\r\n\r\n";
    // Content-Length is hidden.size(), 24, so the hidden request is exactly the body of "/p", and
    // "/next" starts right after it.
    client.send("POST /p HTTP/1.1\r\n" + thirtyHeaders() + "Content-Length: " + std::to_string(hidden.size()) +
                "\r\n\r\n" + hidden + "GET /next HTTP/1.1\r\n\r\n");
    const std::string replies = chunkedReply("/p") + chunkedReply("/next");
    EXPECT_EQ(client.read(replies.size()), replies);
    std::lock_guard<std::mutex> lock(*mutex);
    // "/next " ends with a space and nothing after it because the second request has no body.
    EXPECT_EQ(*bodies, (std::vector<std::string>{"/p " + hidden, "/next "}));
}

// Month names must match case exactly, seconds are required and only the three-letter weekday form
// is read. A failure returns 0, the same value as the epoch itself. Examples: 29 Feb 2000 12:00
// and 1 Mar 2000 00:00 differ by 43200 s, so 29 Feb is a real day. 31 Dec 1971 23:59:59 is 2 × 365
// × 86400 − 1 = 63071999. The year 2147483647 still gives a 64-bit result.
TEST(ParseHttpDate, ReadsTheFourForms) {
    struct Case {
        const char* text;
        int64_t seconds;
    };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"06 Nov 1994 08:49:37", 784111777},
        {"06/Nov/1994 08:49:37", 784111777},
        {"06-Nov-1994 08:49:37", 784111777},
        {"29 Feb 2000 12:00:00", 951825600},
        {"01 Mar 2000 00:00:00", 951868800},
        {"01 Mar 2100 00:00:00", 4107542400},
        {"31 Dec 1971 23:59:59", 63071999},
        {"01 Jan 1970 00:00:00", 0},
        {"06 nov 1994 08:49:37", 0},
        {"06 Nov 1994 08:49", 0},
        {"Sunday, 06 Nov 1994 08:49:37 GMT", 0},
        {"", 0},
        {"99999999999 Nov 1994 08:49:37", 0},
        {"1 Jan 2147483647 0:0:0", 67767976201996800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHttpDate(c.text), c.seconds);
    }
    EXPECT_EQ(parseHttpDate(nullptr), 0);
}

TEST(FormatString, CutsToTheBufferAndEndsWithNul) {
    char buffer[6];
    // The return value is the number of characters written, without the NUL, and at most size − 1.
    // "12-ab" is exactly 5, so it fits in 6 bytes.
    EXPECT_EQ(formatString(buffer, sizeof buffer, "%d-%s", 12, "ab"), 5u);
    EXPECT_STREQ(buffer, "12-ab");
    EXPECT_EQ(formatString(buffer, sizeof buffer, "%s", "longer text"), 5u);
    EXPECT_STREQ(buffer, "longe");
}

TEST(StatusText, NamesKnownCodesAndCallsTheRestServerError) {
    // A code missing from the table falls back to "Server Error", and that includes 505.
    EXPECT_STREQ(statusText(413), "Request Entity Too Large");
    EXPECT_STREQ(statusText(423), "Locked");
    EXPECT_STREQ(statusText(505), "Server Error");
    EXPECT_STREQ(statusText(418), "Server Error");
}

}  // namespace
