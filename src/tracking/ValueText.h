#pragma once

#include <cstdint>
#include <string>

// The texts that values take in reply trees: what the property tree's own
// translator writes (floats with 9 significant digits, doubles with 17),
// without a string stream per value.
std::string floatText(float value);
std::string doubleText(double value);
// Fixed point with 5 decimals, the precision of track positions.
std::string fixed5Text(float value);
// Upper-case hexadecimal, zero-filled to `digits`.
std::string hexText(uint32_t value, int digits);
