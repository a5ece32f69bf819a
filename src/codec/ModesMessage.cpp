/*
 * Turns one frame cut from an input stream into a ModesMessage, and writes a message back out as
 * Beast, AVR, AVR with clock, or SBS binary. parse stamps the message and hands it to one reader
 * per format. Each reader checks the exact length for its frame type and fills timestamp, signal
 * and frame only when the bytes hold a whole frame. reuse recycles a message no other holder still
 * shares, so a reader calls reuse, then parse, then hands the shared pointer on. The encoders
 * refuse a message with no format or one holding SBS text. They append to the caller's buffer only
 * once the whole output frame is built.
 */
#include "codec/ModesMessage.h"

#include "codec/Crc.h"
#include "codec/Hex.h"
#include "codec/Message.h"

#include <boost/make_shared.hpp>

#include <cstring>
#include <ctime>

namespace {

// Beast frames start with this byte, and any later byte equal to it is sent twice.
constexpr uint8_t kBeastEscape = 0x1A;
// SBS binary framing: DLE STX opens a frame, DLE ETX closes it, and a DLE inside is sent twice.
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The number of frame bytes a frame length in text characters stands for, or 0.
// The three lengths are those of a Mode A/C reply, a short and a long frame.
uint32_t frameBytesForTextLength(uint32_t counted, uint32_t shortText, uint32_t mediumText, uint32_t longText) {
    if (counted == shortText) return 2;
    if (counted == mediumText) return 7;
    if (counted == longText) return 14;
    return 0;
}

// The length of an AVR text up to and including its first ';' (the whole text
// without one), or 0 when that ';' stands before `firstAllowed`.
uint32_t countedAvrLength(const uint8_t* bytes, uint32_t length, uint32_t firstAllowed) {
    const void* semicolon = std::memchr(bytes, ';', length);
    if (semicolon == nullptr) {
        return length;
    }
    const uint32_t index = uint32_t(static_cast<const uint8_t*>(semicolon) - bytes);
    return index < firstAllowed ? 0 : index + 1;
}

// Writes two upper-case digits per byte with no terminator and answers the position after the last
// one, so calls can be chained.
char* writeHex(char* out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        *out++ = kHexDigits[bytes[i] >> 4];
        *out++ = kHexDigits[bytes[i] & 0x0F];
    }
    return out;
}

// Appends `marker`, the hex digits of `head` and of the frame, and ";\r\n".
void appendAvrLine(std::vector<uint8_t>& out, char marker, const uint8_t* head, size_t headCount,
                   const FrameBytes& frame) {
    // Built on the stack and appended in one copy: growing `out` first would
    // clear the bytes only to write them again.
    constexpr size_t kRoom = 1 + 2 * (6 + 14) + 3;
    // kRoom fits a 6-byte clock and a 14-byte frame: 1 + 40 + 3 = 44 characters. A plain AVR line
    // of a 14-byte frame needs 1 + 28 + 3 = 32.
    const size_t size = 1 + 2 * (headCount + frame.size()) + 3;
    uint8_t onStack[kRoom];
    std::vector<uint8_t> longer;  // only a frame longer than any Mode S frame
    if (size > kRoom) {
        longer.resize(size);
    }
    uint8_t* line = size > kRoom ? longer.data() : onStack;
    char* text = reinterpret_cast<char*>(line);
    *text++ = marker;
    text = writeHex(text, head, headCount);
    text = writeHex(text, frame.data(), frame.size());
    std::memcpy(text, ";\r\n", 3);
    out.insert(out.end(), line, line + size);
}

}  // namespace

