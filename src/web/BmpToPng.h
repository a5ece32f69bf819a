#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A silhouette larger than this many pixels is not converted (it is served as
// stored): its RGBA image alone would take 64 MiB on the web server's thread.
constexpr uint64_t kMaxBmpPixels = 4096 * 4096;

// Converts an uncompressed 24- or 32-bit BMP file to a PNG; false when the file
// is no such BMP, is damaged, too large, or the encoder fails (logged).
bool bmpToPng(const std::string& path, std::vector<unsigned char>& png);
