#include "web/JsonAnswer.h"

#include "core/CompactJson.h"
#include "core/JsonDepth.h"

#include <string_view>
#include <vector>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The trailing bytes after a UTF-8 lead byte as the property-tree reader
// counts them (overlong forms included), -1 for a byte that leads nothing.
int trailingBytes(unsigned char lead) {
    if (lead < 0xC0) {
        return -1;
    }
    if (lead < 0xE0) {
        return 1;
    }
    if (lead < 0xF0) {
        return 2;
    }
    return lead < 0xF8 ? 3 : -1;
}

void appendUtf8(std::string& out, unsigned codepoint) {
    if (codepoint <= 0x7F) {
        out += char(codepoint);
    } else if (codepoint <= 0x7FF) {
        out += char(0xC0 | (codepoint >> 6));
        out += char(0x80 | (codepoint & 0x3F));
    } else if (codepoint <= 0xFFFF) {
        out += char(0xE0 | (codepoint >> 12));
        out += char(0x80 | ((codepoint >> 6) & 0x3F));
        out += char(0x80 | (codepoint & 0x3F));
    } else {
        out += char(0xF0 | (codepoint >> 18));
        out += char(0x80 | ((codepoint >> 12) & 0x3F));
        out += char(0x80 | ((codepoint >> 6) & 0x3F));
        out += char(0x80 | (codepoint & 0x3F));
    }
}

// One pass over the text, following the property-tree reader's grammar rule
// for rule (boost/property_tree/json_parser/detail/parser.hpp): the checking
// pass (no output) notes for every object, in the order they open, whether
// all its keys are empty; the writing pass reads those notes.
class AnswerReader {
public:
    AnswerReader(const std::string& text, std::vector<bool>& objectIsArray, std::string* out)
        : p(text.data()), end(text.data() + text.size()), objectIsArray(objectIsArray), out(out) {}