ModesMessage& ModesMessage::reuse(boost::shared_ptr<ModesMessage>& slot) {
    // A use count of 1 means the slot holds the only reference, so no consumer still reads the
    // message being cleared.
    if (slot && slot.use_count() == 1) {
        // Field by field: the frame and the id keep their storage.
        ModesMessage& message = *slot;
        message.format = FormatCode::None;
        message.mlat = false;
        message.timestamp = {};
        message.signal = 0;
        message.frame.clear();
        message.synthesised = false;
        message.source = nullptr;
        message.receiveTime = 0;
        message.hasId = false;
        message.id.clear();
    } else {
        // A message still shared is left to its holders, and the slot gets a fresh default one.
        slot = boost::make_shared<ModesMessage>();
    }
    return *slot;
}

bool ModesMessage::parse(FormatCode code, const uint8_t* bytes, uint32_t length) {
    // The time goes through uint32_t so that only its low 32 bits are kept, as receiveTime holds
    // them.
    return parse(code, bytes, length, int32_t(uint32_t(std::time(nullptr))));
}

bool ModesMessage::parse(FormatCode code, const uint8_t* bytes, uint32_t length, int32_t receivedAt) {
    // Cleared first, so every false answer leaves an empty frame. When a reader refuses, format,
    // receiveTime and synthesised already hold the new values.
    frame.clear();
    if (code == FormatCode::None) {
        return false;
    }
    format = code;
    receiveTime = receivedAt;
    synthesised = false;
    switch (code) {
    case FormatCode::Beast:
        return parseBeast(bytes, length);
    case FormatCode::Sbs10001:
        return parseSbsBinary(bytes, length);
    case FormatCode::Avr:
        return parseAvr(bytes, length);
    case FormatCode::AvrMlat:
        return parseAvrMlat(bytes, length);
    case FormatCode::Msg:
    case FormatCode::Bin:
        // Stored as they are: an SBS text line (even an empty one) or a frame
        // synthesised from one.
        if (code == FormatCode::Bin && length < 1) {
            return false;
        }
        frame.assign(bytes, bytes + length);
        timestamp = {};
        signal = 0;
        return true;
    default:
        // "sbs30006" and "fatsv" are output formats only; nothing arrives in them.
        return false;
    }
}

bool ModesMessage::parseBeast(const uint8_t* bytes, uint32_t length) {
    // The length is checked before the type byte is read. The bytes arrive unescaped: escape,
    // type, 6 clock bytes, signal, then the frame.
    if (length < 11 || bytes[0] != kBeastEscape) {
        return false;
    }
    const uint8_t type = bytes[1];
    // Nine header bytes plus the frame: '1' carries a 2-byte reply (11), '2' a 7-byte frame (16)
    // and '3' a 14-byte frame (23).
    if (!((type == '1' && length == 11) || (type == '2' && length == 16) || (type == '3' && length == 23))) {
        return false;
    }
    std::memcpy(timestamp.data(), bytes + 2, 6);
    signal = bytes[8];
    frame.assign(bytes + 9, bytes + length);
    return true;
}

bool ModesMessage::parseSbsBinary(const uint8_t* bytes, uint32_t length) {
    if (length < 1) {
        return false;
    }
    const uint8_t type = bytes[0];
    // Five header bytes plus the frame: types 1 and 5 carry 14 bytes (19), type 7 carries 7 (12)
    // and type 9 carries 2 (7). Byte 1 is never read.
    if (!(((type == 1 || type == 5) && length == 19) || (type == 7 && length == 12) || (type == 9 && length == 7))) {
        return false;
    }
    // Only the low 24 bits of the clock travel, least significant byte first.
    timestamp = {0, 0, 0, bytes[4], bytes[3], bytes[2]};
    signal = 0;
    frame.assign(bytes + 5, bytes + length);
    const uint32_t n = uint32_t(frame.size());
    // Frames of 7 and 14 bytes carry parity; a 2-byte Mode A/C reply has none and is kept as sent.
    if (n > 6) {
        // The sender put the residual in place of the parity field; adding the
        // parity of the rest gives the parity field back.
        const uint32_t crc = modesCrc24(frame.data(), n - 3);
        frame[n - 3] ^= uint8_t(crc >> 16);
        frame[n - 2] ^= uint8_t(crc >> 8);
        frame[n - 1] ^= uint8_t(crc);
    }
    return true;
}

