#pragma once

#include <map>
#include <string>

// One file of the web application carried inside the program.
struct EmbeddedFile {
    // `chunks` is a list of texts ending with a null entry: joined, they are the
    // base64 text of one gzip stream whose content is the file.
    EmbeddedFile(const std::string& path, const char* const* chunks);

    std::string name;  // the path without a leading '/', e.g. "js/app.js"
    std::string data;  // the unpacked file
};

using EmbeddedFileMap = std::map<std::string, EmbeddedFile>;

// Every embedded file by path, filled before main (by the generated source of
// the build) and never changed afterwards; read without locks.
extern EmbeddedFileMap* embeddedFiles;

// Creates the map and registers every file; defined in the generated source.
void initEmbeddedFiles();

// Adds one file; a path already registered keeps its first file.
void registerEmbeddedFile(const std::string& path, const char* const* chunks);
