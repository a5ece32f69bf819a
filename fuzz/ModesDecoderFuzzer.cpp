// Random frames through the field decoder, sharing one position state: nothing
// may crash, and every decoded angle and position must lie in its range.
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ReceiverLocation.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(const ModesData& data) {
    const auto inRange = [](double value, double low, double high) {
        return std::isfinite(value) && value >= low && value <= high;
    };
    if (data.has(FieldLat) != data.has(FieldLon)) __builtin_trap();
    if (data.has(FieldLat) && (!inRange(data.lat, -90, 90) || !inRange(data.lon, -180, 180))) __builtin_trap();
    if (data.has(FieldTt) && !inRange(data.tt, 0, 359.999999)) __builtin_trap();
    if (data.has(FieldHdg) && !inRange(data.hdg, 0, 359.999999)) __builtin_trap();
    if (data.has(FieldGs) && !inRange(data.gs, 0, 6000)) __builtin_trap();
    if (data.has(FieldTemp) && !inRange(data.temp, -80, 60)) __builtin_trap();
    if (data.has(FieldRa) && !inRange(data.ra, -30, 30)) __builtin_trap();
    if (data.has(FieldTr) && !std::isfinite(data.tr)) __builtin_trap();
    if (data.has(FieldThdg) && (data.thdg < 0 || data.thdg > 359)) __builtin_trap();
    if (data.has(FieldWdir) && (data.wdir < 0 || data.wdir > 359)) __builtin_trap();
    if (data.address > 0xFFFFFF) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static ModesDecoder decoder;
    static ReceiverLocation location;
    static int32_t time = 1700000000;
    static bool configured = false;
    if (!configured) {
        decoder.setConfiguredLocation(CprPosition{34.9, 32.4});
        configured = true;
    }

    // Per frame: one control byte (low bits: seconds to wait; bit 7: give the
    // frame a common address so that position frames meet), then the frame.
    size_t at = 0;
    while (at < size) {
        const uint8_t control = bytes[at++];
        if (at >= size) break;
        const size_t length = (bytes[at] & 0x80) != 0 ? 14 : 7;
        if (size - at < length) break;
        time += control & 0x0F;
        auto message = boost::make_shared<Message>();
        message->frame.assign(bytes + at, bytes + at + length);
        at += length;
        if ((control & 0x80) != 0) {
            message->frame[1] = 0x4C;
            message->frame[2] = 0xA1;
            message->frame[3] = 0x23;
        }
        message->receiveTime = time;
        message->source = &location;
        auto data = boost::make_shared<ModesData>();
        decoder.decode(message, data);
        check(*data);
    }
    return 0;
}
