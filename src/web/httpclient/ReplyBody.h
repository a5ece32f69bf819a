#pragma once

#include <cstddef>
#include <string>

class HttpHeaders;

// The body of one reply as its headers frame it: by a Content-Length (bytes
// past it are no part of the body), by chunks (taken off as they come), or,
// with neither, by the end of the connection. The received bytes may come in
// pieces of any size.
class ReplyBody {
public:
    enum class Framing { Length, Chunked, UntilClose };

    explicit ReplyBody(const HttpHeaders& headers);

    Framing framing() const { return framedBy; }
    // The announced length of a body framed by its length.
    size_t length() const { return announced; }

    // Appends the body's part of the received bytes to `content` and gives how
    // many of them belong to the body: none once it is complete or invalid.
    size_t take(const char* data, size_t size, std::string& content);

    // False when its framing cannot be read: Content-Length values that do
    // not read or disagree, or chunk framing that breaks the rules.
    bool isValid() const { return state != State::Invalid; }
    // True once its last byte has come: the announced length, or the last
    // chunk and its trailers. Never for a body that ends with its connection.
    bool isComplete() const { return state == State::Complete; }

private:
    enum class State { Data, ChunkSize, ChunkEnd, Trailers, Complete, Invalid };

    void endLine();

    Framing framedBy = Framing::UntilClose;
    size_t announced = 0;
    State state = State::Data;
    size_t dataLeft = 0;  // of the length or of the current chunk
    std::string line;     // a chunk size, a chunk's CRLF or a trailer, up to its CRLF
};
