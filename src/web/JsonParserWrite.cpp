/*
 * Turns property trees into compact JSON built in one string, then sends that string to a stream
 * or hands it to the caller. The recursive appendTinyJson writes a leaf as a value, or as text
 * written ahead when fragments hold one for it. It writes a node whose keys are all empty as an
 * array and any other node as an object. tinyJsonText checks the tree with the library's
 * verify_json before building anything, so a refused tree writes no bytes. writeText then flushes
 * and throws when the stream has failed.
 */
#include "web/JsonParserWrite.h"

#include "core/CompactJson.h"
#include "core/JsonFragments.h"

// The error type first: the library's writer header names it without including it.
#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/json_parser/detail/write.hpp>

namespace boost {
namespace property_tree {
namespace json_parser {

namespace {

// A node with no children would also pass, but appendTinyJson only asks about nodes that have
// children.
bool isArray(const ptree& node) {
    for (const auto& child : node) {
        if (!child.first.empty()) {
            return false;
        }
    }
    return true;
}

// The text is built in one string: a reply carrying a long list is copied
// once into it rather than grown through a stream buffer.
void appendTinyJson(std::string& out, const ptree& node, int depth, const JsonFragments* fragments) {
    // The root (depth 0) is always an object, even when empty: a childless root gives "{}", not a
    // value.
    if (depth > 0 && node.empty()) {
        // Only a leaf with empty data is looked up in the fragments; a leaf that holds a value is
        // written as that value.
        if (fragments && node.data().empty()) {
            if (const std::string* json = fragments->find(node)) {
                out += *json;
                return;
            }
        }
        appendCompactJsonValue(out, node.data());
        return;
    }
    // Example: children keyed "" and "" give [a,b], while keys "" and "x" give an object with an
    // empty key.
    if (depth > 0 && isArray(node)) {
        out += '[';
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it != node.begin()) {
                out += ',';
            }
            appendTinyJson(out, it->second, depth + 1, fragments);
        }
        out += ']';
        return;
    }
    out += '{';
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (it != node.begin()) {
            out += ',';
        }
        appendCompactJsonKey(out, it->first);
        appendTinyJson(out, it->second, depth + 1, fragments);
    }
    out += '}';
}

size_t fragmentBytes(const JsonFragments* fragments) {
    return fragments ? fragments->bytes() : 0;
}

std::string tinyJsonText(const ptree& tree, const JsonFragments* fragments) {
    if (!verify_json(tree, 0)) {
        BOOST_PROPERTY_TREE_THROW(
            json_parser_error("ptree contains data that cannot be represented in JSON format", "", 0));
    }
    std::string text;
    // Fragments are copied in whole, so their total size is a floor for the text's length.
    text.reserve(fragmentBytes(fragments) + 256);
    appendTinyJson(text, tree, 0, fragments);
    text += '\n';
    return text;
}

void writeText(std::ostream& stream, const std::string& text) {
    stream.write(text.data(), std::streamsize(text.size()));
    stream.flush();
    if (!stream.good()) {
        BOOST_PROPERTY_TREE_THROW(json_parser_error("write error", "", 0));
    }
}

}  // namespace

std::string escapeTinyJson(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    appendCompactJsonEscaped(result, text);
    return result;
}

// Unlike the other writers, this one skips verify_json and adds no newline.
void writeTinyJson(std::ostream& stream, const ptree& node, int depth) {
    std::string text;
    appendTinyJson(text, node, depth, nullptr);
    stream << text;
}

void write_json_internal_tiny(std::ostream& stream, const ptree& tree) {
    writeText(stream, tinyJsonText(tree, nullptr));
}

void write_json_internal_tiny(std::ostream& stream, const ptree& tree, const JsonFragments& fragments) {
    writeText(stream, tinyJsonText(tree, &fragments));
}

std::string tinyJsonText(const ptree& tree, const JsonFragments& fragments) {
    // Empty fragments are passed on as null, so no leaf is looked up.
    return tinyJsonText(tree, fragments.empty() ? nullptr : &fragments);
}

}  // namespace json_parser
}  // namespace property_tree
}  // namespace boost
