#include "tracking/ImageLookup.h"

#include <sys/stat.h>

#include <cstdio>

const std::string silhouettesUrlPrefix = "/img/silhouettes";
const std::string picturesUrlPrefix = "/img/aircrafts";

namespace {

// Names come from the user's database: one that could leave the folder or
// that no URL can carry never becomes a file path.
bool isSafeName(const std::string& name) {
    if (name.find("..") != std::string::npos) return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// Links are followed; a folder of that name or any error gives no image.
bool isRegularFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

ImageLookup::ImageLookup(std::string silhouettesDir, std::string picturesDir)
    : silhouettesDir_(std::move(silhouettesDir)), picturesDir_(std::move(picturesDir)) {}

std::string ImageLookup::silhouetteUrl(const std::string& typeCode) const {
    if (silhouettesDir_.empty() || !isSafeName(typeCode)) return "";
    const std::string name = "/" + typeCode + ".bmp";
    return isRegularFile(silhouettesDir_ + name) ? silhouettesUrlPrefix + name : "";
}

std::string ImageLookup::pictureUrl(const std::string& registration, uint32_t address) const {
    if (picturesDir_.empty()) return "";
    std::string url = pictureFileUrl(registration);
    if (!url.empty() || address == 0) return url;
    char hex[7];
    std::snprintf(hex, sizeof hex, "%06X", address & 0xFFFFFFu);
    return pictureFileUrl(hex);
}

std::string ImageLookup::pictureFileUrl(const std::string& name) const {
    if (picturesDir_.empty() || !isSafeName(name)) return "";
    const std::string fileName = "/" + name + ".jpg";
    return isRegularFile(picturesDir_ + fileName) ? picturesUrlPrefix + fileName : "";
}
