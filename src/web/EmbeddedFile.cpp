/*
 * Joins the base64 chunks of one embedded file, decodes and unzips them, and registers the result
 * in the shared map, which is created on the first registration.
 */
#include "web/EmbeddedFile.h"

#include "core/Gzip.h"
#include "web/Base64.h"

EmbeddedFile::EmbeddedFile(const std::string& path, const char* const* chunks) : name(path) {
    std::string text;
    for (const char* const* chunk = chunks; *chunk != nullptr; ++chunk) {
        text += *chunk;
    }
    // Strips up to two '=' of padding, so a text made only of padding leaves data empty.
    if (!text.empty() && text.back() == '=') {
        text.pop_back();
        if (!text.empty() && text.back() == '=') {
            text.pop_back();
        }
    }
    if (!text.empty()) {
        data = gunzipString(base64Decode(text));
    }
}

void registerEmbeddedFile(const std::string& path, const char* const* chunks) {
    if (embeddedFiles == nullptr) {
        embeddedFiles = new EmbeddedFileMap;
    }
    // The first registration of a path wins, and later ones are ignored.
    if (embeddedFiles->count(path) == 0) {
        embeddedFiles->emplace(path, EmbeddedFile(path, chunks));
    }
}
