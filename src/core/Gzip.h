#pragma once

#include <boost/iostreams/filter/gzip.hpp>

#include <cstddef>
#include <string>
#include <vector>

// Whole-string gzip (RFC 1952) for replies, embedded files and received bodies.

// gunzipString and gunzipBytes stop with a gzip error past this many bytes of
// output: a small input must not unpack into all of memory.
constexpr size_t kMaxGunzipBytes = 16 * 1024 * 1024;

std::string gzipString(const std::string& bytes);
std::vector<char> gzipBytes(const std::vector<char>& bytes);

// Thrown when unpacking would pass its limit: a gzip error of bad length, so
// that a caller may tell it from data that does not decode.
class UnpackedTooLarge : public boost::iostreams::gzip_error {
public:
    UnpackedTooLarge() : boost::iostreams::gzip_error(boost::iostreams::gzip::bad_length) {}
};

// Throw boost::iostreams::gzip_error or zlib_error on input that is not one
// valid gzip stream, and UnpackedTooLarge when its content would pass `most`
// bytes (a few kilobytes may unpack into gigabytes: it stops there).
std::string gunzipString(const std::string& bytes, size_t most = kMaxGunzipBytes);
std::vector<char> gunzipBytes(const std::vector<char>& bytes);

// The content of an HTTP "deflate" body: a zlib stream (RFC 1950), or the bare
// deflate data (RFC 1951) that some servers send under that name. Throws as
// gunzipString does.
std::string inflateString(const std::string& bytes, size_t most = kMaxGunzipBytes);
