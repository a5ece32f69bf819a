#pragma once

#include <cstdint>
#include <optional>

// The Gillham (Gray) altitude code of Mode C replies, as the 11-bit number
// D2 D4 A1 A2 A4 B1 B2 B4 C1 C2 C4 (most significant first): bits 10-3 count
// 500-ft steps, bits 2-0 the 100-ft steps within them.

// Feet, or none for a code that no altitude has (the 100-ft part 0, 5 or 6).
std::optional<int32_t> decodeGillham(uint32_t code);

// Feet, 0 for an illegal code.
int32_t gillhamToAltitude(uint32_t code);
