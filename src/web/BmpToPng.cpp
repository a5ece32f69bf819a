/*
 * Converts uncompressed 24- and 32-bit BMP files to PNG with lodepng, and keeps the results in a
 * least-recently-used cache keyed by path. bmpToPng checks the file's size, header, dimensions and
 * bounds before it copies the pixels into a top-down RGBA buffer and encodes it. ConvertedImages
 * pairs a list ordered most recent first with a map from path to list iterator, and drop keeps the
 * two and the byte count in step. Callers try find first and call convert on a miss; a failed
 * conversion is kept as a null Png that counts zero bytes.
 */
#include "web/BmpToPng.h"

#include "core/Logger.h"

#include <lodepng.h>

#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

namespace {

// A 14-byte file header followed by a 40-byte info header.
constexpr size_t kHeaderBytes = 54;

// Little-endian: the bytes 0x34 0x12 read as 0x1234.
unsigned read16(const std::vector<unsigned char>& bytes, size_t at) {
    return static_cast<unsigned>(bytes[at]) | (static_cast<unsigned>(bytes[at + 1]) << 8);
}

}  // namespace

bool bmpToPng(const std::string& path, std::vector<unsigned char>& png) {
    // Nothing larger than the largest convertible image is read into memory.
    std::error_code error;
    const uintmax_t fileSize = std::filesystem::file_size(path, error);
    // The bound adds the header, up to 65535 bytes before the pixels, 4 bytes for each of the most
    // pixels allowed, and 3 bytes of row padding for each of 4096 rows.
    if (error || fileSize > kHeaderBytes + 65535 + kMaxBmpPixels * 4 + 3 * 4096) {
        return false;
    }
    std::vector<unsigned char> bytes;
    // A file that cannot be read is left empty, and the length check below refuses it.
    if (lodepng::load_file(bytes, path) != 0) {
        bytes.clear();
    }
    if (bytes.size() < kHeaderBytes || bytes[0] != 'B' || bytes[1] != 'M') {
        return false;
    }
    const uint64_t offset = read16(bytes, 10);
    const uint64_t width = read16(bytes, 18);
    const uint64_t height = read16(bytes, 22);
    const unsigned bitsPerPixel = bytes[28];
    if (bitsPerPixel != 24 && bitsPerPixel != 32) {
        return false;
    }
    // Each side is at most 65535, so the product cannot overflow 64 bits.
    if (width == 0 || height == 0 || width * height > kMaxBmpPixels) {
        return false;
    }
    const uint64_t bytesPerPixel = bitsPerPixel / 8;
    // Rows are padded to a multiple of 4 bytes: a 24-bit row 3 pixels wide takes 9 bytes, padded
    // to 12.
    const uint64_t rowSize = (width * bytesPerPixel + 3) / 4 * 4;
    // Makes every row read below, the last one included, lie inside the bytes that were loaded.
    if (offset + rowSize * height > bytes.size()) {
        return false;
    }

    std::vector<unsigned char> rgba(static_cast<size_t>(width * height * 4));
    for (uint64_t y = 0; y < height; ++y) {
        // Stored rows run bottom-up.
        const unsigned char* row = bytes.data() + offset + rowSize * (height - 1 - y);
        unsigned char* out = rgba.data() + y * width * 4;
        for (uint64_t x = 0; x < width; ++x, out += 4) {
            const unsigned char* p = row + x * bytesPerPixel;
            if (bytesPerPixel == 3) {
                // A 24-bit pixel is stored blue, green, red; alpha is set to fully opaque.
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = 255;
            } else {
                // The four stored bytes are taken in reverse: the last one is red and the first
                // one is alpha.
                out[0] = p[3];
                out[1] = p[2];
                out[2] = p[1];
                out[3] = p[0];
            }
        }
    }
    // Cleared so that a vector the caller reuses holds only this image.
    png.clear();
    lodepng::State state;
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;  // as stored, not the encoder's smallest choice
    state.info_png.color.bitdepth = 8;
    state.encoder.auto_convert = 0;
    const unsigned code =
        lodepng::encode(png, rgba, static_cast<unsigned>(width), static_cast<unsigned>(height), state);
    if (code != 0) {
        Logger::log(1, "PNG encode file " + path + " error " + std::to_string(code) + ": " + lodepng_error_text(code));
        return false;
    }
    return true;
}

ConvertedImages::ConvertedImages(size_t maxBytes, Converter convert)
    : maxBytes_(maxBytes), convert_(std::move(convert)) {}

bool ConvertedImages::find(const Key& key, Png& png) {
    const auto found = byPath_.find(key.path);
    if (found == byPath_.end()) {
        return false;
    }
    const auto entry = found->second;
    // The same path with another size or modification time means a stale entry, which is removed
    // so that convert replaces it.
    if (entry->key.size != key.size || entry->key.modifiedNs != key.modifiedNs) {
        drop(entry);  // the file has changed since
        return false;
    }
    // splice moves the entry to the front without invalidating the iterators that byPath_ holds.
    entries_.splice(entries_.begin(), entries_, entry);
    png = entry->png;
    return true;
}

ConvertedImages::Png ConvertedImages::convert(const Key& key) {
    // Counted whether or not the conversion succeeds.
    ++conversions_;
    auto converted = std::make_shared<std::vector<unsigned char>>();
    Png png;
    if (convert_(key.path, *converted)) {
        png = std::move(converted);
    }
    const size_t size = png ? png->size() : 0;
    // An image larger than the whole bound is returned without being kept, and the cache is left
    // untouched.
    if (size > maxBytes_) {
        return png;
    }
    const auto found = byPath_.find(key.path);
    // Removing the path's old entry first keeps one list entry per path and keeps bytes_ exact.
    if (found != byPath_.end()) {
        drop(found->second);
    }
    // Evicts from the back, the least recently used, until the new PNG fits: with maxBytes_ 100,
    // bytes_ 90 and size 30, entries go until bytes_ is at most 70.
    while (!entries_.empty() && (bytes_ + size > maxBytes_ || entries_.size() >= kMaxEntries)) {
        drop(std::prev(entries_.end()));
    }
    entries_.push_front(Entry{key, png});
    byPath_[key.path] = entries_.begin();
    bytes_ += size;
    return png;
}

void ConvertedImages::drop(std::list<Entry>::iterator entry) {
    // Subtracts the same size that convert added for this entry.
    bytes_ -= entry->png ? entry->png->size() : 0;
    // The map entry is erased before the list node, because the node's key is still being read
    // here.
    byPath_.erase(entry->key.path);
    entries_.erase(entry);
}
