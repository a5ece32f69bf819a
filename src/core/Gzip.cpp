/*
 * Compresses and unpacks whole buffers through boost iostreams filter chains. gzip pushes a gzip
 * compressor onto a chain that ends in a back inserter. unpack reads through a decompressor over
 * an array source in 64 KiB blocks, counting the output against `most` so that a small input
 * cannot expand past it. gunzip and inflateString only choose the decompressor: gzip framing, or
 * zlib with a retry as bare deflate.
 */
#include "core/Gzip.h"

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>

namespace {

template <typename Bytes>
Bytes gzip(const char* data, size_t size) {
    Bytes compressed;
    {
        boost::iostreams::filtering_ostreambuf out;
        out.push(boost::iostreams::gzip_compressor());
        out.push(boost::iostreams::back_inserter(compressed));
        out.sputn(data, static_cast<std::streamsize>(size));
    }  // closing the chain writes the end of the stream
    return compressed;
}

template <typename Bytes, typename Decompressor>
Bytes unpack(const char* data, size_t size, size_t most, Decompressor decompressor) {
    boost::iostreams::filtering_istreambuf in;
    in.push(decompressor);
    in.push(boost::iostreams::array_source(data, size));
    Bytes content;
    char block[65536];
    for (;;) {
        const std::streamsize count = in.sgetn(block, sizeof block);
        if (count <= 0) {
            return content;
        }
        // Written as most minus size, which cannot wrap because size never passes most: with most
        // 100 and 90 bytes held, a 20-byte block throws before it is copied.
        if (static_cast<size_t>(count) > most - content.size()) {
            throw UnpackedTooLarge();
        }
        content.insert(content.end(), block, block + count);
    }
}

template <typename Bytes>
Bytes gunzip(const char* data, size_t size, size_t most) {
    return unpack<Bytes>(data, size, most, boost::iostreams::gzip_decompressor());
}

}  // namespace

std::string gzipString(const std::string& bytes) {
    return gzip<std::string>(bytes.data(), bytes.size());
}

std::vector<char> gzipBytes(const std::vector<char>& bytes) {
    return gzip<std::vector<char>>(bytes.data(), bytes.size());
}

std::string gunzipString(const std::string& bytes, size_t most) {
    return gunzip<std::string>(bytes.data(), bytes.size(), most);
}

std::vector<char> gunzipBytes(const std::vector<char>& bytes) {
    return gunzip<std::vector<char>>(bytes.data(), bytes.size(), kMaxGunzipBytes);
}

std::string inflateString(const std::string& bytes, size_t most) {
    try {
        // UnpackedTooLarge is a gzip_error rather than a zlib_error, so a limit hit on this first
        // attempt goes to the caller without the retry.
        return unpack<std::string>(bytes.data(), bytes.size(), most, boost::iostreams::zlib_decompressor());
    } catch (const boost::iostreams::zlib_error&) {
        // A zlib_error restarts the decoding from the first byte with no zlib header expected, so
        // a bare deflate body still decodes; an error in this second attempt goes to the caller.
        boost::iostreams::zlib_params bare;
        bare.noheader = true;
        return unpack<std::string>(bytes.data(), bytes.size(), most, boost::iostreams::zlib_decompressor(bare));
    }
}
