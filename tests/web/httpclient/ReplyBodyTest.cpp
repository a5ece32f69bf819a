#include "web/httpclient/ReplyBody.h"

#include "web/httpclient/HttpHeaders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Framing = ReplyBody::Framing;

struct Outcome {
    bool valid;
    bool complete;
    std::string content;  // checked for a valid body only
    size_t used;          // the bytes that belong to the body
};

Outcome feed(const std::map<std::string, std::string>& fields, const std::vector<std::string>& pieces,
             Framing* framing = nullptr) {
    HttpHeaders headers;
    headers.headers = fields;
    ReplyBody body(headers);
    if (framing) {
        *framing = body.framing();
    }
    Outcome outcome{true, false, "", 0};
    for (const auto& piece : pieces) {
        outcome.used += body.take(piece.data(), piece.size(), outcome.content);
    }
    outcome.valid = body.isValid();
    outcome.complete = body.isComplete();
    return outcome;
}

// The same bytes give the same body whole, cut in two anywhere, and one by one.
TEST(ReplyBody, FramesTheBodyByItsLengthItsChunksOrItsConnection) {
    const std::string chunks = "5\r\nhello\r\n1a;x=y\r\n" + std::string(26, 'z') + "\r\n";
    const std::string unpacked = "hello" + std::string(26, 'z');
    const std::map<std::string, std::string> chunked{{"Transfer-Encoding", "chunked"}};
    struct Case {
        const char* name;
        std::map<std::string, std::string> headers;
        std::string bytes;
        Framing framing;
        bool valid;
        bool complete;
        std::string content;
        size_t used;
    };
    const Case cases[] = {
        {"exact length", {{"Content-Length", "5"}}, "hello", Framing::Length, true, true, "hello", 5},
        {"bytes past the length", {{"Content-Length", "5"}}, "hello!\r\n", Framing::Length, true, true, "hello", 5},
        {"length 0", {{"content-length", "0"}}, "junk", Framing::Length, true, true, "", 0},
        {"short of the length", {{"Content-Length", "6"}}, "hello", Framing::Length, true, false, "hello", 5},
        {"lengths that agree", {{"Content-Length", "5, 5"}}, "hello!", Framing::Length, true, true, "hello", 5},
        {"lengths that disagree", {{"Content-Length", "5, 9"}}, "hello!", Framing::Length, false, false, "", 0},
        {"a length left empty", {{"Content-Length", "5,"}}, "hello", Framing::Length, false, false, "", 0},
        {"unreadable length", {{"Content-Length", "5x"}}, "hello", Framing::Length, false, false, "", 0},
        {"negative length", {{"Content-Length", "-1"}}, "hello", Framing::Length, false, false, "", 0},
        {"length past any body",
         {{"Content-Length", "99999999999999999999"}},
         "hello",
         Framing::Length,
         false,
         false,
         "",
         0},
        {"no length", {}, "hello", Framing::UntilClose, true, false, "hello", 5},
        {"last chunk", chunked, chunks + "0\r\n\r\n", Framing::Chunked, true, true, unpacked, chunks.size() + 5},
        {"last chunk and trailers",
         {{"Transfer-Encoding", "Chunked"}},
         chunks + "0\r\nA: 1\r\nB: 2\r\n\r\n",
         Framing::Chunked,
         true,
         true,
         unpacked,
         chunks.size() + 17},
        {"bytes past the last chunk", chunked, chunks + "00;end\r\n\r\nHTTP/1.0", Framing::Chunked, true, true,
         unpacked, chunks.size() + 10},
        {"chunked wins over a length",
         {{"Transfer-Encoding", "chunked"}, {"Content-Length", "1"}},
         chunks,
         Framing::Chunked,
         true,
         false,
         unpacked,
         chunks.size()},
        {"no last chunk", chunked, chunks, Framing::Chunked, true, false, unpacked, chunks.size()},
        {"last chunk without its empty line", chunked, chunks + "0\r\n", Framing::Chunked, true, false, unpacked,
         chunks.size() + 3},
        {"trailers without their empty line", chunked, chunks + "0\r\nA: 1\r\n", Framing::Chunked, true, false,
         unpacked, chunks.size() + 9},
        {"cut inside a chunk", chunked, "5\r\nhel", Framing::Chunked, true, false, "hel", 6},
        // A chunk's data may look like a last chunk: only the sizes tell.
        {"data that ends like a last chunk", chunked, "7\r\nab0\r\n\r\n", Framing::Chunked, true, false, "ab0\r\n\r\n",
         10},
        {"a chunk longer than its size", chunked, "2\r\nabcd\r\n0\r\n\r\n", Framing::Chunked, false, false, "", 0},
        {"no chunk size", chunked, "\r\n0\r\n\r\n", Framing::Chunked, false, false, "", 0},
        {"a chunk size that does not read", chunked, "5x\r\nhello\r\n0\r\n\r\n", Framing::Chunked, false, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> feeds{{c.bytes}};
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            feeds.push_back({c.bytes.substr(0, cut), c.bytes.substr(cut)});
        }
        feeds.emplace_back();
        for (const char byte : c.bytes) {
            feeds.back().push_back(std::string(1, byte));
        }
        for (const auto& pieces : feeds) {
            SCOPED_TRACE(pieces.size() == 2 ? "cut at " + std::to_string(pieces[0].size()) : "");
            Framing framing = Framing::UntilClose;
            const Outcome outcome = feed(c.headers, pieces, &framing);
            EXPECT_EQ(framing, c.framing);
            EXPECT_EQ(outcome.valid, c.valid);
            EXPECT_EQ(outcome.complete, c.complete);
            if (c.valid) {
                EXPECT_EQ(outcome.content, c.content);
                EXPECT_EQ(outcome.used, c.used);
            }
        }
    }
}

}  // namespace
