#include "web/StaticFiles.h"

#include "web/FakeConnection.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(fileExtension("v1.0/file"), "0/file");
}

TEST(StaticFiles, MakesValidators) {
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
