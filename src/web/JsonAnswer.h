#pragma once

#include <string>

// The "data" of an "api" reply whose answer is a JSON document, written
// straight from the answer's text, with no tree: byte for byte what the
// property-tree JSON reader and the compact writer (JsonParserWrite.h) make of
// it through a reply tree. So values lose their kind (a string of digits goes
// out bare, null as the string "null"), an empty object or array is an empty
// string, an object whose keys are all empty is an array, duplicate keys stay,
// and escapes are the compact writer's. The text is read twice (first to
// check it and learn which objects are arrays, then to write), in time and
// memory in proportion to its length.
//
// Appends the data and answers true, or answers false and leaves `out` as it
// was when the reader would refuse the text (not one JSON document, a byte
// that is no UTF-8 in a string, a control byte in a string) or when it nests
// arrays and objects deeper than kMaxJsonDepth.
bool appendJsonAnswer(std::string& out, const std::string& text);
