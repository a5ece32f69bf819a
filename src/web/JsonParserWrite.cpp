#include "web/JsonParserWrite.h"

// The error type first: the library's writer header names it without including it.
#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/json_parser/detail/write.hpp>

namespace boost {
namespace property_tree {
namespace json_parser {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)? : only a text that a JSON reader takes as a
// number goes out bare, so "-", "1." and ".5" stay quoted.
bool isJsonNumber(const std::string& text) {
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

bool isArray(const ptree& node) {
    for (const auto& child : node) {
        if (!child.first.empty()) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string escapeTinyJson(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\b':
            result += "\\\\b";
            break;
        case '\f':
            result += "\\\\f";
            break;
        case '\n':
            result += "\\\\n";
            break;
        case '\r':
            result += "\\\\r";
            break;
        case '"':
            result += "\\\"";
            break;
        case '/':
            result += "\\/";
            break;
        case '\\':
            result += "\\\\";
            break;
        default:
            if (byte < 0x20) {
                result += "\\u00";
                result += hex[byte >> 4];
                result += hex[byte & 0x0F];
            } else {
                result += c;
            }
        }
    }
    return result;
}

void writeTinyJson(std::ostream& stream, const ptree& node, int depth) {
    if (depth > 0 && node.empty()) {
        const std::string value = escapeTinyJson(node.data());
        if (value.empty()) {
            stream << "\"\"";
        } else if (value == "true" || value == "false" || isJsonNumber(value)) {
            stream << value;
        } else {
            stream << '"' << value << '"';
        }
        return;
    }
    if (depth > 0 && isArray(node)) {
        stream << '[';
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it != node.begin()) {
                stream << ',';
            }
            writeTinyJson(stream, it->second, depth + 1);
        }
        stream << ']';
        return;
    }
    stream << '{';
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (it != node.begin()) {
            stream << ',';
        }
        stream << '"' << create_escapes(it->first) << "\":";
        writeTinyJson(stream, it->second, depth + 1);
    }
    stream << '}';
}

void write_json_internal_tiny(std::ostream& stream, const ptree& tree) {
    if (!verify_json(tree, 0)) {
        BOOST_PROPERTY_TREE_THROW(
            json_parser_error("ptree contains data that cannot be represented in JSON format", "", 0));
    }
    writeTinyJson(stream, tree, 0);
    stream << '\n';
    stream.flush();
    if (!stream.good()) {
        BOOST_PROPERTY_TREE_THROW(json_parser_error("write error", "", 0));
    }
}

}  // namespace json_parser
}  // namespace property_tree
}  // namespace boost
