#include "codec/SbsMsg.h"

#include "codec/Cpr.h"
#include "codec/Crc.h"
#include "codec/Rounding.h"
#include "core/Geodesy.h"
#include "core/Logger.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Field numbers of the line, counted from 1 as the format counts them.
constexpr size_t kTransmissionType = 2;
constexpr size_t kHexIdent = 5;
constexpr size_t kCallsign = 11;
constexpr size_t kAltitude = 12;
constexpr size_t kGroundSpeed = 13;
constexpr size_t kTrack = 14;
constexpr size_t kLatitude = 15;
constexpr size_t kLongitude = 16;
constexpr size_t kVerticalRate = 17;
constexpr size_t kSquawk = 18;
constexpr size_t kAlert = 19;
constexpr size_t kEmergency = 20;
constexpr size_t kSpi = 21;
constexpr size_t kOnGround = 22;
constexpr size_t kFieldCount = 22;

constexpr uint32_t kLongFrame = 14;
constexpr uint32_t kShortFrame = 7;

// Frame byte 0 of the frames made here.
constexpr uint8_t kDf17Ca4 = 0x8C;  // extended squitter, on the ground
constexpr uint8_t kDf17Ca5 = 0x8D;  // extended squitter, airborne
constexpr uint8_t kDf17Ca6 = 0x8E;  // extended squitter, either
constexpr uint8_t kDf18Cf2 = 0x92;  // multilateration result

// Integers beyond this are held here: far beyond every frame field, and still
// exact in a double.
constexpr int64_t kIntegerLimit = 1000000000000000;

bool refuse(const char* what, std::string_view text) {
    if (Logger::isDebugEnabled()) {
        std::string line(what);
        line.append(text.data(), text.size());
        Logger::log(LogLevel::Debug, line);
    }
    return false;
}

size_t skipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

// The leading decimal integer of a text (blanks and a sign allowed before it,
// anything after it ignored); 0 when there is none.
int64_t leadingInteger(std::string_view text) {
    size_t i = skipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), kIntegerLimit);
    }
    return negative ? -value : value;
}

// The leading hexadecimal number of a text; 0 when there is none.
uint64_t leadingHex(std::string_view text) {
    uint64_t value = 0;
    for (size_t i = skipBlanks(text); i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = char(std::toupper(static_cast<unsigned char>(text[i])));
        value = std::min<uint64_t>(value * 16 + uint64_t(c <= '9' ? c - '0' : c - 'A' + 10), kIntegerLimit);
    }
    return value;
}

// The text read as a real, as the C library reads it (0 when it is none).
double readReal(std::string_view text) {
    char buffer[64];
    std::string longText;
    const char* cText = buffer;
    if (text.size() < sizeof buffer) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
    } else {
        longText.assign(text.data(), text.size());
        cText = longText.c_str();
    }
    return std::strtod(cText, nullptr);
}

// floor(x + 0.5), held within [low, high] before it becomes an integer.
int32_t roundWithin(double x, int32_t low, int32_t high) {
    const double r = codec::round(x);
    if (!(r >= low)) return low;  // also NaN
    if (r > high) return high;
    return int32_t(r);
}

// A track brought into [0, 360).
double normalizedTrack(double track) {
    double t = std::fmod(track, 360.0);
    if (t < 0) t += 360.0;
    return t;
}

// The 11-bit altitude code of 25-ft steps from -1000 ft, held at its ends
// (50 175 ft is the highest altitude a frame can carry).
uint32_t altitudeCode(double feet) {
    return uint32_t(roundWithin((feet + 1000.0) / 25.0, 0, 2047));
}

// The 13-bit altitude field of DF4 and DF16 replies: M = 0, Q = 1 and the
// code's bits around them.
uint32_t altitudeField(double feet) {
    const uint32_t a = altitudeCode(feet);
    return ((a >> 5) & 0x3F) << 7 | ((a >> 4) & 1) << 5 | 1u << 4 | (a & 0x0F);
}

// The extended squitter altitude: ME bits 9-20 with the Q bit.
void putSquitterAltitude(uint8_t* me, double feet) {
    const uint32_t a = altitudeCode(feet);
    me[1] = uint8_t(((a >> 4) & 0x7F) << 1 | 1);
    me[2] = uint8_t((a & 0x0F) << 4);
}

void startFrame(uint8_t* frame, uint32_t length, uint8_t first, uint32_t address) {
    std::memset(frame, 0, length);
    frame[0] = first;
    frame[1] = uint8_t(address >> 16);
    frame[2] = uint8_t(address >> 8);
    frame[3] = uint8_t(address);
}

