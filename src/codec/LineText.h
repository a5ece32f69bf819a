#pragma once

#include "core/NumberText.h"

#include <cstddef>
#include <cstring>
#include <string>

// One text line built on the stack and then copied once to where it goes (an
// output's bytes, a string): the SBS writers build a line for every message of
// a "msg" output, and growing the destination a few bytes at a time costs more
// than the rest of the line. A line longer than the room here (only absurd
// values could make one) goes on in a string of its own; nothing is cut.
class LineText {
public:
    static constexpr size_t kRoom = 256;

    void append(const char* text, size_t size) {
        if (spilled_ || size > kRoom - size_) {
            spill(text, size);
            return;
        }
        std::memcpy(text_ + size_, text, size);
        size_ += size;
    }
    void append(const std::string& text) { append(text.data(), text.size()); }
    template <size_t N>
    void append(const char (&text)[N]) {
        append(text, N - 1);
    }
    void push_back(char c) {
        if (!spilled_ && size_ < kRoom) {
            text_[size_++] = c;
        } else {
            spill(&c, 1);
        }
    }

    // Room for `size` more bytes in the line itself, or null (then append as
    // usual); `grow` takes in what was written there, up to its end. Numbers
    // are written straight into the line so: writing them aside and copying
    // them in reads back bytes just stored one by one, which stalls.
    char* room(size_t size) { return !spilled_ && size <= kRoom - size_ ? text_ + size_ : nullptr; }
    void grow(const char* end) { size_ = size_t(end - text_); }

    const char* data() const { return spilled_ ? long_.data() : text_; }
    size_t size() const { return spilled_ ? long_.size() : size_; }

    // Appends the line to `out` (a string or a vector of bytes), in one copy:
    // as the destination's own element type, not converted byte by byte.
    template <class Out>
    void appendTo(Out& out) const {
        using Element = typename Out::value_type;
        const Element* first = reinterpret_cast<const Element*>(data());
        out.insert(out.end(), first, first + size());
    }

private:
    void spill(const char* text, size_t size) {
        if (!spilled_) {
            long_.assign(text_, size_);
            spilled_ = true;
        }
        long_.append(text, size);
    }

    char text_[kRoom];
    size_t size_ = 0;
    bool spilled_ = false;
    std::string long_;
};

// The number writers of core/NumberText.h, straight into the line where it has room.
inline void appendInteger(LineText& out, int64_t value) {
    if (char* room = out.room(kIntegerTextMost)) {
        out.grow(writeInteger(room, value));
    } else {
        appendInteger<LineText>(out, value);
    }
}

inline void appendHex(LineText& out, uint32_t value, int width) {
    if (char* room = out.room(kHexTextMost)) {
        out.grow(writeHex(room, value, width));
    } else {
        appendHex<LineText>(out, value, width);
    }
}

inline void appendFixed(LineText& out, double value, int decimals) {
    if (char* room = out.room(kScaledFixedTextMost)) {
        if (const char* end = writeScaledFixed(room, value, decimals)) {
            out.grow(end);
            return;
        }
    }
    appendFixed<LineText>(out, value, decimals);
}
