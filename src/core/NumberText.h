#pragma once

#include <cstdint>
#include <string>

// Numbers appended to text lines without printf: the lines of the outputs and
// tables are written per message or per aircraft, where printf's format parsing
// costs more than the rest of the line.

void appendInteger(std::string& out, int64_t value);

// Fixed-point with the given decimals, rounded exactly as printf's "%.Nf" does.
void appendFixed(std::string& out, double value, int decimals);

// Upper-case hexadecimal, zero-filled to `width` digits (at most 8).
void appendHex(std::string& out, uint32_t value, int width);
