/*
 * Covers static file serving: the MIME type named by a path's extension, the ETag and HTTP date
 * texts used as validators, the choice between a full reply and 304 Not Modified, and the exact
 * replies for an embedded file. The validator helpers feed both the not-modified decision and the
 * headers, so each case builds its expected text from them. Replies are read back from a
 * FakeConnection after the server handles one request event.
 */
#include "web/StaticFiles.h"

#include "web/EmbeddedFile.h"
#include "web/FakeConnection.h"
#include "web/HttpServer.h"

#include <gtest/gtest.h>

// Extensions are matched with their case, and any unknown one gives text/plain.
TEST(StaticFiles, NamesTypesByExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"index.html", "text/html"},
        {"a.png", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"css/local.css", "text/css"},
        {"js/app.js", "application/x-javascript"},
        {"index.html.orig", "text/plain"},
        {"flag.bmp", "text/plain"},
        {"A.PNG", "text/plain"},
        {"README", "text/plain"},
        {"v1.0/file", "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mimeTypeForExtension(fileExtension(c.path)), c.type);
    }
    // The extension is whatever follows the last dot anywhere in the path, here inside the
    // directory name.
    EXPECT_EQ(fileExtension("v1.0/file"), "0/file");
}

TEST(StaticFiles, MakesValidators) {
    // The ETag is the hex time, a dot, then the decimal size: 0x5F5E1000 and 1234 give
    // "5f5e1000.1234".
    EXPECT_EQ(makeEtag(0x5F5E1000, 1234), "5f5e1000.1234");
    EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(httpDate(951825600), "Tue, 29 Feb 2000 12:00:00 GMT");
}

// If-None-Match, when given, decides alone; If-Modified-Since counts only without it.
TEST(StaticFiles, DecidesNotModified) {
    const int64_t time = 784111777;
    const std::string etag = makeEtag(time, 10);
    const std::string date = httpDate(time);
    const std::string later = httpDate(time + 1);
    const std::string earlier = httpDate(time - 1);
    struct Case {
        FakeConnection::Headers headers;
        bool notModified;
    };
    // The ETag must match exactly, without quotes; a date at or after the file's time counts as
    // not modified, an unreadable one does not; an empty If-None-Match is treated as absent.
    const Case cases[] = {
        {{}, false},
        {{{"If-None-Match", etag}}, true},
        {{{"If-None-Match", "\"" + etag + "\""}}, false},
        {{{"If-Modified-Since", date}}, true},
        {{{"If-Modified-Since", later}}, true},
        {{{"If-Modified-Since", earlier}}, false},
        {{{"If-Modified-Since", "yesterday"}}, false},
        {{{"If-None-Match", "other"}, {"If-Modified-Since", later}}, false},
        {{{"If-None-Match", etag}, {"If-Modified-Since", earlier}}, true},
        {{{"If-None-Match", ""}, {"If-Modified-Since", date}}, true},
    };
    for (const auto& c : cases) {
        FakeConnection fake("GET", "/", c.headers);
        SCOPED_TRACE(c.headers.empty() ? "none" : c.headers[0].first + ": " + c.headers[0].second);
        EXPECT_EQ(isNotModified(fake.connection(), time, etag), c.notModified);
    }
}

// A browser checks every embedded file again before it uses it: "Cache-Control" beside the validators of the full
// reply, of HEAD and of the 304, so that the file of a program replaced meanwhile is never taken unchecked.
TEST(StaticFiles, EmbeddedFilesAreCheckedAgainBeforeEachUse) {
    const int64_t start = 784111777;
    // The embedded file's content is given as these chunks; its 15 bytes give the size part of the
    // ETag.
    const char* const chunks[] = {"H4sIAAAAAAACA8tIzcnJZ0jNTUpNSUlN4QIAHgaDRg8AAAA=", nullptr};
    EmbeddedFileMap files;
    files.emplace("js/app.js", EmbeddedFile("js/app.js", chunks));
    // With the clock fixed at start, Date and Last-Modified carry the same text.
    HttpServer server(&files, [] { return std::chrono::system_clock::time_point(std::chrono::seconds(784111777)); });
    const std::string date = httpDate(start), etag = makeEtag(start, 15);
    const std::string validators = "Date: " + date + "\r\nLast-Modified: " + date + "\r\nEtag: " + etag +
                                   "\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n";
    struct Case {
        const char* method;
        FakeConnection::Headers headers;
        std::string reply;
    };
    const Case cases[] = {
        {"GET",
         {},
         "HTTP/1.1 200 OK\r\nContent-Type: application/x-javascript\r\n" + validators +
             "Transfer-Encoding: chunked\r\n\r\nF\r\n" + std::string("hello\0embedded\n", 15) + "\r\n"},
        {"HEAD",
         {},
         "HTTP/1.1 200 OK\r\nContent-Type: application/x-javascript\r\nContent-Length: 15\r\n" + validators + "\r\n"},
        {"GET", {{"If-None-Match", etag}}, "HTTP/1.1 304 Not Modified\r\n" + validators + "\r\n"},
    };
    // The chunk size F is hex for the 15 body bytes, and the 304 keeps all validators with no
    // body.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.headers.empty() ? "" : " If-None-Match"));
        FakeConnection fake(c.method, "/js/app.js", c.headers);
        ASSERT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Request), HttpdResult::Done);
        EXPECT_EQ(fake.take(), c.reply);
    }
}
