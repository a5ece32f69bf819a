#pragma once

#include "codec/Cpr.h"
#include "codec/Crc.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

// Builds Mode S frames field by field, with a parity that the receiver accepts.
class FrameBuilder {
public:
    FrameBuilder(uint32_t df, size_t length) : bytes_(length, 0) { set(1, 5, df); }

    // Frame bits first..last (counted from 1 at the top bit of the first byte).
    FrameBuilder& set(int first, int last, uint64_t value) {
        for (int bit = last; bit >= first; --bit, value >>= 1) {
            const size_t byte = size_t(bit - 1) / 8;
            const int shift = 7 - (bit - 1) % 8;
            bytes_[byte] = uint8_t((bytes_[byte] & ~(1u << shift)) | ((value & 1) << shift));
        }
        return *this;
    }
    // ME or MB bits first..last of a 14-byte frame.
    FrameBuilder& me(int first, int last, uint64_t value) { return set(first + 32, last + 32, value); }

    // The frame with its parity, exclusive-or `overlay`: the aircraft address for
    // an address/parity reply, the interrogator code for an all-call reply.
    std::vector<uint8_t> frame(uint32_t overlay = 0) const {
        std::vector<uint8_t> out = bytes_;
        const uint32_t n = uint32_t(out.size()) - 3;
        const uint32_t parity = modesCrc24(out.data(), n) ^ overlay;
        out[n] = uint8_t(parity >> 16);
        out[n + 1] = uint8_t(parity >> 8);
        out[n + 2] = uint8_t(parity);
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
};

// The raw 17-bit latitude and longitude of a position in an even or odd frame,
// as a transponder encodes them.
inline std::pair<int32_t, int32_t> cprEncode(double latitude, double longitude, bool odd, bool surface) {
    const double span = surface ? 90.0 : 360.0;
    const int f = odd ? 1 : 0;
    const double dlat = span / (60 - f);
    const double yz = std::floor(kCprFractionScale * cprMod(latitude, dlat) / dlat + 0.5);
    const double rlat = dlat * (yz / kCprFractionScale + std::floor(latitude / dlat));
    const int zones = cprNL(rlat) - f;
    const double dlon = zones > 0 ? span / zones : span;
    const double xz = std::floor(kCprFractionScale * cprMod(longitude, dlon) / dlon + 0.5);
    return {int32_t(std::fmod(yz, kCprFractionScale)), int32_t(std::fmod(xz, kCprFractionScale))};
}
