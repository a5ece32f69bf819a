#pragma once

#include <cstdint>
#include <string>

// Turns an aircraft's register entry into the addresses under which the web
// server serves its silhouette and photograph. An address is given only for a
// file that exists at the time of the lookup, so the page shows an image only
// where there is one.
class ImageLookup {
public:
    // Folders without a trailing '/'; an empty folder means no such images.
    ImageLookup(std::string silhouettesDir, std::string picturesDir);

    // "/img/silhouettes/<type code>.bmp", or empty.
    std::string silhouetteUrl(const std::string& typeCode) const;
    // "/img/aircrafts/<registration>.jpg", else the same for the address as six
    // upper-case hexadecimal digits, or empty.
    std::string pictureUrl(const std::string& registration, uint32_t address) const;
    std::string pictureFileUrl(const std::string& name) const;

private:
    std::string silhouettesDir_;
    std::string picturesDir_;
};

extern const std::string silhouettesUrlPrefix;
extern const std::string picturesUrlPrefix;
