#pragma once

#include <string>

// Decodes RFC 4648 base64 (up to two '=' of padding at the end). Throws
// boost::archive::iterators::dataflow_exception for a character outside the
// alphabet (blanks, line breaks, '=' inside the text, the URL-safe '-' and '_')
// and for a text whose length leaves 1 when divided by 4.
std::string base64Decode(const std::string& text);