// The last three bytes: the parity of the rest, exclusive-or `overlay` (the
// address for the address/parity replies, 0 for squitters and all-call replies).
void putParity(uint8_t* frame, uint32_t length, uint32_t overlay) {
    const uint32_t parity = modesCrc24(frame, length - 3) ^ overlay;
    frame[length - 3] = uint8_t(parity >> 16);
    frame[length - 2] = uint8_t(parity >> 8);
    frame[length - 1] = uint8_t(parity);
}

uint8_t callsignCode(char c) {
    c = char(std::toupper(static_cast<unsigned char>(c)));
    if (c == '@') return 0;
    if (c >= 'A' && c <= 'Z') return uint8_t(c - 'A' + 1);
    if (c >= '0' && c <= '9') return uint8_t(c);
    return 32;
}

}  // namespace

void splitCsv(std::string_view text, std::vector<std::string_view>& fields) {
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return;
        }
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

bool SbsMsg::parse(const char* text, uint32_t length) {
    presence = 0;
    const std::string_view line(text, length);
    // Most lines of a text stream are AVR frames: the first field decides
    // before anything is split.
    const std::string_view type = line.substr(0, line.find(','));
    if (type == "MSG") {
        mlat = false;
    } else if (type == "MLAT") {
        mlat = true;
    } else {
        return refuse("SbsMsg() raw message ", type);
    }
    std::vector<std::string_view> fields;
    fields.reserve(kFieldCount + 3);
    splitCsv(line, fields);
    // An "MLAT" line may carry more fields than the 22 read here, never fewer.
    if (mlat ? fields.size() < kFieldCount : fields.size() != kFieldCount) {
        return refuse("SbsMsg() invalid format ", line);
    }
    auto field = [&fields](size_t number) { return fields[number - 1]; };

    const int64_t transmission = leadingInteger(field(kTransmissionType));
    if (transmission < 1 || transmission > 8) {
        return refuse("SbsMsg() invalid Transmission Type ", field(kTransmissionType));
    }
    transmissionType = int32_t(transmission);

    const uint64_t hexIdent = leadingHex(field(kHexIdent));
    if (hexIdent == 0 || hexIdent > 0xFFFFFF) {
        return refuse("SbsMsg() invalid HexIdent ", field(kHexIdent));
    }
    address = uint32_t(hexIdent);

    if (!field(kCallsign).empty()) {
        callsign.assign(field(kCallsign).data(), field(kCallsign).size());
        presence |= HasCallsign;
    }
    // Altitude and speed are whole numbers; a text without one (other than a
    // plain "0") is no number at all.
    auto readWhole = [&](size_t number, const char* refusal, double& value, Field bit) {
        const std::string_view text = field(number);
        if (text.empty()) {
            return true;
        }
        const int64_t whole = leadingInteger(text);
        if (whole == 0 && text != "0") {
            return refuse(refusal, text);
        }
        value = double(whole);
        presence |= bit;
        return true;
    };
    if (!readWhole(kAltitude, "SbsMsg() invalid Altitude ", altitude, HasAltitude) ||
        !readWhole(kGroundSpeed, "SbsMsg() invalid Ground Speed ", groundSpeed, HasGroundSpeed)) {
        return false;
    }
    // Reals must be finite and within the range of what they measure.
    auto readBounded = [&](size_t number, const char* refusal, double low, double high, double& value, Field bit) {
        const std::string_view text = field(number);
        if (text.empty()) {
            return true;
        }
        const double real = readReal(text);
        if (!std::isfinite(real) || real < low || real > high) {
            return refuse(refusal, text);
        }
        value = real;
        presence |= bit;
        return true;
    };
    const double unbounded = HUGE_VAL;
    if (!readBounded(kTrack, "SbsMsg() invalid track ", -unbounded, 360.0, track, HasTrack) ||
        !readBounded(kLatitude, "SbsMsg() invalid Latitude ", -90.0, 90.0, latitude, HasLatitude) ||
        !readBounded(kLongitude, "SbsMsg() invalid Longitude ", -180.0, 180.0, longitude, HasLongitude) ||
        !readBounded(kVerticalRate, "SbsMsg() invalid Vertical Rate ", -unbounded, unbounded, verticalRate,
                     HasVerticalRate)) {
        return false;
    }
    if (!field(kSquawk).empty()) {
        squawk = uint32_t(std::min<uint64_t>(leadingHex(field(kSquawk)), 0xFFFFFFFF));
        presence |= HasSquawk;
    }
    auto readFlag = [&](size_t number, bool& flag, Field bit) {
        const std::string_view text = field(number);
        if (!text.empty()) {
            flag = text != "0";  // "-1" and "1" alike
            presence |= bit;
        }
    };
    readFlag(kAlert, alert, HasAlert);
    readFlag(kEmergency, emergency, HasEmergency);
    readFlag(kSpi, spi, HasSpi);
    readFlag(kOnGround, onGround, HasOnGround);
    return true;
}

