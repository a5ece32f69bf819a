#pragma once

#include <string>

// Values go into reply trees as text; the compact writer prints numbers and
// booleans bare. Floats keep 9 significant digits and doubles 17, enough to
// read back the same value.

std::string floatText(float value);
std::string doubleText(double value);
inline std::string boolText(bool value) { return value ? "true" : "false"; }
