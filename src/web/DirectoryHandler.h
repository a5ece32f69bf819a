#pragma once

#include <string>

// One image folder served under a URL prefix.
struct DirectoryHandler {
    std::string urlPrefix;    // no trailing '/'
    std::string folder;       // no trailing '/'
    bool convertBmp = false;  // ".bmp" files leave as PNG
};
