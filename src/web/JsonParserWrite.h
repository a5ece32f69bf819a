#pragma once

#include <boost/property_tree/ptree.hpp>

#include <ostream>
#include <string>

class JsonFragments;

// The compact JSON of every web reply, beside the property-tree library's own
// writer: no white space, numbers and booleans bare, everything else quoted.
namespace boost {
namespace property_tree {
namespace json_parser {

// Writes the tree and one newline. Throws json_parser_error when the tree
// cannot be JSON (a value on the root, a node with both a value and children)
// before writing anything, and when the stream fails ("write error").
void write_json_internal_tiny(std::ostream& stream, const ptree& tree);
// The same, with the JSON text written ahead for some of the tree's nodes
// copied in their place.
void write_json_internal_tiny(std::ostream& stream, const ptree& tree, const JsonFragments& fragments);

// The text that write_json_internal_tiny writes, newline included, for a
// caller that sends it on as a whole.
std::string tinyJsonText(const ptree& tree, const JsonFragments& fragments);

// One node at the given depth (the root is depth 0).
void writeTinyJson(std::ostream& stream, const ptree& node, int depth);

// The escaping of values. Backspace, form feed, line feed and carriage return
// get two backslashes before their letter: the page splits METAR texts at a
// literal backslash and n.
std::string escapeTinyJson(const std::string& text);

}  // namespace json_parser
}  // namespace property_tree
}  // namespace boost
