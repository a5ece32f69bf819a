#include "core/JsonTextWriter.h"

#include "core/CompactJson.h"
#include "core/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Room for any number these write.
struct NumberBuffer {
    void append(const char* text, size_t length) {
        length = std::min(length, sizeof data - size);
        std::memcpy(data + size, text, length);
        size += length;
    }
    std::string_view view() const { return std::string_view(data, size); }

    char data[64];
    size_t size = 0;
};

}  // namespace

void JsonTextWriter::append(std::string_view text) {
    if (text.size() > kLongestNumber) {
        flush();
        out_.append(text.data(), text.size());
        return;
    }
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
}

void JsonTextWriter::flush() {
    out_.append(buffer_, used_);
    used_ = 0;
}

void JsonTextWriter::key(std::string_view name) {
    separate();
    needComma_ = false;
    // A short key that needs no escaping goes into the buffer as it is.
    if (name.size() <= kShortText && isCompactJsonPlain(name)) {
        char* at = room(name.size() + 3);
        *at++ = '"';
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        *at++ = '"';
        *at = ':';
        used_ += name.size() + 3;
        return;
    }
    flush();
    appendCompactJsonKey(out_, name);
}

void JsonTextWriter::value(std::string_view text) {
    separate();
    needComma_ = true;
    // A value that needs no escaping: the same three forms as a leaf's,
    // straight into the buffer (append flushes a long one).
    if (isCompactJsonPlain(text)) {
        if (text.empty()) {
            append("\"\"");
        } else if (isCompactJsonBare(text)) {
            append(text);
        } else {
            put('"');
            append(text);
            put('"');
        }
        return;
    }
    flush();
    appendCompactJsonValue(out_, text);
}

void JsonTextWriter::value(bool flag) {
    separate();
    append(flag ? "true" : "false");
    needComma_ = true;
}

void JsonTextWriter::value(int64_t number) {
    separate();
    used_ = size_t(writeInteger(room(kIntegerTextMost), number) - buffer_);
    needComma_ = true;
}

void JsonTextWriter::value(float number) {
    // Whole numbers below 10^9 come out as plain digits, always a JSON number
    // (but -0, which printf writes with its sign).
    if (number > -1e9f && number < 1e9f && number == float(int32_t(number)) && !(number == 0 && std::signbit(number))) {
        value(int64_t(number));
        return;
    }
    NumberBuffer text;
    appendGeneral(text, double(number), 9);
    numberText(text.view());
}

void JsonTextWriter::fixedValue(float number, int decimals) {
    // Finite and below 2^31: digits, a point and digits, always a JSON number,
    // written in place.
    if (fitsFloatFixed(number, decimals)) {
        separate();
        used_ = size_t(writeFloatFixed(room(kLongestNumber), number, decimals) - buffer_);
        needComma_ = true;
        return;
    }
    NumberBuffer text;
    appendFloatFixed(text, number, decimals);
    numberText(text.view());
}

void JsonTextWriter::numberText(std::string_view text) {
    // "nan", "inf" and exponents are no JSON numbers: quoted, as in a tree.
    if (isCompactJsonNumber(text)) {
        separate();
        append(text);
        needComma_ = true;
    } else {
        value(text);
    }
}