uint32_t SbsMsg::toAvr(uint8_t* out) const {
    return mlat ? mlatFrames(out) : msgFrames(out);
}

uint32_t SbsMsg::mlatFrames(uint8_t* out) const {
    const bool position = has(HasLatitude) && has(HasLongitude);
    if (isSet(HasOnGround, onGround) && position) {
        mlatSurfacePosition(out, 0);
        mlatSurfacePosition(out + kLongFrame, 1);
        return 2 * kLongFrame;
    }
    uint32_t n = 0;
    if (position && has(HasAltitude)) {
        mlatAirbornePosition(out, 0);
        mlatAirbornePosition(out + kLongFrame, 1);
        n = 2 * kLongFrame;
    }
    if (has(HasGroundSpeed) && has(HasTrack) && has(HasVerticalRate)) {
        n += velocityFrame(out + n, kDf18Cf2);
    }
    return n;
}

uint32_t SbsMsg::msgFrames(uint8_t* out) const {
    const bool position = has(HasLatitude) && has(HasLongitude);
    switch (transmissionType) {
    case 1:
        return has(HasCallsign) ? identificationFrame(out) : noData();
    case 2:
        if (!position) return noData();
        surfacePosition(out, 0);
        surfacePosition(out + kLongFrame, 1);
        return 2 * kLongFrame;
    case 3:
        if (!has(HasLatitude) && !has(HasLongitude)) return statusFrame(out);
        if (!position || !has(HasAltitude)) return noData();
        airbornePosition(out, 0);
        airbornePosition(out + kLongFrame, 1);
        return 2 * kLongFrame;
    case 4:
        if (!has(HasGroundSpeed) || !has(HasTrack) || !has(HasVerticalRate)) return noData();
        return velocityFrame(out, kDf17Ca6);
    case 5:
        return has(HasAltitude) ? altitudeReply(out) : noData();
    case 6: {
        const uint32_t n = has(HasSquawk) ? identityReply(out) : 0;
        return n != 0 ? n : noData();
    }
    case 7:
        return has(HasAltitude) && has(HasOnGround) ? commAcasReply(out) : noData();
    case 8:
        return allCallReply(out);
    default:
        return 0;
    }
}

uint32_t SbsMsg::noData() const {
    if (Logger::isDebugEnabled()) {
        Logger::log(LogLevel::Debug, "SbsMsg::toAvr() MSG" + std::to_string(transmissionType) + " no data");
    }
    return 0;
}

uint32_t SbsMsg::surveillanceStatus() const {
    if (isSet(HasEmergency, emergency)) return 1;
    if (isSet(HasAlert, alert)) return 2;
    if (isSet(HasSpi, spi)) return 3;
    return 0;
}

uint32_t SbsMsg::flightStatus() const {
    const bool alerting = isSet(HasAlert, alert);
    if (isSet(HasSpi, spi)) return alerting ? 4 : 5;
    if (has(HasOnGround)) return 2 * alerting + onGround;
    return 0;
}

uint32_t SbsMsg::airbornePosition(uint8_t* frame, int odd) const {
    return positionFrame(frame, kDf17Ca5, 11, odd);
}

uint32_t SbsMsg::mlatAirbornePosition(uint8_t* frame, int odd) const {
    return positionFrame(frame, kDf18Cf2, 18, odd);
}

uint32_t SbsMsg::surfacePosition(uint8_t* frame, int odd) const {
    return surfaceFrame(frame, kDf17Ca4, odd);
}

uint32_t SbsMsg::mlatSurfacePosition(uint8_t* frame, int odd) const {
    return surfaceFrame(frame, kDf18Cf2, odd);
}

uint32_t SbsMsg::positionFrame(uint8_t* frame, uint8_t first, uint8_t typeCode, int odd) const {
    startFrame(frame, kLongFrame, first, address);
    uint8_t* me = frame + 4;
    me[0] = uint8_t(typeCode << 3 | surveillanceStatus() << 1);
    putSquitterAltitude(me, altitude);
    encodeCpr(me, odd, false);
    putParity(frame, kLongFrame, 0);
    return kLongFrame;
}

