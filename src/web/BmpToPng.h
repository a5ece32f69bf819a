#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A silhouette larger than this many pixels is not converted (it is served as
// stored): its RGBA image alone would take 64 MiB on the web server's thread.
constexpr uint64_t kMaxBmpPixels = 4096 * 4096;

// Converts an uncompressed 24- or 32-bit BMP file to a PNG; false when the file
// is no such BMP, is damaged, too large, or the encoder fails (logged).
bool bmpToPng(const std::string& path, std::vector<unsigned char>& png);

// Silhouettes converted to PNG and kept, so that a file is converted once
// however often it is asked for: by its path, valid while its size and
// modification time stay those it had when converted. Bounded by the bytes
// kept, the least recently used going first; a file that cannot be converted
// is remembered as such. Used by the web server's poll thread alone.
class ConvertedImages {
public:
    // Room for the largest image that converts (4096 x 4096, whose PNG can be
    // as large as its RGBA pixels) beside the many small ones of a folder.
    static constexpr size_t kMaxBytes = size_t(80) * 1024 * 1024;
    static constexpr size_t kMaxEntries = 4096;

    using Png = std::shared_ptr<const std::vector<unsigned char>>;
    using Converter = std::function<bool(const std::string& path, std::vector<unsigned char>& png)>;

    struct Key {
        std::string path;
        uint64_t size = 0;
        int64_t modifiedNs = 0;  // last write time, nanoseconds since 1970
    };

    explicit ConvertedImages(size_t maxBytes = kMaxBytes, Converter convert = bmpToPng);

    // Whether the file's conversion is kept; `png` is then its result, null
    // for a file that cannot be converted.
    bool find(const Key& key, Png& png);
    // Converts the file and keeps the result (unless it alone is over the bound).
    Png convert(const Key& key);

    uint64_t conversions() const { return conversions_; }
    size_t bytes() const { return bytes_; }
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Key key;
        Png png;
    };
    void drop(std::list<Entry>::iterator entry);

    size_t maxBytes_;
    Converter convert_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byPath_;
    size_t bytes_ = 0;
    uint64_t conversions_ = 0;
};
