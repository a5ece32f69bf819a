/*
 * Tests ReplyBody, which decides where an HTTP reply's body ends (by Content-Length, by chunks or
 * by the connection's end), undoes its transfer codings and holds its content to a limit. feed is
 * the one path into it: it loads the header fields into HttpHeaders, builds a ReplyBody over them,
 * passes the bytes through take piece by piece, may signal an orderly close through
 * endOfConnection, and then reads back the flags. Each table row is run over every split that
 * feedsOf makes of its bytes, so any result that depends on where a read happens to break fails
 * for that split. describe folds an Outcome into one string, so rows can state the expected result
 * in a single field.
 */
#include "web/httpclient/ReplyBody.h"

#include "core/Gzip.h"
#include "web/httpclient/HttpHeaders.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using Framing = ReplyBody::Framing;
// Header fields in the order received.
using Fields = std::vector<std::pair<std::string, std::string>>;

// valid, complete and tooLarge are read from the body after the last piece, and after the close
// when there is one, so they give the final state and not the state at any earlier point.
struct Outcome {
    bool valid;
    bool complete;
    bool tooLarge;
    std::string content;  // checked for a valid body only
    size_t used;          // the bytes that belong to the body
};

// `closed`: the connection ends in order after the last piece.
Outcome feed(const Fields& fields, const std::vector<std::string>& pieces, Framing* framing = nullptr,
             size_t maxContent = std::numeric_limits<size_t>::max(), bool closed = false) {
    HttpHeaders headers;
    for (const auto& field : fields) {
        headers.addReceived(field.first, field.second);
    }
    // The body is built only after every field is added, because it reads its framing and codings
    // from the headers once, before it takes any byte.
    ReplyBody body(headers, maxContent);
    if (framing) {
        *framing = body.framing();
    }
    Outcome outcome{true, false, false, "", 0};
    for (const auto& piece : pieces) {
        // take appends what belongs to the body to content and returns how many of the given bytes
        // it used. For "hello!\r\n" under Content-Length 5 the sum is 5, so any bytes past the
        // body stay uncounted.
        outcome.used += body.take(piece.data(), piece.size(), outcome.content);
    }
    // Without this call, a body framed by the connection stays incomplete: the "no length" row
    // expects complete false, because no close is signalled there.
    if (closed) {
        body.endOfConnection(outcome.content);
    }
    outcome.valid = body.isValid();
    outcome.complete = body.isComplete();
    outcome.tooLarge = body.isTooLarge();
    return outcome;
}

// The bytes whole, cut in two at every place, and one by one.
std::vector<std::vector<std::string>> feedsOf(const std::string& bytes) {
    // For n bytes this gives n+1 feeds: the bytes whole, n-1 two-piece cuts and one feed of single
    // bytes. For "hello" that is 1 + 4 + 1 = 6.
    std::vector<std::vector<std::string>> feeds{{bytes}};
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        feeds.push_back({bytes.substr(0, cut), bytes.substr(cut)});
    }
    feeds.emplace_back();
    for (const char byte : bytes) {
        feeds.back().push_back(std::string(1, byte));
    }
    return feeds;
}

// Only two-piece feeds get a label, the length of the first piece, which is enough to say which
// cut failed; other feeds trace as empty.
std::string traceOf(const std::vector<std::string>& pieces) {
    return pieces.size() == 2 ? "cut at " + std::to_string(pieces[0].size()) : "";
}

// In two chunks, the first with an extension, then the last chunk.
std::string chunkedOf(const std::string& data) {
    // Sizes are written in hex, as chunked coding requires. For 1000 bytes, half is 500, so the
    // first size line is "1f4;n=1" and the second is "1f4".
    const size_t half = data.size() / 2;
    char first[32];
    char second[32];
    std::snprintf(first, sizeof first, "%zx;n=1\r\n", half);
    std::snprintf(second, sizeof second, "%zx\r\n", data.size() - half);
    return first + data.substr(0, half) + "\r\n" + second + data.substr(half) + "\r\n0\r\n\r\n";
}

// A zlib stream (RFC 1950), as "deflate" names it.
std::string deflated(const std::string& data) {
    // compressBound gives the largest size compress can produce, and compress then lowers size to
    // the length it actually wrote, which resize keeps.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
             static_cast<uLong>(data.size()));
    packed.resize(size);
    return packed;
}