uint32_t SbsMsg::surfaceFrame(uint8_t* frame, uint8_t first, int odd) const {
    startFrame(frame, kLongFrame, first, address);
    uint8_t* me = frame + 4;
    const uint32_t movement = encodeMovement();
    me[0] = uint8_t(7 << 3 | movement >> 4);
    me[1] = uint8_t((movement & 0x0F) << 4);
    if (has(HasTrack)) {
        // 128 steps to the full circle; 360 degrees is 0 again.
        const uint32_t t = uint32_t(roundWithin(normalizedTrack(track) * 128.0 / 360.0, 0, 128)) & 0x7F;
        me[1] |= uint8_t(0x08 | t >> 4);
        me[2] = uint8_t((t & 0x0F) << 4);
    }
    encodeCpr(me, odd, true);
    putParity(frame, kLongFrame, 0);
    return kLongFrame;
}

uint32_t SbsMsg::velocityFrame(uint8_t* frame, uint8_t first) const {
    startFrame(frame, kLongFrame, first, address);
    uint8_t* me = frame + 4;
    me[0] = 0x99;  // type code 19, subtype 1: ground speed
    encodeVelocity(me);
    encodeVerticalRate(me);
    putParity(frame, kLongFrame, 0);
    return kLongFrame;
}

uint32_t SbsMsg::identificationFrame(uint8_t* frame) const {
    const uint8_t first = !has(HasOnGround) ? kDf17Ca6 : onGround ? kDf17Ca4 : kDf17Ca5;
    startFrame(frame, kLongFrame, first, address);
    uint8_t* me = frame + 4;
    me[0] = 0x20;  // type code 4, category 0
    encodeCallsign(me);
    putParity(frame, kLongFrame, 0);
    return kLongFrame;
}

uint32_t SbsMsg::statusFrame(uint8_t* frame) const {
    startFrame(frame, kLongFrame, kDf17Ca5, address);
    uint8_t* me = frame + 4;
    me[0] = uint8_t(surveillanceStatus() << 1);  // type code 0: no position
    if (has(HasAltitude)) {
        putSquitterAltitude(me, altitude);
    }
    putParity(frame, kLongFrame, 0);
    return kLongFrame;
}

uint32_t SbsMsg::altitudeReply(uint8_t* frame) const {
    startFrame(frame, kShortFrame, uint8_t(0x20 + flightStatus()), 0);
    const uint32_t field = altitudeField(altitude);
    frame[2] = uint8_t(field >> 8);
    frame[3] = uint8_t(field);
    putParity(frame, kShortFrame, address);
    return kShortFrame;
}

uint32_t SbsMsg::identityReply(uint8_t* frame) const {
    // Each digit is octal; another digit has no place in the code.
    if (squawk > 0xFFFF || (squawk & 0x8888) != 0) {
        return 0;
    }
    const uint32_t a = (squawk >> 12) & 7;
    const uint32_t b = (squawk >> 8) & 7;
    const uint32_t c = (squawk >> 4) & 7;
    const uint32_t d = squawk & 7;
    auto bit = [](uint32_t digit, int weight) { return (digit >> weight) & 1; };
    // C1 A1 C2 A2 C4 A4 0 B1 D1 B2 D2 B4 D4
    const uint32_t id = bit(c, 0) << 12 | bit(a, 0) << 11 | bit(c, 1) << 10 | bit(a, 1) << 9 | bit(c, 2) << 8 |
                        bit(a, 2) << 7 | bit(b, 0) << 5 | bit(d, 0) << 4 | bit(b, 1) << 3 | bit(d, 1) << 2 |
                        bit(b, 2) << 1 | bit(d, 2);
    startFrame(frame, kShortFrame, uint8_t(0x28 + flightStatus()), 0);
    frame[2] = uint8_t(id >> 8);
    frame[3] = uint8_t(id);
    putParity(frame, kShortFrame, address);
    return kShortFrame;
}

uint32_t SbsMsg::commAcasReply(uint8_t* frame) const {
    startFrame(frame, kLongFrame, onGround ? 0x84 : 0x80, 0);  // vertical status 1 on the ground
    frame[1] = 0x04;                                           // reply information 8
    const uint32_t field = altitudeField(altitude);
    frame[2] = uint8_t(field >> 8);
    frame[3] = uint8_t(field);
    putParity(frame, kLongFrame, address);
    return kLongFrame;
}

