#include "web/httpclient/ReplyBody.h"

#include "core/HexDigit.h"
#include "web/httpclient/HttpHeaders.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <vector>

namespace {

// A decimal number of bytes, digits only; false when it does not read or is
// beyond any body.
bool readLength(const std::string& text, size_t& length) {
    if (text.empty() || text.size() > 18) {
        return false;
    }
    length = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        length = length * 10 + static_cast<size_t>(c - '0');
    }
    return true;
}

// Repeated Content-Length headers come as one list ("5, 5"): every value
// must read and all must agree, or the body's end is anyone's guess.
bool readLengths(const std::string& list, size_t& length) {
    std::vector<std::string> values;
    boost::algorithm::split(values, list, [](char c) { return c == ','; });
    for (size_t i = 0; i < values.size(); ++i) {
        size_t value = 0;
        if (!readLength(boost::algorithm::trim_copy_if(values[i], boost::algorithm::is_any_of(" \t")), value) ||
            (i > 0 && value != length)) {
            return false;
        }
        length = value;
    }
    return true;
}

// A chunk size line: hexadecimal digits, then its end or an extension.
bool readChunkSize(const std::string& line, size_t& size) {
    size = 0;
    size_t digits = 0;
    for (; digits < line.size() && hexDigitValue(line[digits]) >= 0; ++digits) {
        if (digits == 15) {
            return false;
        }
        size = size * 16 + static_cast<size_t>(hexDigitValue(line[digits]));
    }
    return digits > 0 && std::string("\r; \t").find(line[digits]) != std::string::npos;
}

}  // namespace

ReplyBody::ReplyBody(const HttpHeaders& headers) {
    // A chunked body's framing tells its end; a Content-Length beside it is void.
    const std::string* transfer = headers.findAnyCase("Transfer-Encoding");
    const std::string* lengths = headers.findAnyCase("Content-Length");
    if (transfer && boost::algorithm::icontains(*transfer, "chunked")) {
        framedBy = Framing::Chunked;
        state = State::ChunkSize;
    } else if (lengths) {
        framedBy = Framing::Length;
        if (!readLengths(*lengths, announced)) {
            state = State::Invalid;
        } else {
            dataLeft = announced;
            state = announced == 0 ? State::Complete : State::Data;
        }
    }
}

size_t ReplyBody::take(const char* data, size_t size, std::string& content) {
    size_t at = 0;
    while (at < size && state != State::Complete && state != State::Invalid) {
        if (state == State::Data) {
            if (framedBy == Framing::UntilClose) {
                content.append(data + at, size - at);
                return size;
            }
            const size_t part = std::min(dataLeft, size - at);
            content.append(data + at, part);
            at += part;
            dataLeft -= part;
            if (dataLeft == 0) {
                state = framedBy == Framing::Chunked ? State::ChunkEnd : State::Complete;
            }
            continue;
        }
        line += data[at++];
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
            endLine();
            line.clear();
        } else if (state == State::ChunkEnd && line.size() == 2) {
            state = State::Invalid;  // the chunk is longer than its size
        }
    }
    return at;
}

void ReplyBody::endLine() {
    switch (state) {
    case State::ChunkSize:
        if (!readChunkSize(line, dataLeft)) {
            state = State::Invalid;
        } else {
            state = dataLeft == 0 ? State::Trailers : State::Data;
        }
        break;
    case State::ChunkEnd:
        state = line.size() == 2 ? State::ChunkSize : State::Invalid;
        break;
    case State::Trailers:
        if (line.size() == 2) {
            state = State::Complete;
        }
        break;
    default:
        break;
    }
}