// The same bytes give the same body whole, cut in two anywhere, and one by one.
TEST(ReplyBody, FramesTheBodyByItsLengthItsChunksOrItsConnection) {
    // 0x1a is 26, so the second chunk holds 26 bytes. Its extension ";x=y" must be skipped, so
    // unpacked is the data alone: 5 + 26 = 31 bytes.
    const std::string chunks = "5\r\nhello\r\n1a;x=y\r\n" + std::string(26, 'z') + "\r\n";
    const std::string unpacked = "hello" + std::string(26, 'z');
    const Fields chunked{{"Transfer-Encoding", "chunked"}};
    struct Case {
        const char* name;
        Fields headers;
        std::string bytes;
        Framing framing;
        bool valid;
        bool complete;
        std::string content;
        size_t used;
    };
    // used counts framing bytes as well. For example, "0\r\nA: 1\r\nB: 2\r\n\r\n" adds 3 + 6 + 6 +
    // 2 = 17 bytes past chunks, and "5\r\nhel" uses 3 size bytes plus 3 data bytes, which is 6.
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
        for (const auto& pieces : feedsOf(c.bytes)) {
            SCOPED_TRACE(traceOf(pieces));
            // feed overwrites this value, so the starting value cannot make a row pass.
            Framing framing = Framing::UntilClose;
            const Outcome outcome = feed(c.headers, pieces, &framing);
            EXPECT_EQ(framing, c.framing);
            EXPECT_EQ(outcome.valid, c.valid);
            EXPECT_EQ(outcome.complete, c.complete);
            // Content and used are checked only for valid bodies. For an invalid body the rows set
            // no expectation, and both are left as "" and 0.
            if (c.valid) {
                EXPECT_EQ(outcome.content, c.content);
                EXPECT_EQ(outcome.used, c.used);
            }
        }
    }
}

// "invalid", "too large", or "whole:" or "partial:" and the content.
std::string describe(const Outcome& outcome) {
    // No table row expects "too large, content kept". A refusal that still left content in the
    // output string would therefore fail every row that expects "too large".
    if (outcome.tooLarge) {
        return outcome.content.empty() ? "too large" : "too large, content kept";
    }
    if (!outcome.valid) {
        return "invalid";
    }
    return (outcome.complete ? "whole:" : "partial:") + outcome.content;
}

// The transfer codings are undone, the last applied first, once the body is
// whole; its Content-Encoding is left as it is. A Transfer-Encoding whose last
// coding is not chunked runs to the connection's end, whatever Content-Length
// comes with it.
TEST(ReplyBody, UndoesItsTransferCodings) {
    const std::string text = R"({"icao":"EGLL","name":"London Heathrow","runways":["09L","09R","27L","27R"]})";
    const std::string packed = gzipString(text);
    // Dropping the last 6 bytes removes most of the gzip trailer, so the stream can never finish
    // decoding.
    const std::string cut = packed.substr(0, packed.size() - 6);
    // Dropping the last 5 bytes removes the last chunk, leaving every data chunk whole but no end
    // to the body.
    const std::string unended = chunkedOf(packed).substr(0, chunkedOf(packed).size() - 5);
    const Fields gzipChunked{{"Transfer-Encoding", "gzip, chunked"}};
    const Fields gzipOnly{{"Transfer-Encoding", "gzip"}};
    struct Case {
        const char* name;
        Fields headers;
        std::string bytes;
        bool closed;  // the connection ends in order after the bytes
        std::string outcome;
    };
    // In "the content coding left", only the transfer gzip is undone. The result is packed, which
    // is still the Content-Encoding gzip stream, and the client leaves it for whoever handles
    // Content-Encoding.
    const Case cases[] = {
        {"gzip, chunked", gzipChunked, chunkedOf(packed), false, "whole:" + text},
        {"x-gzip, names in any case",
         {{"transfer-encoding", "X-Gzip ,CHUNKED"}},
         chunkedOf(packed),
         false,
         "whole:" + text},
        {"a coding in each of two headers",
         {{"Transfer-Encoding", "gzip"}, {"transfer-encoding", "chunked"}},
         chunkedOf(packed),
         false,
         "whole:" + text},
        {"deflate under gzip",
         {{"Transfer-Encoding", "deflate, gzip, chunked"}},
         chunkedOf(gzipString(deflated(text))),
         false,
         "whole:" + text},
        {"the content coding left",
         {{"Content-Encoding", "gzip"}, {"Transfer-Encoding", "gzip, chunked"}},
         chunkedOf(gzipString(packed)),
         false,
         "whole:" + packed},
        {"no last chunk yet", gzipChunked, unended, false, "partial:" + packed},
        {"coded data cut before the last chunk", gzipChunked, chunkedOf(cut), false, "invalid"},
        {"data that is not gzip", gzipChunked, chunkedOf(text), false, "invalid"},
        {"gzip to the connection's end",
         {{"Transfer-Encoding", "gzip"}, {"Content-Length", "5"}},
         packed,
         true,
         "whole:" + text},
        {"gzip before the connection's end", gzipOnly, packed, false, "partial:" + packed},
        {"gzip cut by the connection's end", gzipOnly, cut, true, "invalid"},
        {"a coding it does not know", {{"Transfer-Encoding", "br, chunked"}}, chunkedOf(text), false, "invalid"},
        {"chunked before another coding", {{"Transfer-Encoding", "chunked, gzip"}}, chunkedOf(packed), true, "invalid"},
        {"chunked twice", {{"Transfer-Encoding", "chunked, chunked"}}, chunkedOf(text), false, "invalid"},
        {"no coding named", {{"Transfer-Encoding", " , "}, {"Content-Length", "5"}}, text, true, "invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& pieces : feedsOf(c.bytes)) {
            SCOPED_TRACE(traceOf(pieces));
            // The limit is set to the largest size_t, so these rows test codings and framing alone
            // and never the limit.
            EXPECT_EQ(describe(feed(c.headers, pieces, nullptr, std::numeric_limits<size_t>::max(), c.closed)),
                      c.outcome);
        }
    }
}

