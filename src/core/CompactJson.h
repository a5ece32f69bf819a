#pragma once

#include <string>
#include <string_view>

// The text rules of the compact JSON of the web replies, shared by the writer
// of reply trees and the writers that put long lists straight into text.

// The escaping of values. Backspace, form feed, line feed and carriage return
// get two backslashes before their letter: the page splits METAR texts at a
// literal backslash and n.
void appendCompactJsonEscaped(std::string& out, std::string_view text);

// A byte that the value escaping writes as it is; a key of such bytes alone
// is written as it is too.
inline bool isCompactJsonPlainByte(char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '/' && c != '\\';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)? : only a text that a JSON reader takes as a
// number goes out bare.
bool isCompactJsonNumber(std::string_view text);

// Text of plain bytes alone: written as it is, between double quotes or bare.
bool isCompactJsonPlain(std::string_view text);

// A plain value that goes out bare: true, false or a number.
inline bool isCompactJsonBare(std::string_view text) {
    return text == "true" || text == "false" || isCompactJsonNumber(text);
}

// A value text as the compact writer writes a leaf: "" when empty, bare when
// it is true, false or a number, else escaped between double quotes.
void appendCompactJsonValue(std::string& out, std::string_view text);

// A key with the property-tree library's standard JSON escaping, quoted.
void appendCompactJsonKey(std::string& out, std::string_view key);
