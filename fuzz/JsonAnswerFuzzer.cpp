// Feeds arbitrary bytes as an outside service's JSON answer: the reply written
// straight from the text (appendJsonAnswer) must be byte for byte the reply
// made through a tree by the property-tree reader and the compact writer, and
// both must refuse the same texts. Input bytes of 0xC0 and above stand for
// pieces of JSON, so that unguided inputs reach past the first checks.
#include "PieceExpansion.h"

#include "core/JsonDepth.h"
#include "web/JsonParserWrite.h"
#include "web/OutsideRequest.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

const char* const kPieces[] = {
    "{\"a\":",
    "{\"\":",
    "[",
    "]",
    "{",
    "}",
    ",",
    ":",
    "\"",
    "\"\"",
    "\"x\"",
    "\"12\"",
    "\"true\"",
    "true",
    "false",
    "null",
    "0",
    "-0",
    "12.5",
    "1e5",
    "1E+2",
    "007",
    "\\n",
    "\\\"",
    "\\\\",
    "\\/",
    "\\u0000",
    "\\u00e9",
    "\\ud83d\\ude00",
    "\\ud800",
    "\\udc00",
    "\xC3\xA9",
    "\xF0\x9F\x98\x80",
    "\xEF\xBB\xBF",
    " ",
    "\r\n\t",
    "\xEF",
    "\x01",
    "\x7F",
    "/",
    "\xC3",
    "\xE2\x82",
    "\xF8",
    "\xC0\x80",
    "\xFF",
};

// The reference: the nesting guard, the reader, the reply tree and the writer.
// "" when refused.
std::string treeReply(const std::string& answer) {
    if (jsonDepth(answer, kMaxJsonDepth) > kMaxJsonDepth) {
        return std::string();
    }
    boost::property_tree::ptree data;
    try {
        std::istringstream in(answer);
        boost::property_tree::read_json(in, data);
    } catch (const boost::property_tree::json_parser_error&) {
        return std::string();
    }
    boost::property_tree::ptree reply;
    reply.add_child("data", data);
    reply.put("status", "OK");
    std::ostringstream text;
    boost::property_tree::json_parser::write_json_internal_tiny(text, reply);
    return text.str();
}

// The reader recurses once per level: a text whose brackets the nesting guard
// does not see (a quote hidden in the bytes skipped after a leading 0xEF)
// could run it out of stack. Such texts are compared only when shallow.
bool referenceIsSafe(const std::string& text) {
    int brackets = 0;
    for (const char c : text) {
        brackets += c == '[' || c == '{';
    }
    return brackets <= 200;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = expandPieces(data, size, kPieces);
    const std::string reply = answerReply(text, false);
    if (referenceIsSafe(text) && reply != treeReply(text)) {
        std::abort();
    }
    return 0;
}
