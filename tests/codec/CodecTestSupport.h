/*
 * Helpers for codec tests: hex text to bytes and back, a string viewed as bytes, and a message
 * sink that keeps everything it receives.
 */
#pragma once

#include "codec/MessageSink.h"
#include "codec/ModesMessage.h"
#include "core/LogCapture.h"

#include <boost/shared_ptr.hpp>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

// "1A 33 00" (blanks optional) as bytes.
inline std::vector<uint8_t> hexBytes(const std::string& hex) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex) {
        // Anything that is not a hex digit, blanks included, is skipped, so "1A 33 00" and
        // "1a3300" give the same three bytes.
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    // An odd trailing digit is dropped: "ABC" gives the single byte 0xAB.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

template <typename Bytes>
std::string toHex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        // Bytes become upper-case digit pairs joined by single blanks, so {0x1A, 0x03} gives "1A
        // 03".
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline const uint8_t* textBytes(const std::string& text) {
    // The pointer is into the string's own buffer and is valid only while the string lives
    // unchanged.
    return reinterpret_cast<const uint8_t*>(text.data());
}

// The hub's stand-in: keeps every message handed to it.
class MessageCollector : public MessageSink {
public:
    void handleMessage(const boost::shared_ptr<ModesMessage>& message) override { messages.push_back(message); }
    std::vector<boost::shared_ptr<ModesMessage>> messages;
};
