#pragma once

#include <string>

// JSON nested deeper than this (arrays and objects) is refused before it is
// parsed, whether a /json body, an outside service's answer or the
// "distances.json" file: the property-tree parser recurses once per level.
constexpr int kMaxJsonDepth = 64;

// The deepest nesting of arrays and objects outside strings, counted up to
// one past the limit.
int jsonDepth(const std::string& text, int limit);
