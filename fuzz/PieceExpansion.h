#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Turns fuzzer bytes into a request stream: a byte from 0xC0 up stands for one
// of the given pieces of protocol text, any other byte for itself, so that the
// fuzzer reaches deep into a request without having to guess whole keywords.
template <size_t Count>
std::string expandPieces(const uint8_t* data, size_t size, const char* const (&pieces)[Count]) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] >= 0xC0) {
            bytes += pieces[(data[i] - 0xC0u) % Count];
        } else {
            bytes += static_cast<char>(data[i]);
        }
    }
    return bytes;
}
