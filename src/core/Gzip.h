#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Whole-string gzip (RFC 1952) for replies, embedded files and received bodies.

// gunzipString and gunzipBytes stop with a gzip error past this many bytes of
// output: a small input must not unpack into all of memory.
constexpr size_t kMaxGunzipBytes = 16 * 1024 * 1024;

std::string gzipString(const std::string& bytes);
std::vector<char> gzipBytes(const std::vector<char>& bytes);

// Throw boost::iostreams::gzip_error or zlib_error on input that is not one
// valid gzip stream, or whose content would pass kMaxGunzipBytes.
std::string gunzipString(const std::string& bytes);
std::vector<char> gunzipBytes(const std::vector<char>& bytes);

// The content of an HTTP "deflate" body: a zlib stream (RFC 1950), or the bare
// deflate data (RFC 1951) that some servers send under that name. The same
// limit as gunzipString; throws boost::iostreams::zlib_error or gzip_error.
std::string inflateString(const std::string& bytes);
