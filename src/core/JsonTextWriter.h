#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Writes compact JSON straight into one text, byte for byte as the compact
// writer writes the same values from a reply tree, for lists too long to go
// through a tree: every aircraft of the table, every point of their tracks.
// The caller nests its calls as the JSON nests; the writer adds the commas.
// Small pieces gather in a buffer of the writer's own and reach the text at
// `flush` and at the writer's end.
class JsonTextWriter {
public:
    explicit JsonTextWriter(std::string& out) : out_(out) {}
    ~JsonTextWriter() { flush(); }
    JsonTextWriter(const JsonTextWriter&) = delete;
    JsonTextWriter& operator=(const JsonTextWriter&) = delete;

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // A member's key; its value comes next.
    void key(std::string_view name);

    // A value text as a reply tree holds it: "" when empty, bare when it reads
    // as a number or is true or false, else quoted.
    void value(std::string_view text);
    // Without it a literal would be taken for a bool.
    void value(const char* text) { value(std::string_view(text)); }
    void value(bool flag);
    void value(int64_t number);
    // Nine significant digits, as floats go into reply trees.
    void value(float number);
    // Fixed point with `decimals` decimals.
    void fixedValue(float number, int decimals);

    // Everything written so far is in the text.
    void flush();

private:
    static constexpr size_t kBufferBytes = 4096;
    static constexpr size_t kLongestNumber = 64;
    // Keys up to this long are gathered in the buffer.
    static constexpr size_t kShortText = 48;

    // Room for `bytes` more in the buffer.
    char* room(size_t bytes) {
        if (used_ + bytes > kBufferBytes) flush();
        return buffer_ + used_;
    }
    void put(char c) {
        *room(1) = c;
        ++used_;
    }
    void separate() {
        if (needComma_) put(',');
    }
    void open(char bracket) {
        separate();
        put(bracket);
        needComma_ = false;
    }
    void close(char bracket) {
        put(bracket);
        needComma_ = true;
    }
    void append(std::string_view text);
    void numberText(std::string_view text);

    std::string& out_;
    bool needComma_ = false;
    size_t used_ = 0;
    char buffer_[kBufferBytes];
};