    bool document() {
        // The reader skips the first three bytes when the first is 0xEF,
        // taking them for a UTF-8 byte order mark.
        if (p != end && static_cast<unsigned char>(*p) == 0xEF) {
            for (int i = 0; i < 3 && p != end; ++i) {
                ++p;
            }
        }
        if (!value(0)) {
            return false;
        }
        skipSpace();
        return p == end;
    }

private:
    void skipSpace() {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) {
            ++p;
        }
    }

    bool have(char c) {
        if (p != end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }

    // A value with no children in the reply tree.
    void leaf(std::string_view text) {
        if (out) {
            appendCompactJsonValue(*out, text);
        }
    }

    void put(char c) {
        if (out) {
            *out += c;
        }
    }

    // `depth`: the arrays and objects around the value.
    bool value(int depth) {
        skipSpace();
        if (p == end) {
            return false;
        }
        switch (*p) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"': {
            std::string_view text;
            ++p;
            if (!string(out ? &text : nullptr)) {
                return false;
            }
            leaf(text);
            return true;
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool literal(std::string_view word) {
        if (size_t(end - p) < word.size() || std::string_view(p, word.size()) != word) {
            return false;
        }
        p += word.size();
        leaf(word);
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as its text.
    bool number() {
        const char* const start = p;
        have('-');
        if (!have('0')) {
            if (p == end || *p < '1' || *p > '9') {
                return false;
            }
            skipDigits();
        }
        if (have('.')) {
            if (p == end || !isDigit(*p)) {
                return false;
            }
            skipDigits();
        }
        if (have('e') || have('E')) {
            if (!have('+')) {
                have('-');
            }
            if (p == end || !isDigit(*p)) {
                return false;
            }
            skipDigits();
        }
        leaf(std::string_view(start, size_t(p - start)));
        return true;
    }

    void skipDigits() {
        while (p != end && isDigit(*p)) {
            ++p;
        }
    }

    bool array(int depth) {
        ++p;
        if (depth > kMaxJsonDepth) {
            return false;
        }
        skipSpace();
        if (have(']')) {
            leaf(std::string_view());
            return true;
        }
        put('[');
        do {
            if (!value(depth)) {
                return false;
            }
            skipSpace();
            if (p != end && *p == ',') {
                put(',');
            }
        } while (have(','));
        if (!have(']')) {
            return false;
        }
        put(']');
        return true;
    }

    bool object(int depth) {
        ++p;
        if (depth > kMaxJsonDepth) {
            return false;
        }
        const size_t index = objects++;
        if (!out) {
            objectIsArray.push_back(true);
        }
        skipSpace();
        if (have('}')) {
            leaf(std::string_view());
            return true;
        }
        // A tree node whose children all have empty keys is written as an array.
        const bool asArray = out && objectIsArray[index];
        put(asArray ? '[' : '{');
        do {
            skipSpace();
            if (!have('"')) {
                return false;
            }
            const char* const keyStart = p;
            std::string_view key;
            if (!string(out ? &key : nullptr)) {
                return false;
            }
            if (!out && p != keyStart + 1) {
                objectIsArray[index] = false;
            }
            if (out && !asArray) {
                appendCompactJsonKey(*out, key);
            }
            skipSpace();
            if (!have(':') || !value(depth)) {
                return false;
            }
            skipSpace();
            if (p != end && *p == ',') {
                put(',');
            }
        } while (have(','));
        if (!have('}')) {
            return false;
        }
        put(asArray ? ']' : '}');
        return true;
    }

    // After the opening quote; leaves p after the closing one. `text` (when
    // given) gets the decoded bytes: a view of the input when nothing was
    // escaped, else of `decoded`, valid until the next string.
    bool string(std::string_view* text) {
        const char* run = p;
        bool escaped = false;
        if (text) {
            decoded.clear();
        }
        while (true) {
            if (p == end) {
                return false;
            }
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') {
                break;
            }
            if (c == '\\') {
                if (text) {
                    decoded.append(run, p);
                }
                escaped = true;
                ++p;
                if (!escape(text ? &decoded : nullptr)) {
                    return false;
                }
                run = p;
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                ++p;
            } else if (!multiByte()) {
                return false;
            }
        }
        if (text) {
            if (escaped) {
                decoded.append(run, p);
                *text = decoded;
            } else {
                *text = std::string_view(run, size_t(p - run));
            }
        }
        ++p;
        return true;
    }

    bool multiByte() {
        const int trailing = trailingBytes(static_cast<unsigned char>(*p));
        if (trailing < 0) {
            return false;
        }
        ++p;
        for (int i = 0; i < trailing; ++i) {
            if (p == end || (static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
                return false;
            }
            ++p;
        }
        return true;
    }

    bool escape(std::string* sink) {
        if (p == end) {
            return false;
        }
        char c = *p++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            break;
        case 'b':
            c = '\b';
            break;
        case 'f':
            c = '\f';
            break;
        case 'n':
            c = '\n';
            break;
        case 'r':
            c = '\r';
            break;
        case 't':
            c = '\t';
            break;
        case 'u':
            return codepointEscape(sink);
        default:
            return false;
        }
        if (sink) {
            *sink += c;
        }
        return true;
    }

    // After "\u": four hex digits, a surrogate pair as two escapes.
    bool codepointEscape(std::string* sink) {
        unsigned codepoint = 0;
        if (!hexQuad(codepoint) || (codepoint & 0xFC00) == 0xDC00) {
            return false;
        }
        if ((codepoint & 0xFC00) == 0xD800) {
            unsigned low = 0;
            if (!have('\\') || !have('u') || !hexQuad(low) || (low & 0xFC00) != 0xDC00) {
                return false;
            }
            codepoint = 0x10000 + (((codepoint & 0x3FF) << 10) | (low & 0x3FF));
        }
        if (sink) {
            appendUtf8(*sink, codepoint);
        }
        return true;
    }

    bool hexQuad(unsigned& codepoint) {
        for (int i = 0; i < 4; ++i) {
            const int digit = p == end ? -1 : hexValue(*p);
            if (digit < 0) {
                return false;
            }
            codepoint = codepoint * 16 + unsigned(digit);
            ++p;
        }
        return true;
    }

    const char* p;
    const char* const end;
    std::vector<bool>& objectIsArray;
    size_t objects = 0;
    std::string* const out;  // null in the checking pass
    std::string decoded;
};

}  // namespace

bool appendJsonAnswer(std::string& out, const std::string& text) {
    // The nesting guard of every JSON text the program reads, counted as it
    // counts (its verdict differs from the reader's depth only on refused or
    // odd texts, and then it refuses too).
    if (jsonDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        return false;
    }
    std::vector<bool> objectIsArray;
    if (!AnswerReader(text, objectIsArray, nullptr).document()) {
        return false;
    }
    out.reserve(out.size() + text.size() + text.size() / 8 + 16);
    AnswerReader(text, objectIsArray, &out).document();
    return true;
}
