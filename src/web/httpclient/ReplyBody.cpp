#include "web/httpclient/ReplyBody.h"

#include "core/Gzip.h"
#include "core/HexDigit.h"
#include "web/httpclient/HttpHeaders.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <exception>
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

ReplyBody::ReplyBody(const HttpHeaders& headers, size_t maxContent) : maxContent(maxContent) {
    // A Transfer-Encoding frames the body whatever its Content-Length says:
    // by its last chunk, or by the end of the connection when chunked is not
    // its last coding.
    const std::string* transfer = headers.findAnyCase("Transfer-Encoding");
    const std::string* lengths = headers.findAnyCase("Content-Length");
    if (transfer) {
        if (!readTransferCodings(*transfer)) {
            state = State::Invalid;
        } else if (framedBy == Framing::Chunked) {
            state = State::ChunkSize;
        }
    } else if (lengths) {
        framedBy = Framing::Length;
        if (!readLengths(*lengths, announced)) {
            state = State::Invalid;
        } else if (announced > maxContent) {
            // Refused before a byte of it is read.
            state = State::TooLarge;
        } else {
            dataLeft = announced;
            state = announced == 0 ? State::Complete : State::Data;
        }
    }
}

// The codings in the order applied, names in any case; chunked only last and
// once. A coding it cannot undo leaves the body unreadable.
bool ReplyBody::readTransferCodings(const std::string& list) {
    std::vector<std::string> names;
    boost::algorithm::split(names, list, [](char c) { return c == ','; });
    for (auto& name : names) {
        boost::algorithm::trim_if(name, boost::algorithm::is_any_of(" \t"));
        if (name.empty()) {
            continue;
        }
        if (framedBy == Framing::Chunked) {
            return false;  // a coding applied after chunked
        }
        if (boost::algorithm::iequals(name, "chunked")) {
            framedBy = Framing::Chunked;
        } else if (boost::algorithm::iequals(name, "gzip") || boost::algorithm::iequals(name, "x-gzip")) {
            codings.push_back(Coding::Gzip);
        } else if (boost::algorithm::iequals(name, "deflate")) {
            codings.push_back(Coding::Deflate);
        } else {
            return false;
        }
    }
    return framedBy == Framing::Chunked || !codings.empty();
}

size_t ReplyBody::take(const char* data, size_t size, std::string& content) {
    size_t at = 0;
    while (at < size && state != State::Complete && state != State::Invalid && state != State::TooLarge) {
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
    if (content.size() > maxContent) {
        content.clear();
        state = State::TooLarge;
    } else if (state == State::Complete) {
        finish(content);
    }
    return at;
}

void ReplyBody::endOfConnection(std::string& content) {
    if (framedBy == Framing::UntilClose && state == State::Data) {
        state = State::Complete;
        finish(content);
    }
}

// The whole body at once, each coding unpacked no further than the content's
// limit (nor than any unpacking of the program may make): a body that would
// unpack past it is too large, however far past.
void ReplyBody::finish(std::string& content) {
    const size_t most = std::min(maxContent, kMaxGunzipBytes);
    try {
        for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding) {
            content = *coding == Coding::Gzip ? gunzipString(content, most) : inflateString(content, most);
        }
    } catch (const UnpackedTooLarge&) {
        content.clear();
        state = State::TooLarge;
    } catch (const std::exception&) {
        content.clear();
        state = State::Invalid;
    }
    codings.clear();
    if (content.size() > maxContent) {
        content.clear();
        state = State::TooLarge;
    }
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