bool ModesMessage::parseAvr(const uint8_t* bytes, uint32_t length) {
    // Six characters is the shortest accepted text: a marker, 4 hex digits and ';'.
    if (length < 6) {
        return false;
    }
    const uint32_t counted = countedAvrLength(bytes, length, 4);
    if (counted == 0 || (bytes[0] != '*' && bytes[0] != ':')) {
        return false;
    }
    // A marker, 2n hex digits and ';': 6 characters give 2 bytes, 16 give 7 and 30 give 14. A text
    // with no ';' counts whole, so a 16-character text without one can also pass.
    const uint32_t n = frameBytesForTextLength(counted, 6, 16, 30);
    // The digits are decoded into a local buffer, so a bad digit leaves frame empty.
    uint8_t data[14];
    if (n == 0 || !hexToBytes(reinterpret_cast<const char*>(bytes) + 1, data, n)) {
        return false;
    }
    timestamp = {};
    signal = 0;
    frame.assign(data, data + n);
    return true;
}

bool ModesMessage::parseAvrMlat(const uint8_t* bytes, uint32_t length) {
    if (length < 18) {
        return false;
    }
    // A ';' before index 17 cannot close even a Mode A/C line.
    const uint32_t counted = countedAvrLength(bytes, length, 17);
    if (counted == 0 || bytes[0] != '@') {
        return false;
    }
    // The layout is '@', 12 clock digits, the frame digits and ';': 18 characters give 2 bytes, 28
    // give 7 and 42 give 14. The frame digits start at text + 13, after the clock.
    const uint32_t n = frameBytesForTextLength(counted, 18, 28, 42);
    const char* text = reinterpret_cast<const char*>(bytes);
    std::array<uint8_t, 6> clock;
    uint8_t data[14];
    if (n == 0 || !hexToBytes(text + 1, clock.data(), 6) || !hexToBytes(text + 13, data, n)) {
        return false;
    }
    timestamp = clock;
    signal = 0;
    frame.assign(data, data + n);
    return true;
}

boost::shared_ptr<Message> ModesMessage::toMessage() const {
    auto message = boost::make_shared<Message>();
    toMessage(*message);
    return message;
}

// Every field is copied. sbsText marks an SBS text line, and clearing hasResidual_ makes
// crcResidual work out the residual for the new frame.
void ModesMessage::toMessage(Message& out) const {
    out.frame = frame;
    out.signal = signal;
    out.timestamp = timestamp;
    out.sbsText = format == FormatCode::Msg;
    out.synthesised = synthesised;
    out.receiveTime = receiveTime;
    out.source = source;
    out.hasId = hasId;
    out.id = id;
    out.mlat = mlat;
    out.hasResidual_ = false;
}

// Worked out on the first call and cached. A const method writes residual_ here, so anything that
// changes frame must clear hasResidual_, as toMessage does.
uint32_t Message::crcResidual() const {
    if (!hasResidual_) {
        residual_ = modesCrcResidual(frame.data(), length());
        hasResidual_ = true;
    }
    return residual_;
}

bool ModesMessage::toBeast(std::vector<uint8_t>& out) const {
    if (format == FormatCode::None || format == FormatCode::Msg) {
        return false;
    }
    uint8_t type;
    // Only the three Mode S sizes have a Beast type. Any other length is refused, leaving out
    // untouched.
    switch (frame.size()) {
    case 2:
        type = '1';
        break;
    case 7:
        type = '2';
        break;
    case 14:
        type = '3';
        break;
    default:
        return false;
    }
    // In the worst case every one of the 21 clock, signal and frame bytes is doubled: 2 + 42 = 44.
    uint8_t buffer[2 + 2 * (6 + 1 + 14)];
    size_t k = 0;
    buffer[k++] = kBeastEscape;
    buffer[k++] = type;
    // The leading escape and the type byte are written directly; every later byte equal to the
    // escape is doubled.
    auto put = [&](uint8_t byte) {
        buffer[k++] = byte;
        if (byte == kBeastEscape) {
            buffer[k++] = kBeastEscape;
        }
    };
    // The clock goes first, most significant byte first, then the signal, then the frame.
    for (uint8_t byte : timestamp) put(byte);
    put(signal);
    for (uint8_t byte : frame) put(byte);
    out.insert(out.end(), buffer, buffer + k);
    return true;
}

