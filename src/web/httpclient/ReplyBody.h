#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

class HttpHeaders;

// The body of one reply as its headers frame it: by a Content-Length (bytes
// past it are no part of the body), by chunks (taken off as they come), or,
// with neither, by the end of the connection. The received bytes may come in
// pieces of any size. The transfer codings it knows (chunked, and gzip,
// x-gzip, deflate before it) are undone, the last applied first, once the body
// is whole; a Transfer-Encoding whose last coding is not chunked runs to the
// end of the connection. Its Content-Encoding is left to the caller.
class ReplyBody {
public:
    enum class Framing { Length, Chunked, UntilClose };

    // `maxContent` bounds the content: as it comes, once decoded, and a
    // Content-Length announcing more.
    explicit ReplyBody(const HttpHeaders& headers, size_t maxContent = std::numeric_limits<size_t>::max());

    Framing framing() const { return framedBy; }
    // The announced length of a body framed by its length.
    size_t length() const { return announced; }

    // Appends the body's part of the received bytes to `content` (which holds
    // this body alone) and gives how many of them belong to the body: none
    // once it is complete, invalid or too large.
    size_t take(const char* data, size_t size, std::string& content);
    // The connection has ended in order: a body that runs to its end is then
    // whole. Nothing for one that its length or last chunk ends.
    void endOfConnection(std::string& content);

    // False when its framing cannot be read: Content-Length values that do
    // not read or disagree, chunk framing that breaks the rules, a transfer
    // coding it does not know, or coded data that does not decode.
    bool isValid() const { return state != State::Invalid; }
    // True when its content passes the limit; the content is then cleared.
    bool isTooLarge() const { return state == State::TooLarge; }
    // True once its last byte has come and its codings are undone: the
    // announced length, the last chunk and its trailers, or the orderly end
    // of the connection.
    bool isComplete() const { return state == State::Complete; }

private:
    enum class State { Data, ChunkSize, ChunkEnd, Trailers, Complete, Invalid, TooLarge };
    enum class Coding { Gzip, Deflate };

    bool readTransferCodings(const std::string& list);
    void endLine();
    void finish(std::string& content);

    Framing framedBy = Framing::UntilClose;
    size_t announced = 0;
    size_t maxContent;
    State state = State::Data;
    size_t dataLeft = 0;          // of the length or of the current chunk
    std::string line;             // a chunk size, a chunk's CRLF or a trailer, up to its CRLF
    std::vector<Coding> codings;  // besides chunked, in the order applied
};