uint32_t SbsMsg::allCallReply(uint8_t* frame) const {
    const uint8_t first = !has(HasOnGround) ? 0x5E : onGround ? 0x5C : 0x5D;
    startFrame(frame, kShortFrame, first, address);
    putParity(frame, kShortFrame, 0);  // interrogator code 0
    return kShortFrame;
}

void SbsMsg::encodeCpr(uint8_t* me, int odd, bool surface) const {
    // Surface frames use zones a quarter of the airborne ones: the same zones
    // with two more bits, of which the frame keeps the low 17.
    const double scale = surface ? 524288.0 : 131072.0;
    const double dlat = 360.0 / (60 - odd);
    const double latRest = std::fmod(latitude, dlat);
    const double yz = codec::round(latRest / dlat * scale);
    // The longitude zones are those of the latitude that the receiver will
    // decode, which may lie on the other side of a zone boundary.
    const double decodedLatitude = latitude - latRest + yz / scale * dlat;
    const double dlon = 360.0 / std::max(cprNL(decodedLatitude) - odd, 1);
    const double xz = codec::round(std::fmod(longitude, dlon) / dlon * scale);
    // Both lie within ±scale: latitude and longitude were checked on reading.
    const uint32_t y = uint32_t(int32_t(yz)) & 0x1FFFF;
    const uint32_t x = uint32_t(int32_t(xz)) & 0x1FFFF;
    me[2] = uint8_t((me[2] & 0xF0) | odd << 2 | y >> 15);
    me[3] = uint8_t(y >> 7);
    me[4] = uint8_t((y & 0x7F) << 1 | x >> 16);
    me[5] = uint8_t(x >> 8);
    me[6] = uint8_t(x);
}

void SbsMsg::encodeVelocity(uint8_t* me) const {
    const double t = normalizedTrack(track);
    bool west;
    bool south;
    double angle;
    if (t <= 90) {
        west = false, south = false, angle = 90 - t;
    } else if (t <= 180) {
        west = false, south = true, angle = t - 90;
    } else if (t <= 270) {
        west = true, south = true, angle = 270 - t;
    } else {
        west = true, south = false, angle = t - 270;
    }
    const double radians = angle * kPi / 180.0;
    // Each component is the speed in knots plus one, held within 10 bits (0
    // would mean no speed at all).
    const uint32_t ew = uint32_t(roundWithin(std::cos(radians) * groundSpeed, 0, 1022) + 1);
    const uint32_t ns = uint32_t(roundWithin(std::sin(radians) * groundSpeed, 0, 1022) + 1);
    me[1] = uint8_t((west ? 4 : 0) | ew >> 8);
    me[2] = uint8_t(ew);
    me[3] = uint8_t((south ? 0x80 : 0) | ns >> 3);
    me[4] = uint8_t((ns & 7) << 5);
}

void SbsMsg::encodeVerticalRate(uint8_t* me) const {
    // 64 ft/min steps plus one, held within 9 bits.
    const uint32_t r = uint32_t(roundWithin(std::fabs(verticalRate) / 64.0, 0, 510) + 1);
    me[4] = uint8_t((me[4] & 0xE0) | 0x10 | (verticalRate < 0 ? 0x08 : 0) | r >> 6);
    me[5] = uint8_t((r & 0x3F) << 2);
    me[6] = 0;
}

void SbsMsg::encodeCallsign(uint8_t* me) const {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) {
        bits = bits << 6 | callsignCode(i < callsign.size() ? callsign[i] : ' ');
    }
    for (int k = 0; k < 6; ++k) {
        me[1 + k] = uint8_t(bits >> (8 * (5 - k)));
    }
}

uint32_t SbsMsg::encodeMovement() const {
    if (!has(HasGroundSpeed)) {
        return 0;
    }
    const double g = groundSpeed;
    auto step = [](double x, uint32_t base, uint32_t highest) {
        return std::min<uint32_t>(uint32_t(std::floor(x)) + base, highest);
    };
    if (g >= 175) return 124;
    if (g > 100) return step((g - 100) / 5, 109, 123);
    if (g > 70) return step((g - 70) / 2, 94, 108);
    if (g > 15) return step(g - 15, 39, 93);
    if (g > 2) return step((g - 2) * 2, 13, 38);
    if (g > 1) return step((g - 1) * 4, 9, 12);
    if (g > 0.125) return step((g - 0.125) / 0.1458, 3, 8);
    if (g > 0) return 2;
    return 1;
}