bool ModesMessage::toAvr(std::vector<uint8_t>& out) const {
    if (format == FormatCode::None || format == FormatCode::Msg) {
        return false;
    }
    // Any frame length is written, unlike in toBeast and toSbsBinary.
    appendAvrLine(out, '*', nullptr, 0, frame);
    return true;
}

bool ModesMessage::toAvrMlat(std::vector<uint8_t>& out) const {
    if (format == FormatCode::None || format == FormatCode::Msg) {
        return false;
    }
    // The whole 48-bit clock goes out as 12 digits ahead of the frame, the layout parseAvrMlat
    // reads back.
    appendAvrLine(out, '@', timestamp.data(), timestamp.size(), frame);
    return true;
}

bool ModesMessage::toSbsBinary(std::vector<uint8_t>& out) const {
    if (format == FormatCode::None || format == FormatCode::Msg) {
        return false;
    }
    const uint32_t n = uint32_t(frame.size());
    uint8_t body[5 + 14];
    switch (n) {
    case 2:
        body[0] = 9;
        break;
    case 7:
        body[0] = 7;
        break;
    case 14: {
        const int downlinkFormat = frame[0] >> 3;
        // Long frames of downlink format 17 to 19 get type 1, and all other long frames get type
        // 5. For example, 0x8D >> 3 = 17 gives 1.
        body[0] = (downlinkFormat >= 17 && downlinkFormat <= 19) ? 1 : 5;
        break;
    }
    default:
        return false;
    }
    body[1] = 0;
    // The low 24 bits of the clock go least significant byte first, the order parseSbsBinary
    // reads.
    body[2] = timestamp[5];
    body[3] = timestamp[4];
    body[4] = timestamp[3];
    std::memcpy(body + 5, frame.data(), n);
    // This undoes what parseSbsBinary does: the parity field is replaced by the residual before
    // sending. Mode A/C replies have no parity.
    if (n > 2) {
        const uint32_t residual = modesCrcResidual(frame.data(), n);
        body[5 + n - 3] = uint8_t(residual >> 16);
        body[5 + n - 2] = uint8_t(residual >> 8);
        body[5 + n - 1] = uint8_t(residual);
    }
    const uint32_t bodyLength = 5 + n;
    // The check covers the unescaped body from the type byte on.
    const uint16_t check = crc16Ccitt(body, bodyLength);

    // In the worst case all 19 body bytes are doubled, then come DLE STX, DLE ETX and two doubled
    // check bytes: 2 + 38 + 2 + 4 = 46.
    uint8_t buffer[2 + 2 * (5 + 14) + 2 + 2 * 2];
    size_t k = 0;
    auto put = [&](uint8_t byte) {
        buffer[k++] = byte;
        if (byte == kDle) {
            buffer[k++] = kDle;
        }
    };
    buffer[k++] = kDle;
    buffer[k++] = kStx;
    for (uint32_t i = 0; i < bodyLength; ++i) put(body[i]);
    // The closing DLE ETX is written unescaped; the check bytes after it are escaped like the
    // body.
    buffer[k++] = kDle;
    buffer[k++] = kEtx;
    put(uint8_t(check >> 8));
    put(uint8_t(check));
    out.insert(out.end(), buffer, buffer + k);
    return true;
}