// The limit holds for the content as it comes and once decoded; a
// Content-Length past it is refused before any byte of the body.
TEST(ReplyBody, RefusesContentPastItsLimit) {
    const std::string text(1000, 'z');
    const std::string whole = "whole:" + text;
    const Fields chunked{{"Transfer-Encoding", "chunked"}};
    const Fields gzipChunked{{"Transfer-Encoding", "gzip, chunked"}};
    struct Case {
        const char* name;
        Fields headers;
        std::string bytes;
        bool closed;
        size_t limit;
        std::string outcome;
    };
    // Each pair differs by one byte around the 1000-byte content. The decoded rows check the
    // unpacked size against the limit, not the size of the gzip data that was sent.
    const Case cases[] = {
        {"a length past it", {{"Content-Length", "1001"}}, text + "z", false, 1000, "too large"},
        {"a length at it", {{"Content-Length", "1000"}}, text, false, 1000, whole},
        {"chunks past it", chunked, chunkedOf(text), false, 999, "too large"},
        {"chunks at it", chunked, chunkedOf(text), false, 1000, whole},
        {"a connection's end past it", {}, text, true, 999, "too large"},
        {"decoded past it", gzipChunked, chunkedOf(gzipString(text)), false, 999, "too large"},
        {"decoded at it", gzipChunked, chunkedOf(gzipString(text)), false, 1000, whole},
        {"decoded at the connection's end past it",
         {{"Transfer-Encoding", "gzip"}},
         gzipString(text),
         true,
         999,
         "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& pieces : feedsOf(c.bytes)) {
            SCOPED_TRACE(traceOf(pieces));
            const Outcome outcome = feed(c.headers, pieces, nullptr, c.limit, c.closed);
            EXPECT_EQ(describe(outcome), c.outcome);
        }
    }
    // Not one byte of a body whose length is past the limit is taken.
    const Outcome refused = feed({{"Content-Length", "1001"}}, {text}, nullptr, 1000);
    EXPECT_EQ(refused.used, 0u);
}

// A coding that unpacks far past the limit (64 MiB of zeros sent as 63 KiB,
// more than any unpacking is allowed to make) is too large like any other
// content past it, not unreadable.
TEST(ReplyBody, RefusesACodingThatUnpacksFarPastItsLimit) {
    // The unpacked size is 16 times the 4 MiB limit. Any coding that tried to unpack all of it
    // before checking the limit would hit the library's own unpack cap and report the body as
    // unreadable instead.
    const std::string zeros(64 * 1024 * 1024, '\0');
    const size_t limit = 4 * 1024 * 1024;
    struct Case {
        const char* codings;
        std::string packed;
    };
    // The double-gzip row checks that the limit applies to the output of each coding in turn, not
    // just to the innermost one.
    const Case cases[] = {
        {"gzip, chunked", gzipString(zeros)},
        {"deflate, chunked", deflated(zeros)},
        {"gzip, gzip, chunked", gzipString(gzipString(zeros))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codings);
        // Only "too large" passes here. "invalid" would mean the body was called unreadable, and
        // "too large, content kept" would mean part of the zeros was left in content.
        EXPECT_EQ(describe(feed({{"Transfer-Encoding", c.codings}}, {chunkedOf(c.packed)}, nullptr, limit)),
                  "too large");
    }
}

}  // namespace
