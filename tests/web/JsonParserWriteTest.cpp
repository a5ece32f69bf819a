/*
 * Pins the exact bytes of the compact JSON writer for property trees: which values go bare, how
 * values and keys are escaped, how roots, arrays and empty nodes come out, and that a tree JSON
 * cannot hold, or a failed stream, raises json_parser_error. The fragments variant is checked to
 * copy stored JSON text in place of its nodes, and JsonTextWriter to write the same bytes as a
 * tree of the same value texts. Tree output always ends in a newline, which every expected string
 * keeps.
 */
#include "web/JsonParserWrite.h"

#include "core/JsonFragments.h"
#include "core/JsonTextWriter.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <sstream>

namespace {

using boost::property_tree::ptree;
using boost::property_tree::json_parser::escapeTinyJson;
using boost::property_tree::json_parser::json_parser_error;
using boost::property_tree::json_parser::tinyJsonText;
using boost::property_tree::json_parser::write_json_internal_tiny;

// Writes the tree with no fragments and returns the text, trailing newline included.
std::string tiny(const ptree& tree) {
    std::ostringstream out;
    write_json_internal_tiny(out, tree);
    return out.str();
}

// One child "v", so a case's expected text is {"v":...} plus a newline.
ptree withValue(const std::string& value) {
    ptree tree;
    tree.put("v", value);
    return tree;
}

TEST(TinyJson, WritesTheShapesOfATree) {
    ptree status;
    status.put("status", "OK");
    EXPECT_EQ(tiny(status), "{\"status\":\"OK\"}\n");
    EXPECT_EQ(tiny(ptree()), "{}\n");

    ptree list;
    // Children with empty keys under a non-root node make a JSON array.
    list.push_back({"", ptree("1")});
    list.push_back({"", ptree("two")});
    ptree row;
    row.put("a", "x y");
    list.push_back({"", row});
    ptree tree;
    tree.put("status", "OK");
    tree.add_child("list", list);
    // An empty child has no children, so it is written as the empty string "", not as {}.
    tree.add_child("empty", ptree());
    tree.put("nested.deeper.value", "-3");
    EXPECT_EQ(tiny(tree),
              "{\"status\":\"OK\",\"list\":[1,\"two\",{\"a\":\"x y\"}],\"empty\":\"\","
              "\"nested\":{\"deeper\":{\"value\":-3}}}\n");

    // At the root, children with empty keys still make an object.
    EXPECT_EQ(tiny(list), "{\"\":1,\"\":\"two\",\"\":{\"a\":\"x y\"}}\n");
}

// Bare means the JSON number grammar without an exponent, or exactly true or false: "1e5", "True",
// "null" and leading zeros such as "007" or "-01" are all quoted.
TEST(TinyJson, WritesOnlyJsonNumbersAndBooleansBare) {
    struct Case {
        const char* value;
        bool bare;
    };
    const Case cases[] = {
        {"0", true},    {"42", true},    {"-3", true},    {"12.5", true}, {"-12.5", true}, {"0.25", true},
        {"-0", true},   {"true", true},  {"false", true}, {"007", false}, {"0.", false},   {"00", false},
        {"01", false},  {"1e5", false},  {"True", false}, {"", false},    {"+1", false},   {"1.2.3", false},
        {"1 2", false}, {"5 km", false}, {"-", false},    {"1.", false},  {".5", false},   {"-.5", false},
        {"-01", false}, {"1-2", false},  {"--1", false},  {"NaN", false}, {"null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A bare case expects the text unchanged, any other the same text in quotes.
        const std::string written = c.bare ? c.value : "\"" + std::string(c.value) + "\"";
        EXPECT_EQ(tiny(withValue(c.value)), "{\"v\":" + written + "}\n");
    }
}

// Values and keys are escaped differently, so the tree check at the end uses a key and a value
// with the same kinds of characters.
TEST(TinyJson, EscapesValuesAndKeysByTheirOwnRules) {
    struct Case {
        std::string raw;
        std::string escaped;
    };
    const Case cases[] = {
        {"a\nb", "a\\\\nb"},
        {"\b\f\r", "\\\\b\\\\f\\\\r"},
        {"tab\t", "tab\\u0009"},
        {std::string("nul\0", 4), "nul\\u0000"},
        {"\x1f", "\\u001F"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a/b", "a\\/b"},
        {"back\\slash", "back\\\\slash"},
        {"\x7f\xc3\xa9", "\x7f\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(escapeTinyJson(c.raw), c.escaped);
    }
    ptree tree;
    // The separator '\x01' keeps the whole string as one key; in the key the newline and tab get
    // the single JSON escape, while the newline in the value gets the doubled one.
    tree.put_child(ptree::path_type("k\ney/\t\"", '\x01'), ptree("METAR A\nB"));
    EXPECT_EQ(tiny(tree), "{\"k\\ney\\/\\t\\\"\":\"METAR A\\\\nB\"}\n");
}

TEST(TinyJson, AlwaysGivesTextThatAJsonReaderTakes) {
    ptree tree;
    for (const char* value : {"-", "1.", ".5", "0.", "007", "a\nb", "\t", "x\"y", "true", "-0.5", ""}) {
        // Prefixing "k" keeps every key distinct, so the size check at the end counts each child
        // once.
        tree.push_back({std::string("k") + value, ptree(value)});
    }
    std::istringstream text(tiny(tree));
    ptree back;
    EXPECT_NO_THROW(boost::property_tree::read_json(text, back));
    // Equal sizes show that every child came back from the reader.
    EXPECT_EQ(back.size(), tree.size());
}

TEST(TinyJson, WritesADeepTree) {
    ptree tree;
    std::string path = "a";
    // 500 appended segments plus the first give 501 nested levels, the deepest holding "1".
    for (int i = 0; i < 500; ++i) {
        path += ".a";
    }
    tree.put(path, "1");
    std::string expected = "{";
    for (int i = 0; i < 501; ++i) {
        expected += i < 500 ? "\"a\":{" : "\"a\":1";
    }
    expected += std::string(501, '}') + "\n";
    EXPECT_EQ(tiny(tree), expected);
}

// A root with a value, and a node with both a value and a child, are refused before any byte
// reaches the stream.
TEST(TinyJson, RefusesTreesThatAreNoJsonWithoutWriting) {
    ptree rootValue("value");
    ptree both;
    both.put("node", "value");
    both.put("node.child", "1");
    for (const ptree* tree : {&rootValue, &both}) {
        std::ostringstream out;
        try {
            write_json_internal_tiny(out, *tree);
            ADD_FAILURE() << "no error";
        } catch (const json_parser_error& error) {
            EXPECT_EQ(error.message(), "ptree contains data that cannot be represented in JSON format");
        }
        EXPECT_EQ(out.str(), "");
    }
}

TEST(TinyJson, ReportsAFailedStream) {
    std::ostringstream out;
    // With badbit already set, the writer reports the stream as failed rather than returning.
    out.setstate(std::ios::badbit);
    try {
        write_json_internal_tiny(out, withValue("1"));
        ADD_FAILURE() << "no error";
    } catch (const json_parser_error& error) {
        EXPECT_EQ(error.message(), "write error");
    }
}

TEST(TinyJson, CopiesFragmentsInTheirNodesPlace) {
    ptree tree;
    tree.put("epoch", "7");
    JsonFragments fragments;
    // The fragment's text is copied unquoted where the "list" node stands.
    fragments.add(tree, "list", R"([{"I":"4CA123"},1])");
    // The same text as a value, say from a request, stays a quoted value.
    tree.put("echo", R"([{"I":"4CA123"},1])");
    ptree& given = fragments.add(tree, "given", "[2]");
    // Data set after the add wins over the fragment, and "3" is written bare as a number.
    given.data() = "3";  // a node that was given a value afterwards writes its value
    ptree& array = tree.put_child("array", ptree());
    // Fragments added with an empty key under "array" become array elements.
    fragments.add(array, "", "{}");
    fragments.add(array, "", "\"\"");

    const std::string expected =
        R"({"epoch":7,"list":[{"I":"4CA123"},1],"echo":"[{\"I\":\"4CA123\"},1]","given":3,"array":[{},""]})"
        "\n";
    EXPECT_EQ(tinyJsonText(tree, fragments), expected);
    std::ostringstream out;
    write_json_internal_tiny(out, tree, fragments);
    EXPECT_EQ(out.str(), expected);
    // Without them the nodes are empty values.
    EXPECT_EQ(tiny(tree), R"({"epoch":7,"list":"","echo":"[{\"I\":\"4CA123\"},1]","given":3,"array":["",""]})"
                          "\n");
}

// What the text writer writes and what a tree of value texts writes are the
// same bytes, for every kind of value and nesting.
TEST(TinyJson, TextWriterWritesWhatATreeWrites) {
    const std::string texts[] = {"",      "0",    "-3",   "12.5", "007",        "1e5",      "true",
                                 "false", "True", "a\nb", "x/y",  "say \"hi\"", "tab\tend", "\x7f\xc3\xa9"};
    // The floats cover signed zero, values %.9g writes with an exponent such as 1e9f as "1e+09",
    // which the tree quotes, and infinity and NaN, whose snprintf texts are not JSON numbers.
    const float floats[] = {0.0f,
                            -0.0f,
                            34.6f,
                            -12.5f,
                            420.25f,
                            1e9f,
                            123456792.0f,
                            1e-7f,
                            3.4e38f,
                            -10000.0f,
                            0.125f,
                            1.0f / 3,
                            2.5e10f,
                            -2.5e-10f,
                            1.0f / 64,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    std::string written;
    ptree tree;
    {
        JsonTextWriter writer(written);
        writer.beginObject();
        ptree& values = tree.put_child("texts", ptree());
        writer.key("texts");
        writer.beginArray();
        for (const std::string& text : texts) {
            writer.value(text);
            values.push_back({"", ptree(text)});
        }
        writer.endArray();
        ptree& numbers = tree.put_child("numbers", ptree());
        writer.key("numbers");
        writer.beginObject();
        char text[64];
        for (const float value : floats) {
            // The same %.9g text serves as the tree's key and value, so the writer's key and
            // number must match it byte for byte.
            std::snprintf(text, sizeof text, "%.9g", double(value));
            writer.key(text);
            writer.value(value);
            numbers.push_back({text, ptree(text)});
        }
        writer.endObject();
        ptree& fixed = tree.put_child("fixed", ptree());
        writer.key("fixed");
        writer.beginArray();
        for (const float value : floats) {
            std::snprintf(text, sizeof text, "%.5f", double(value));
            // Each fixed value is compared with the %.5f text of the same float.
            writer.fixedValue(value, 5);
            fixed.push_back({"", ptree(text)});
        }
        writer.endArray();
        ptree& other = tree.put_child("k\ney/\t\"", ptree());
        writer.key("k\ney/\t\"");
        writer.beginArray();
        writer.value(true);
        writer.value(false);
        // Beyond 2^53, so the integer must be written from its digits, not through a double.
        writer.value(int64_t(-9007199254740993));
        writer.beginArray();
        writer.endArray();
        writer.endArray();
        for (const char* value : {"true", "false", "-9007199254740993"}) other.push_back({"", ptree(value)});
        other.push_back({"", ptree("[]")});  // an empty array in a tree would be ""
        writer.endObject();
    }
    std::string fromTree = tiny(tree);
    // Drops the newline that tiny adds and the text writer does not.
    fromTree.pop_back();
    const size_t emptyArray = fromTree.rfind(R"("[]")");
    ASSERT_NE(emptyArray, std::string::npos);
    // Replaces the 4 bytes "[]" (quotes included) with a bare empty array, the one shape a tree
    // cannot hold.
    fromTree.replace(emptyArray, 4, "[]");
    EXPECT_EQ(written, fromTree);
}

}  // namespace
