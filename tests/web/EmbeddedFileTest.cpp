#include "web/EmbeddedFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(EmbeddedFile, JoinsChunksSplitInsideABase64Group) {
    // gzip of "hello\0embedded\n", its base64 cut after 7 and 37 characters.
    const char* const chunks[] = {"H4sIAAA", "AAAACA8tIzcnJZ0jNTUpNSUlN4QIAH", "gaDRg8AAAA=", nullptr};
    const EmbeddedFile file("a/b.txt", chunks);
    EXPECT_EQ(file.name, "a/b.txt");
    EXPECT_EQ(file.data, std::string("hello\0embedded\n", 15));

    const char* const empty[] = {"==", nullptr};
    EXPECT_EQ(EmbeddedFile("empty", empty).data, "");
}

TEST(EmbeddedFile, TheFirstRegistrationOfAPathStays) {
    const char* const first[] = {"H4sIAAAAAAACA8tIzcnJZ0jNTUpNSUlN4QIAHgaDRg8AAAA=", nullptr};
    const char* const second[] = {"", nullptr};
    registerEmbeddedFile("test/twice.txt", first);
    registerEmbeddedFile("test/twice.txt", second);
    EXPECT_EQ(embeddedFiles->at("test/twice.txt").data.size(), 15u);
    embeddedFiles->erase("test/twice.txt");
}

// The build embeds webapp/ before main: the page comes out byte for byte, but for the version of their content
// after the addresses of its scripts and style sheets.
TEST(EmbeddedFile, TheBuildEmbedsTheWebApplication) {
    ASSERT_NE(embeddedFiles, nullptr);
    const std::string page = readFile("../../webapp/index.html");
    ASSERT_FALSE(page.empty());
    ASSERT_EQ(embeddedFiles->count("index.html"), 1u);
    const std::string& served = embeddedFiles->at("index.html").data;
    EXPECT_EQ(std::regex_replace(served, std::regex("\\?v=[0-9a-f]{12}\""), "\""), page);
    // local.css is committed, so every build (even one without the bundled libraries) versions it.
    EXPECT_NE(served.find("href=\"/css/local.css?v="), std::string::npos);
    EXPECT_EQ(embeddedFiles->at("index.html").name, "index.html");
    // Stale copies of the page are not embedded.
    EXPECT_EQ(embeddedFiles->count("index.html.orig") + embeddedFiles->count("index.html.orig.1"), 0u);
}
