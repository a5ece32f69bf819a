// Arbitrary SBS lines: reading one must never crash or convert an unchecked
// number, and every line it accepts must give well-formed frames.
// Most inputs are turned into lines of the right shape whose fields hold
// extreme numbers (huge, tiny, negative, not finite) or odd text, so that the
// checks and the frame encoders are reached without coverage feedback.
#include "codec/Crc.h"
#include "codec/SbsMsg.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads the input as a stream that gives 0 once used up, so a short input still yields a full
// line. word joins eight bytes, first byte highest: 01 02 ... 08 gives 0x0102030405060708. real
// reinterprets those bits as a double, which reaches NaN, infinities and subnormals.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return offset_ < size_ ? data_[offset_++] : 0; }
    uint64_t word() {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | next();
        return bits;
    }
    double real() {
        const uint64_t bits = word();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

std::string fieldText(Bytes& bytes) {
    char text[64];
    // One byte chooses among eight forms: empty, zero, minus one, or the forms below.
    switch (bytes.next() % 8) {
    case 0:
        return "";
    case 1:
        return "0";
    case 2:
        return "-1";
    case 3:  // a whole number, possibly far beyond any field
        // Shifting the 64-bit word right by 0 to 63 places spreads magnitudes from the full range
        // down to 0 and -1.
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(int64_t(bytes.word()) >> (bytes.next() % 64)));
        return text;
    case 4:
        std::snprintf(text, sizeof text, "%.17g", bytes.real());
        return text;
    case 5:
        // A 16-bit value over 50, from -655.360 to 655.340, with three decimals.
        std::snprintf(text, sizeof text, "%.3f", double(int16_t(bytes.next() << 8 | bytes.next())) / 50.0);
        return text;
    case 6:
        // At most four hex digits.
        std::snprintf(text, sizeof text, "%X", unsigned(bytes.next()) << 8 | bytes.next());
        return text;
    default: {
        std::string out;
        for (int n = bytes.next() % 12; n > 0; --n) {
            // Characters from 0x20 to 0x7A, with commas turned into spaces so the text stays one
            // field.
            const char c = char(0x20 + bytes.next() % 0x5B);
            out += c == ',' ? ' ' : c;
        }
        return out;
    }
    }
}

// Bit 0 of the kind byte chooses MLAT or MSG, and the higher bits choose the type: kind 0x06 gives
// MSG,4. MLAT lines get 12 to 15 trailing fields from bits 5 and 6, so kind 0x61 gives MLAT with
// 15.
std::string shapedLine(Bytes& bytes) {
    const uint8_t kind = bytes.next();
    const bool mlat = kind & 1;
    std::string line = mlat ? "MLAT," : "MSG,";
    line += std::to_string(1 + (kind >> 1) % 9);  // 9 is refused
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", unsigned(bytes.next()) << 16 | unsigned(bytes.next()) << 8 | bytes.next());
    line += ",1,1,";
    line += hex;
    line += ",1,2022/04/10,12:52:21.740,2022/04/10,12:52:21.793";
    const int fields = mlat ? 12 + (kind >> 5) % 4 : 12;
    for (int i = 0; i < fields; ++i) {
        line += ',';
        line += fieldText(bytes);
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    Bytes bytes(data + 1, size - 1);
    // A first byte below 16 passes the rest through unchanged; any other value gives a shaped
    // line, read from the bytes after it.
    const std::string line =
        data[0] < 16 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1) : shapedLine(bytes);
    SbsMsg sbs;
    if (!sbs.parse(line.data(), uint32_t(line.size()))) {
        return 0;
    }
    // An accepted line must carry a nonzero 24-bit address and a type from 1 to 8.
    if (sbs.address == 0 || sbs.address > 0xFFFFFF || sbs.transmissionType < 1 || sbs.transmissionType > 8) {
        __builtin_trap();
    }
    uint8_t frames[SbsMsg::kMaxAvrBytes + 1];
    frames[SbsMsg::kMaxAvrBytes] = 0xA5;  // must survive: toAvr stays within its room
    const uint32_t total = sbs.toAvr(frames);
    if (frames[SbsMsg::kMaxAvrBytes] != 0xA5) __builtin_trap();
    // The total is one short frame of 7 bytes or one to three long frames of 14; length is 7 only
    // when the total is.
    if (total != 0 && total != 7 && total != 14 && total != 28 && total != 42) __builtin_trap();
    const uint32_t length = total == 7 ? 7 : 14;
    for (uint32_t offset = 0; offset < total; offset += length) {
        const uint8_t* frame = frames + offset;
        const uint32_t residual = modesCrcResidual(frame, length);
        const int df = frame[0] >> 3;
        const uint32_t addressField = uint32_t(frame[1]) << 16 | uint32_t(frame[2]) << 8 | frame[3];
        // DF 11, 17 and 18 carry the address in bytes 1 to 3, with parity that leaves no residual.
        // DF 4, 5 and 16 overlay the address on the parity, so the residual is the address.
        switch (df) {
        case 11:
        case 17:
        case 18:
            if (residual != 0 || addressField != sbs.address) __builtin_trap();
            break;
        case 4:
        case 5:
        case 16:
            if (residual != sbs.address) __builtin_trap();
            break;
        default:
            __builtin_trap();
        }
    }
    return 0;
}
