/*
 * appendCompactJsonValue chooses among four forms: empty text becomes "", text with any byte
 * isCompactJsonPlainByte rejects is quoted and escaped, plain text isCompactJsonBare accepts is
 * written bare, and other plain text is quoted unchanged. appendCompactJsonKey always quotes and
 * adds a colon, escaping through the property tree writer only when the key is not plain.
 * isCompactJsonNumber accepts an optional minus, an integer part with no leading zero and an
 * optional fraction of at least one digit.
 */
#include "core/CompactJson.h"

// The error type first: the library's writer header names it without including it.
#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/json_parser/detail/write.hpp>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

void appendCompactJsonEscaped(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\b':
            out += "\\\\b";
            break;
        case '\f':
            out += "\\\\f";
            break;
        case '\n':
            out += "\\\\n";
            break;
        case '\r':
            out += "\\\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '/':
            out += "\\/";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
}

// Examples: "0", "-0" and "12.50" pass; "01", "1.", ".5", "-" and "1e5" fail, as no exponent is
// read.
bool isCompactJsonNumber(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && text[i] == '-') {
        ++i;
    }
    if (i == n || !isDigit(text[i])) {
        return false;
    }
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < n && isDigit(text[i])) {
            ++i;
        }
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (i == n || !isDigit(text[i])) {
            return false;
        }
        while (i < n && isDigit(text[i])) {
            ++i;
        }
    }
    return i == n;
}

bool isCompactJsonPlain(std::string_view text) {
    for (const char c : text) {
        if (!isCompactJsonPlainByte(c)) return false;
    }
    return true;
}

void appendCompactJsonValue(std::string& out, std::string_view text) {
    if (text.empty()) {
        out += "\"\"";
        return;
    }
    if (!isCompactJsonPlain(text)) {
        // Escaped text holds a backslash: never a number nor true or false.
        out += '"';
        appendCompactJsonEscaped(out, text);
        out += '"';
        return;
    }
    if (isCompactJsonBare(text)) {
        out.append(text.data(), text.size());
        return;
    }
    out += '"';
    out.append(text.data(), text.size());
    out += '"';
}

void appendCompactJsonKey(std::string& out, std::string_view key) {
    out += '"';
    if (isCompactJsonPlain(key)) {
        out.append(key.data(), key.size());
    } else {
        // create_escapes takes a std::string, hence the copy of key.
        out += boost::property_tree::json_parser::create_escapes(std::string(key));
    }
    out += "\":";
}
