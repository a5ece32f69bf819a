#pragma once

#include <cstdint>

// Turns 2 × count hexadecimal digits (either case) into count bytes, high nibble
// first. Answers false when any of them is not a hexadecimal digit; such a digit
// is written as a zero nibble.
bool hexToBytes(const char* text, uint8_t* bytes, uint32_t count);
