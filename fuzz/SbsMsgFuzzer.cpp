// Arbitrary text as an SBS line: reading it must never crash or convert an
// unchecked number, and every line it accepts must give well-formed frames.
#include "codec/Crc.h"
#include "codec/SbsMsg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SbsMsg sbs;
    if (!sbs.parse(reinterpret_cast<const char*>(data), uint32_t(size))) {
        return 0;
    }
    if (sbs.address == 0 || sbs.address > 0xFFFFFF || sbs.transmissionType < 1 || sbs.transmissionType > 8) {
        __builtin_trap();
    }
    uint8_t frames[SbsMsg::kMaxAvrBytes + 1];
    frames[SbsMsg::kMaxAvrBytes] = 0xA5;  // must survive: toAvr stays within its room
    const uint32_t total = sbs.toAvr(frames);
    if (frames[SbsMsg::kMaxAvrBytes] != 0xA5) __builtin_trap();
    if (total != 0 && total != 7 && total != 14 && total != 28 && total != 42) __builtin_trap();
    const uint32_t length = total == 7 ? 7 : 14;
    for (uint32_t offset = 0; offset < total; offset += length) {
        const uint8_t* frame = frames + offset;
        const uint32_t residual = modesCrcResidual(frame, length);
        const int df = frame[0] >> 3;
        const uint32_t addressField = uint32_t(frame[1]) << 16 | uint32_t(frame[2]) << 8 | frame[3];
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
