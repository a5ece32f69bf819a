/*
 * Measures the bracket nesting of JSON text in one pass, skipping brackets inside strings, so that
 * deep input can be refused before it is parsed.
 */
#include "core/JsonDepth.h"

int jsonDepth(const std::string& text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 64, the 65th nested opening bracket returns 65 at once.
            if (++depth > deepest && (deepest = depth) > limit) {
                return deepest;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}
