/*
 * Decodes one Mode S frame into a ModesData record. decode() clears the record, binds the message
 * and record for the length of the call, and dispatches on the downlink format; the helpers read
 * bit ranges of the frame and of its ME field and store each value together with its presence bit.
 * Extended squitter positions go through CPR state kept per address and ICAO flag. An entry needs
 * an even and odd pair for a first global decoding, which stays tentative until a later local
 * decoding agrees; after that, each local decoding must imply a plausible speed. Entries whose
 * last frame is older than the pair window are purged once per second.
 */
#include "codec/ModesDecoder.h"

#include "codec/Crc.h"
#include "codec/Gillham.h"
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/Rounding.h"
#include "core/Geodesy.h"

#include <cmath>
#include <cstdlib>

namespace {

// Position frames of one aircraft further apart than this are never paired, and
// an aircraft silent for longer loses its position state.
constexpr uint32_t kMaxPairSeconds = 10;
// A position older than this is no reference any more: the state starts afresh.
constexpr uint32_t kMaxPositionAgeSeconds = 120;
// Fastest plausible movement between two positions, metres per second.
constexpr double kMaxAirborneSpeed = 500.0;
constexpr double kMaxSurfaceSpeed = 100.0;
// How far a local and a global decoding of the same frame may differ, metres:
// about one step of the 17-bit fractions.
constexpr double kMaxAirborneDisagreement = 5.0;
constexpr double kMaxSurfaceDisagreement = 1.25;

// Navigation integrity by position type code; -1: none.
constexpr int kNicByTypeCode[23] = {-1, -1, -1, -1, -1, 11, 10, 8, 0, 11, 10, 8, 7, 6, 5, 4, 2, 1, 0, -1, 11, 10, 0};

// Six-bit characters of identification messages; codes without a character are blanks.
constexpr char kCallsignAlphabet[] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ                     0123456789      ";
// The 64 codes that a six-bit character can take, plus the terminating NUL.
static_assert(sizeof(kCallsignAlphabet) == 65, "64 characters");

template <typename Field, typename Value>
void store(ModesData& data, int bit, Field& field, Value value) {
    // The cast lets an unsigned bit range or a double land in an int, flag or real member; the
    // presence bit is set each time, which is what makes the field count as decoded.
    field = static_cast<Field>(value);
    data.set(bit);
}

uint32_t bitOf(uint32_t field, int bit) {
    return (field >> bit) & 1u;
}

// The 13-bit altitude field C1 A1 C2 A2 C4 A4 M B1 Q B2 D2 B4 D4 (bit 12 first):
// feet, or none when the code has no altitude.
std::optional<int32_t> ac13Altitude(uint32_t field) {
    // Bits count from the field's lowest: bit 6 is M (metric) and bit 4 is Q (25-ft coding).
    const bool m = bitOf(field, 6);
    const bool q = bitOf(field, 4);
    if (q) {
        // 25-ft steps from -1000 ft, the M and Q bits taken out.
        const int32_t n = int32_t(((field & 0x1F80) >> 2) | ((field & 0x20) >> 1) | (field & 0x0F));
        // Here n counts 10-m steps from -300 m, turned into feet at 3.281 ft per metre and
        // rounded.
        if (m) return int32_t(codec::round((10.0 * n - 300.0) * 3.281));  // 10-m steps
        return 25 * n - 1000;
    }
    // Without Q the bits are Gillham-coded; they are reordered, highest first, as D2 D4 A1 A2 A4
    // B1 B2 B4 C1 C2 C4 before decoding.
    const uint32_t code = bitOf(field, 2) << 10 | bitOf(field, 0) << 9 | bitOf(field, 11) << 8 | bitOf(field, 9) << 7 |
                          bitOf(field, 7) << 6 | bitOf(field, 5) << 5 | bitOf(field, 3) << 4 | bitOf(field, 1) << 3 |
                          bitOf(field, 12) << 2 | bitOf(field, 10) << 1 | bitOf(field, 8);
    return decodeGillham(code);
}

// A two's complement value of `bits` bits below its sign bit.
int32_t signedValue(bool sign, uint32_t value, int bits) {
    // e.g. with the sign set, value 1000 and 10 bits gives 1000 - 1024 = -24.
    return sign ? int32_t(value) - (1 << bits) : int32_t(value);
}

// An angle that may arrive negative, brought into 0-360 and then truncated to
// whole degrees (truncating first would put every western angle a degree high).
double wholeDegrees(double angle) {
    // e.g. -10.7 becomes 349.3 and then 349.
    return std::trunc(angle < 0 ? angle + 360.0 : angle);
}

uint32_t secondsApart(uint32_t a, uint32_t b) {
    // Takes the difference either way round, so an earlier second argument cannot wrap the
    // unsigned result.
    return a > b ? a - b : b - a;
}

// The stored coordinates are left in place; the zero times mark both halves empty, which is what
// globalFromPair checks.
void resetCprState(CprState& entry) {
    entry.state = CprState::kNoPosition;
    entry.evenTime = 0;
    entry.oddTime = 0;
    entry.evenSurface = false;
    entry.oddSurface = false;
    entry.lastLatitude = 0;
    entry.lastLongitude = 0;
    entry.lastDecodedTime = 0;
}

// Only the half that matches the frame's parity is overwritten, so the other half is kept for
// pairing with the next frame.
void storeCprFrame(CprState& entry, bool odd, int32_t latitude, int32_t longitude, uint32_t time, bool surface) {
    if (odd) {
        entry.oddLatitude = latitude;
        entry.oddLongitude = longitude;
        entry.oddSurface = surface;
        entry.oddTime = time;
    } else {
        entry.evenLatitude = latitude;
        entry.evenLongitude = longitude;
        entry.evenSurface = surface;
        entry.evenTime = time;
    }
}

// Global decoding of the stored pair, when it is one: both kinds of frame, close
// enough in time, and both surface or both airborne. The reference of surface
// frames is the aircraft's own last position when it has one.
std::optional<CprPosition> globalFromPair(const CprState& entry, bool odd, bool surface,
                                          const std::optional<CprPosition>& reference) {
    // A zero time marks a half not stored since the last reset; e.g. frames at 100 s and 111 s are
    // 11 s apart and are not paired.
    if (entry.evenTime == 0 || entry.oddTime == 0 || secondsApart(entry.evenTime, entry.oddTime) > kMaxPairSeconds ||
        entry.evenSurface != entry.oddSurface) {
        return std::nullopt;
    }
    // Uses the aircraft's last decoded position when there is one, and otherwise the caller's
    // reference; a zero lastDecodedTime marks that there is none.
    const std::optional<CprPosition> own =
        entry.lastDecodedTime != 0 ? std::optional<CprPosition>(CprPosition{entry.lastLatitude, entry.lastLongitude})
                                   : reference;
    return cprGlobalPosition(entry.evenLatitude, entry.evenLongitude, entry.oddLatitude, entry.oddLongitude, odd,
                             surface, own);
}

double distance(const CprPosition& a, const CprPosition& b) {
    return greatCircleDistance(a.latitude, a.longitude, b.latitude, b.longitude);
}

// Whether the aircraft can have moved from its last accepted position to this
// one in the time between.
bool plausible(const CprState& entry, const CprPosition& position, uint32_t time, bool surface) {
    // A gap under one second counts as one second, so two positions in the same second are judged
    // by distance alone: 600 m apart gives 600 m/s, too fast for an airborne aircraft.
    const uint32_t dt = secondsApart(time, entry.lastDecodedTime);
    const double d = distance(position, CprPosition{entry.lastLatitude, entry.lastLongitude});
    const double speed = dt >= 1 ? d / dt : d;
    if (surface) return speed < kMaxSurfaceSpeed;
    // An airborne aircraft that has not moved a metre in a second is a stuck
    // or repeated report.
    return speed < kMaxAirborneSpeed && (dt == 0 || d >= 1.0);
}

// Ground speed of the surface movement code, knots; negative: none.
double surfaceMovementSpeed(uint32_t m) {
    // Codes 0 and 125 and above carry no speed, and the bands grow coarser as speed rises; e.g.
    // code 50 gives 26 knots and code 100 gives 82 knots.
    if (m == 0 || m >= 125) return -1;
    if (m == 1) return 0;
    if (m == 2) return 0.125;
    if (m <= 8) return 0.125 + (m - 3) * 0.1458;
    if (m <= 12) return 1 + (m - 9) * 0.25;
    if (m <= 38) return 2 + (m - 13) * 0.5;
    if (m <= 93) return m - 24.0;
    if (m <= 108) return 2.0 * m - 118;
    if (m <= 123) return 5.0 * (m - 89);
    return 175;
}

}  // namespace

bool ModesDecoder::decode(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data) {
    data->clear();
    // The record is cleared first, so a refused message leaves no fields behind from the message
    // before.
    if (message->length() < 7 || message->sbsText) return false;
    // The raw pointers are valid only during this call, because the caller's shared pointers keep
    // both objects alive; they are nulled again afterwards.
    message_ = message.get();
    data_ = data.get();
    const bool decoded = decodeFrame();
    message_ = nullptr;
    data_ = nullptr;
    return decoded;
}

bool ModesDecoder::decodeFrame() {
    ModesData& d = *data_;
    const uint8_t* frame = message_->frame.data();
    const uint32_t length = message_->length();
    d.receiveTime = message_->receiveTime;
    // The downlink format is the top five bits of the first byte.
    d.df = frame[0] >> 3;
    me_ = 0;
    // The 56-bit ME field (bytes 4-10) is gathered only from long frames; for short frames me_
    // stays zero.
    if (length == 14) {
        for (int i = 4; i < 11; ++i) me_ = (me_ << 8) | frame[i];
    }

    // Each format checks its own length; a wrong length or an unlisted format returns false with
    // only df and receiveTime set.
    switch (d.df) {
    case 0:
        if (length != 7) return false;
        // For these replies the address is overlaid on the parity, so the CRC residual is taken as
        // the address.
        d.address = message_->crcResidual();
        decodeAc13();
        store(d, FieldGr, d.gr, frameBits(6, 6) != 0);  // vertical status: 1 on the ground
        store(d, FieldCc, d.cc, frameBits(7, 7) != 0);
        store(d, FieldSl, d.sl, frameBits(9, 11));
        store(d, FieldRi, d.ri, frameBits(14, 17));
        return true;
    case 4:
    case 5:
        if (length != 7) return false;
        d.address = message_->crcResidual();
        decodeFlightStatus();
        decodeRequestAndUtility();
        if (d.df == 4) {
            decodeAc13();
        } else {
            decodeIdentity(frameBits(20, 32));
        }
        return true;
    case 11:
        if (length != 7) return false;
        decodeInterrogatorCode();
        // The all-call reply carries its address in clear, in bits 9-32.
        d.address = frameBits(9, 32);
        decodeCapability();
        return true;
    case 16:
        if (length != 14) return false;
        d.address = message_->crcResidual();
        store(d, FieldGr, d.gr, frameBits(6, 6) != 0);
        store(d, FieldSl, d.sl, frameBits(9, 11));
        store(d, FieldRi, d.ri, frameBits(14, 17));
        decodeAc13();
        return true;
    case 17:
        decodeCapability();
        return decodeExtendedSquitter();
    case 18:
        store(d, FieldCf, d.cf, frameBits(6, 8));
        // Control fields 3 and 4 carry TIS-B and ADS-R management layouts of
        // their own, 7 is reserved: none of them is an extended squitter.
        if (d.cf == 3 || d.cf == 4 || d.cf == 7) {
            // The address is still kept, but decoding reports failure and no fields beyond cf are
            // filled.
            if (length == 14) d.address = frameBits(9, 32);
            return false;
        }
        return decodeExtendedSquitter();
    case 19:
        decodeCapability();  // the application field; only 0 carries an extended squitter
        if (d.ca != 0) return false;
        return decodeExtendedSquitter();
    case 20:
    case 21:
        if (length != 14) return false;
        d.address = message_->crcResidual();
        decodeFlightStatus();
        decodeRequestAndUtility();
        if (d.df == 20) {
            decodeAc13();
        } else {
            decodeIdentity(frameBits(20, 32));
        }
        decodeCommB();
        return true;
    default:
        return false;
    }
}

uint32_t ModesDecoder::frameBits(int first, int last) const {
    const uint8_t* frame = message_->frame.data();
    // Bits count from 1 at the frame's first bit; the bytes that span them are gathered into a
    // 64-bit word, then shifted and masked. e.g. frameBits(6, 8) reads byte 0, shifts by 0 and
    // keeps the low three bits.
    const int firstByte = (first - 1) / 8;
    const int lastByte = (last - 1) / 8;
    uint64_t value = 0;
    for (int i = firstByte; i <= lastByte; ++i) value = (value << 8) | frame[i];
    value >>= (lastByte + 1) * 8 - last;
    return uint32_t(value & ((uint64_t(1) << (last - first + 1)) - 1));
}

void ModesDecoder::decodeCapability() {
    ModesData& d = *data_;
    store(d, FieldCa, d.ca, frameBits(6, 8));
    // Capability 4 stores on the ground and 5 stores airborne; other values leave gr unset.
    if (d.ca == 4) store(d, FieldGr, d.gr, true);
    if (d.ca == 5) store(d, FieldGr, d.gr, false);
}

void ModesDecoder::decodeFlightStatus() {
    ModesData& d = *data_;
    store(d, FieldFs, d.fs, frameBits(6, 8));
    // Codes 0-3 set gr for the odd codes, clear spi and set acas from 2 up; 4 and 5 set spi, with
    // acas only for 4; higher codes store fs alone.
    switch (d.fs) {
    case 0:
    case 1:
    case 2:
    case 3:
        store(d, FieldGr, d.gr, d.fs == 1 || d.fs == 3);
        store(d, FieldSpi, d.spi, false);
        store(d, FieldAcas, d.acas, d.fs >= 2);
        break;
    case 4:
    case 5:
        store(d, FieldSpi, d.spi, true);
        store(d, FieldAcas, d.acas, d.fs == 4);
        break;
    default:
        break;
    }
}

void ModesDecoder::decodeRequestAndUtility() {
    ModesData& d = *data_;
    store(d, FieldDr, d.dr, frameBits(9, 13));
    store(d, FieldUm, d.um, frameBits(14, 19));
}

void ModesDecoder::decodeInterrogatorCode() {
    ModesData& d = *data_;
    // An all-call reply overlays the interrogator's code and its label on the parity.
    const uint32_t residual = message_->crcResidual() & 0x7F;
    const int32_t code = int32_t(residual & 0x0F);
    const int32_t label = int32_t(residual >> 4);
    if (label == 0) {
        // A zero code with label 0 stores nothing.
        if (code != 0) store(d, FieldIi, d.ii, code);
    } else if (label <= 4) {
        // A surveillance identifier, kept as 16 + SI.
        const int32_t value = 16 * label + code;
        // Only label 1 with code 0 (SI 0) is left unstored.
        if (value > 16) store(d, FieldIi, d.ii, value);
    }
}

void ModesDecoder::decodeAc13() {
    ModesData& d = *data_;
    const uint32_t field = frameBits(20, 32);
    // M and Q are stored even when the field is zero, so every reply that carries an altitude sets
    // their bits.
    store(d, FieldMbit, d.mbit, bitOf(field, 6));
    store(d, FieldQbit, d.qbit, bitOf(field, 4));
    if (field == 0) return;  // altitude not available
    if (const auto feet = ac13Altitude(field)) store(d, FieldAltitude, d.altitude, *feet);
}

void ModesDecoder::decodeIdentity(uint32_t field) {
    ModesData& d = *data_;
    // C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4, bit 12 first.
    const uint32_t a = bitOf(field, 7) << 2 | bitOf(field, 9) << 1 | bitOf(field, 11);
    const uint32_t b = bitOf(field, 1) << 2 | bitOf(field, 3) << 1 | bitOf(field, 5);
    const uint32_t c = bitOf(field, 8) << 2 | bitOf(field, 10) << 1 | bitOf(field, 12);
    const uint32_t digitD = bitOf(field, 0) << 2 | bitOf(field, 2) << 1 | bitOf(field, 4);
    store(d, FieldSquawk, d.squawk, a << 12 | b << 8 | c << 4 | digitD);
    store(d, FieldPa, d.pa, d.squawk == 0x7500 || d.squawk == 0x7600 || d.squawk == 0x7700);
}

void ModesDecoder::decodeCommB() {
    // A reply does not say which register it carries: the first whose layout
    // and value ranges fit wins.
    if (decodeBds44() || decodeBds40() || decodeBds50() || decodeBds60()) return;
    // Otherwise a top byte of 0x20 marks an identification register, whose low 48 bits are eight
    // six-bit characters.
    if ((me_ >> 48) == 0x20) {
        decodeCallsign(me_ & 0xFFFFFFFFFFFFull);
        data_->set(FieldBds20);
    }
}

bool ModesDecoder::decodeBds44() {
    ModesData& d = *data_;
    const uint32_t source = meBits(1, 4);
    const bool windStatus = meBit(5);
    const uint32_t windSpeed = meBits(6, 14);
    const uint32_t windDirection = meBits(15, 23);                           // 180/256 degree steps
    const int32_t temperature = signedValue(meBit(24), meBits(25, 34), 10);  // quarter degrees
    const bool pressureStatus = meBit(35);
    const bool turbulenceStatus = meBit(47);
    const bool humidityStatus = meBit(50);

    if (source < 1 || source > 4) return false;
    // The report is worth nothing without its wind; the temperature has no status.
    if (!windStatus || windSpeed > 250) return false;
    // A cleared status with nonzero value bits means the layout does not fit this register.
    if (!pressureStatus && meBits(36, 46) != 0) return false;
    if (!turbulenceStatus && meBits(48, 49) != 0) return false;
    if (!humidityStatus && meBits(51, 56) != 0) return false;
    if (temperature < -320 || temperature > 240) return false;  // -80 to +60 degrees Celsius

    store(d, FieldWspd, d.wspd, windSpeed);
    // e.g. 128 steps give 90 degrees; the integer division truncates.
    store(d, FieldWdir, d.wdir, windDirection * 180 / 256);
    // e.g. -100 quarter degrees give -25.0.
    store(d, FieldTemp, d.temp, temperature * 0.25);
    d.set(FieldBds44);
    return true;
}

bool ModesDecoder::decodeBds40() {
    ModesData& d = *data_;
    const bool mcpStatus = meBit(1);
    const uint32_t mcp = meBits(2, 13);  // 16-ft steps
    const bool fmsStatus = meBit(14);
    const uint32_t fms = meBits(15, 26);
    const bool baroStatus = meBit(27);
    const uint32_t baro = meBits(28, 39);  // 0.1 mb above 800 mb
    const bool modeStatus = meBit(48);
    const uint32_t mode = meBits(49, 51);
    const bool sourceStatus = meBit(54);
    const uint32_t source = meBits(55, 56);

    // At least one status bit must be set, and bits 40-47 and 52-53 must be zero.
    if (!mcpStatus && !fmsStatus && !baroStatus && !modeStatus && !sourceStatus) return false;
    if (meBits(40, 47) != 0 || meBits(52, 53) != 0) return false;
    if ((!mcpStatus && mcp != 0) || (!fmsStatus && fms != 0) || (!baroStatus && baro != 0) ||
        (!modeStatus && mode != 0) || (!sourceStatus && source != 0)) {
        return false;
    }

    // Selected altitudes outside 101 to 49 999 ft are dropped, and the rest are stored in hundreds
    // of feet: e.g. 2000 steps give 32 000 ft, stored as 320.
    if (mcpStatus && 16 * mcp >= 101 && 16 * mcp <= 49999) store(d, FieldMcp, d.mcp, 16 * mcp / 100);
    if (fmsStatus && 16 * fms >= 101 && 16 * fms <= 49999) store(d, FieldFms, d.fms, 16 * fms / 100);
    if (baroStatus) {
        // e.g. raw 2132 gives 1013.2 mb, which is stored as 1013.
        const double millibars = baro * 0.1 + 800.0;
        if (millibars > 950.0 && millibars < 1100.0) store(d, FieldQnh, d.qnh, std::trunc(millibars));
    }
    if (modeStatus) store(d, FieldFcu, d.fcu, mode);
    if (sourceStatus) store(d, FieldMcps, d.mcps, source);
    d.set(FieldBds40);
    return true;
}

bool ModesDecoder::decodeBds50() {
    ModesData& d = *data_;
    const bool rollStatus = meBit(1);
    const int32_t roll = signedValue(meBit(2), meBits(3, 11), 9);  // 45/256 degree steps
    const bool trackStatus = meBit(12);
    const int32_t track = signedValue(meBit(13), meBits(14, 23), 10);  // 90/512 degree steps
    const bool groundSpeedStatus = meBit(24);
    const uint32_t groundSpeed = 2 * meBits(25, 34);  // knots
    const bool rateStatus = meBit(35);
    const int32_t rate = signedValue(meBit(36), meBits(37, 45), 9);  // 8/256 degree per second steps
    const bool airspeedStatus = meBit(46);
    const uint32_t airspeed = 2 * meBits(47, 56);  // knots

    if (!rollStatus && !trackStatus && !groundSpeedStatus && !rateStatus && !airspeedStatus) return false;
    if ((!rollStatus && meBits(2, 11) != 0) || (!trackStatus && meBits(13, 23) != 0) ||
        (!groundSpeedStatus && groundSpeed != 0) || (!rateStatus && meBits(36, 45) != 0) ||
        (!airspeedStatus && airspeed != 0)) {
        return false;
    }
    // Values no airliner flies: the field is another register.
    const double rollDegrees = roll * 45.0 / 256.0;
    if (rollStatus && std::fabs(rollDegrees) > 50.0) return false;
    if (groundSpeedStatus && groundSpeed > 600) return false;
    if (airspeedStatus && (airspeed < 41 || airspeed > 600)) return false;
    // An airspeed and a ground speed more than 200 kt apart mean the fields belong to another
    // register.
    if (groundSpeedStatus && airspeedStatus && std::abs(int32_t(airspeed) - int32_t(groundSpeed)) > 200) {
        return false;
    }

    // Roll of 30 to 50 degrees passes the checks but is not stored.
    if (rollStatus && rollDegrees > -30.0 && rollDegrees < 30.0) store(d, FieldRa, d.ra, rollDegrees);
    if (rateStatus) store(d, FieldTr, d.tr, rate * 8.0 / 256.0);
    if (airspeedStatus) store(d, FieldTas, d.tas, airspeed);
    // e.g. -512 steps is -90 degrees, stored as 270.
    if (trackStatus) store(d, FieldTt, d.tt, wholeDegrees(track * 90.0 / 512.0));
    d.set(FieldBds50);
    return true;
}

bool ModesDecoder::decodeBds60() {
    ModesData& d = *data_;
    const bool headingStatus = meBit(1);
    const int32_t heading = signedValue(meBit(2), meBits(3, 12), 10);  // 90/512 degree steps
    const bool iasStatus = meBit(13);
    const uint32_t ias = meBits(14, 23);  // knots
    const bool machStatus = meBit(24);
    // Held in thousandths of Mach: each raw step is 0.004.
    const uint32_t mach = 4 * meBits(25, 34);  // thousandths
    const bool baroRateStatus = meBit(35);
    // Each step is 32 ft per minute; e.g. raw 100 gives 3200.
    const int32_t baroRate = 32 * signedValue(meBit(36), meBits(37, 45), 9);  // feet per minute
    const bool inertialRateStatus = meBit(46);
    const int32_t inertialRate = 32 * signedValue(meBit(47), meBits(48, 56), 9);

    if (!headingStatus && !iasStatus && !machStatus && !baroRateStatus && !inertialRateStatus) return false;
    if ((!headingStatus && meBits(2, 12) != 0) || (!iasStatus && ias != 0) || (!machStatus && mach != 0) ||
        (!baroRateStatus && meBits(36, 45) != 0) || (!inertialRateStatus && meBits(47, 56) != 0)) {
        return false;
    }
    if (iasStatus && (ias < 41 || ias > 500)) return false;
    if (machStatus && mach > 1000) return false;
    if (baroRateStatus && std::abs(baroRate) > 6000) return false;
    if (inertialRateStatus && std::abs(inertialRate) > 6000) return false;

    if (machStatus) store(d, FieldMach, d.mach, mach);
    if (iasStatus) store(d, FieldIas, d.ias, ias);
    if (headingStatus) {
        store(d, FieldHdg, d.hdg, wholeDegrees(heading * 90.0 / 512.0));
        store(d, FieldHab, d.hab, false);
    }
    d.set(FieldBds60);
    return true;
}

bool ModesDecoder::decodeExtendedSquitter() {
    ModesData& d = *data_;
    // Extended squitters are long frames only; a short DF17-19 frame fails here.
    if (message_->length() != 14) return false;
    d.address = frameBits(9, 32);
    const int32_t tc = int32_t(meBits(1, 5));
    d.typeCode = tc;

    if (d.df == 18) {
        // The IMF bit: set when the address is not an ICAO aircraft address.
        int qualifierBit = 0;
        // The qualifier bit sits at a different ME position for surface types 5-8, for velocity
        // type 19 and for airborne types 9-22.
        if (tc >= 5 && tc <= 8) {
            qualifierBit = 21;
        } else if (tc == 19) {
            qualifierBit = 9;
        } else if (tc >= 9 && tc <= 22) {
            qualifierBit = 8;
        }
        if (qualifierBit != 0) store(d, FieldAddressQualifier, d.addressQualifier, meBit(qualifierBit));
    }
    // Codes that the table marks -1, and every code from 23 up, store no nic.
    if (tc < 23 && kNicByTypeCode[tc] >= 0) store(d, FieldNic, d.nic, kNicByTypeCode[tc]);

    switch (tc) {
    case 0:
        store(d, FieldGr, d.gr, false);
        // Type 0 carries an altitude only when bits 9-20 are not all zero.
        if (meBits(9, 20) != 0) decodeEsAltitude();
        return true;
    case 1:
    case 2:
    case 3:
    case 4:
        decodeCallsign(me_ & 0xFFFFFFFFFFFFull);
        store(d, FieldCat, d.cat, tc);
        store(d, FieldCat2, d.cat2, meBits(6, 8));
        return true;
    case 5:
    case 6:
    case 7:
    case 8:
        return decodeSurfacePosition();
    case 19:
        return decodeVelocity();
    case 23:
        // Only subtype 7 carries an identity code.
        if (meBits(6, 8) == 7) {
            const uint32_t identity = meBits(9, 21);
            if (identity != 0) decodeIdentity(identity);
        }
        return true;
    case 24:
    case 25:
    case 26:
    case 27:
        // Type codes 24-27 are refused.
        return false;
    case 28:
        if (meBits(6, 8) == 1) {
            store(d, FieldPs, d.ps, meBits(9, 11));
            const uint32_t identity = meBits(12, 24);
            if (identity != 0) decodeIdentity(identity);
        }
        // FieldBds61 is set for every type 28 frame, whatever its subtype.
        d.set(FieldBds61);
        return true;
    case 29:
        if (meBits(6, 7) == 0) {
            decodeTargetStateV1();
        } else if (meBits(6, 7) == 1) {
            decodeTargetStateV2();
        }
        return true;
    case 30:
        d.set(FieldFmt30);
        return true;
    case 31:
        d.set(FieldBds65);
        // Subtypes 0 and 1 decide airborne or surface; other subtypes leave gr unset.
        if (meBits(6, 8) == 0) store(d, FieldGr, d.gr, false);
        if (meBits(6, 8) == 1) store(d, FieldGr, d.gr, true);
        store(d, FieldHrd, d.hrd, meBit(54));
        return true;
    default:
        break;
    }

    // Airborne positions: 9-18 with the barometric altitude, 20-22 with GNSS height.
    store(d, FieldGr, d.gr, false);
    // The default case holds codes 9-18 and 20-22. The GNSS height skips bit 16, joining bits 9-15
    // above bits 17-20.
    if (tc <= 18) {
        decodeEsAltitude();
    } else {
        store(d, FieldHae, d.hae, meBits(9, 15) << 4 | meBits(17, 20));
    }
    decodeAirbornePosition();
    decodeSurveillanceStatus();
    store(d, FieldTs, d.ts, meBit(21));
    return true;
}

void ModesDecoder::decodeEsAltitude() {
    ModesData& d = *data_;
    const uint32_t field = meBits(9, 20);
    store(d, FieldQbit, d.qbit, meBit(16));
    if (field == 0) return;  // altitude not available
    // The 13-bit layout without its M bit: put a zero M back in.
    if (const auto feet = ac13Altitude((field & 0xFC0) << 1 | (field & 0x3F))) {
        store(d, FieldAltitude, d.altitude, *feet);
    }
}

void ModesDecoder::decodeCallsign(uint64_t characters) {
    ModesData& d = *data_;
    // An all-zero field stores nothing and leaves the callsign bit clear.
    if (characters == 0) return;
    char text[8];
    // Character i takes six bits starting from the top of the 48, so the first character is in
    // bits 47-42; each code indexes the alphabet.
    for (int i = 0; i < 8; ++i) text[i] = kCallsignAlphabet[(characters >> (42 - 6 * i)) & 63];
    int first = 0;
    int end = 8;
    while (first < end && text[first] == ' ') ++first;
    while (end > first && text[end - 1] == ' ') --end;
    // Leading and trailing blanks are trimmed; an all-blank callsign is stored as an empty string
    // with its bit still set.
    d.callsign.assign(text + first, text + end);
    d.set(FieldCallsign);
}

void ModesDecoder::decodeSurveillanceStatus() {
    ModesData& d = *data_;
    switch (meBits(6, 7)) {
    case 1:
        store(d, FieldPa, d.pa, true);
        break;
    case 2:
        store(d, FieldAlrt, d.alrt, true);
        break;
    case 3:
        store(d, FieldSpi, d.spi, true);
        break;
    default:
        break;
    }
}

void ModesDecoder::decodeAirbornePosition() {
    ModesData& d = *data_;
    // Bits 23-39 and 40-56 are the 17-bit latitude and longitude fractions, decoded against this
    // aircraft's earlier frames.
    store(d, FieldCpr, d.cpr, meBit(22));
    // Airborne frames are decoded without the receiver's reference.
    storePosition(cprState(positionKey(), d.cpr, int32_t(meBits(23, 39)), int32_t(meBits(40, 56)),
                           uint32_t(message_->receiveTime), false, std::nullopt));
}

bool ModesDecoder::decodeSurfacePosition() {
    ModesData& d = *data_;
    store(d, FieldGr, d.gr, true);
    store(d, FieldTs, d.ts, meBit(21));
    store(d, FieldCpr, d.cpr, meBit(22));
    storePosition(cprState(positionKey(), d.cpr, int32_t(meBits(23, 39)), int32_t(meBits(40, 56)),
                           uint32_t(message_->receiveTime), true, surfaceReference()));
    // e.g. track code 64 gives 64 * 45 / 16 = 180 degrees, in integer arithmetic.
    const double speed = surfaceMovementSpeed(meBits(6, 12));
    if (speed >= 0) store(d, FieldGs, d.gs, speed);
    if (meBit(13)) store(d, FieldTt, d.tt, meBits(14, 20) * 45 / 16);  // 360/128 degree steps
    return true;
}

uint32_t ModesDecoder::positionKey() const {
    const ModesData& d = *data_;
    // DF18 control fields 1 and 5, and the qualifier bit of the others, mark an
    // address that is not an aircraft's; control field 2 (fine TIS-B, as MLAT
    // results are sent) carries the aircraft's own ICAO address.
    const bool nonIcao =
        d.df == 18 && (d.cf == 1 || d.cf == 5 || (d.has(FieldAddressQualifier) && d.addressQualifier != 0));
    // The non-ICAO flag is folded into the key, so two targets with the same 24 bits but different
    // flags keep separate state; cprState takes kNonIcaoMark off again for the entry's address.
    return cprKey(d.address, nonIcao);
}

std::optional<CprPosition> ModesDecoder::surfaceReference() const {
    // The receiver's own position comes first, and the configured location is the fallback, which
    // may itself be empty.
    if (message_->source != nullptr) {
        if (const auto position = message_->source->position()) return position;
    }
    return configuredLocation_;
}

void ModesDecoder::storePosition(const std::optional<CprPosition>& position) {
    if (!position) return;
    ModesData& d = *data_;
    // Every reported position is also given to the receiver's location as a sample.
    if (message_->source != nullptr) message_->source->addSample(position->latitude, position->longitude);
    store(d, FieldLat, d.lat, position->latitude);
    store(d, FieldLon, d.lon, position->longitude);
}

bool ModesDecoder::decodeVelocity() {
    ModesData& d = *data_;
    const uint32_t subtype = meBits(6, 8);
    // Subtypes 1-2 carry ground velocity and 3-4 airspeed; any other subtype fails.
    if (subtype < 1 || subtype > 4) return false;

    store(d, FieldSsc, d.ssc, subtype == 2 || subtype == 4);
    store(d, FieldIc, d.ic, meBit(9));
    store(d, FieldIfr, d.ifr, meBit(10));
    store(d, FieldNucr, d.nucr, meBits(11, 13));
    store(d, FieldVsrc, d.vsrc, meBit(36));
    const int32_t rate = int32_t(meBits(38, 46));  // 0: not available
    // Steps of 64 ft per minute counted from code 1; e.g. code 11 with the sign bit set gives
    // -640.
    if (rate != 0) store(d, FieldVr, d.vr, (meBit(37) ? -64 : 64) * (rate - 1));

    if (subtype <= 2) {
        const int32_t difference = int32_t(meBits(50, 56));
        if (difference != 0) store(d, FieldGnss, d.gnss, (meBit(49) ? -25 : 25) * (difference - 1));
        const int32_t eastWest = int32_t(meBits(15, 24));
        const int32_t northSouth = int32_t(meBits(26, 35));
        // A zero component means no velocity, so speed and track are left out while the fields
        // already stored stay.
        if (eastWest == 0 || northSouth == 0) return true;
        const int32_t factor = subtype == 2 ? 4 : 1;  // supersonic: 4-kt steps
        const int32_t east = (meBit(14) ? -factor : factor) * (eastWest - 1);
        const int32_t north = (meBit(25) ? -factor : factor) * (northSouth - 1);
        store(d, FieldGs, d.gs, std::sqrt(double(east) * east + double(north) * north));
        // Track runs clockwise from north; e.g. east 100 and north 0 gives 90 degrees.
        double track = std::atan2(double(east), double(north)) * 180.0 / kPi;
        if (track < 0) track += 360.0;
        store(d, FieldTt, d.tt, track);
        return true;
    }

    store(d, FieldAst, d.ast, meBit(25));
    if (meBit(14)) {
        store(d, FieldHdg, d.hdg, meBits(15, 24) * 360.0 / 1024.0);
        store(d, FieldHab, d.hab, true);
    }
    const int32_t airspeed = int32_t(meBits(26, 35));
    if (airspeed != 0) {
        // Subtype 4 counts in 4-kt steps, and ast picks whether the value is stored as indicated
        // or as true airspeed.
        const int32_t knots = (airspeed - 1) * (subtype == 4 ? 4 : 1);
        store(d, FieldGs, d.gs, knots);
        if (d.ast == 0) {
            store(d, FieldIas, d.ias, knots);
        } else {
            store(d, FieldTas, d.tas, knots);
        }
    }
    return true;
}

void ModesDecoder::decodeTargetStateV1() {
    ModesData& d = *data_;
    store(d, FieldMcps, d.mcps, meBits(8, 9));
    store(d, FieldTat, d.tat, meBit(10));
    store(d, FieldVmi, d.vmi, meBits(14, 15));
    // Codes below 1011 are 100-ft steps from -1000 ft and are kept in hundreds, e.g. 360 gives
    // 350; only sources 1 and 3 store a value.
    if (d.mcps != 0) {
        // Hundreds of feet from -1000 ft; codes above 100 000 ft are invalid.
        const int32_t altitude = int32_t(meBits(16, 25));
        if (altitude < 1011) {
            if (d.mcps == 1) store(d, FieldMcp, d.mcp, altitude - 10);
            if (d.mcps == 3) store(d, FieldFms, d.fms, altitude - 10);
        }
    }
    store(d, FieldHda, d.hda, meBits(26, 27));
    if (d.hda != 0) {
        const int32_t angle = int32_t(meBits(28, 36));
        if (angle < 360) {
            if (meBit(37)) {
                store(d, FieldTtrk, d.ttrk, angle);
            } else {
                store(d, FieldThdg, d.thdg, angle);
            }
        }
    }
    store(d, FieldHmi, d.hmi, meBits(38, 39));
    store(d, FieldTcas, d.tcas, !meBit(52));
    store(d, FieldTcasRun, d.tcasRun, meBit(53));
}

void ModesDecoder::decodeTargetStateV2() {
    ModesData& d = *data_;
    const int32_t altitude = int32_t(meBits(10, 20));  // 32-ft steps, 0: none
    if (altitude != 0) {
        // e.g. raw 1001 gives 1000 * 32 / 100 = 320 hundreds of feet.
        const int32_t hundreds = (altitude - 1) * 32 / 100;
        if (meBit(9)) {
            store(d, FieldFms, d.fms, hundreds);
        } else {
            store(d, FieldMcp, d.mcp, hundreds);
        }
    }
    const int32_t baro = int32_t(meBits(21, 29));  // 0.8 mb steps above 800 mb, 0: none
    // e.g. raw 267 gives 266 * 0.8 + 800 = 1012.8, which rounds to 1013.
    if (baro != 0) store(d, FieldQnh, d.qnh, codec::round((baro - 1) * 0.8 + 800.0));
    if (meBit(30)) {
        // One 9-bit angle, its top bit worth 180 degrees.
        int32_t heading = int32_t(codec::round(meBits(31, 39) * 0.703125));
        if (heading == 360) heading = 0;
        store(d, FieldThdg, d.thdg, heading);
    }
    // The mode flags are stored only when their status bit 47 is set.
    if (meBit(47)) {
        store(d, FieldAp, d.ap, meBit(48));
        store(d, FieldVnav, d.vnav, meBit(49));
        store(d, FieldAhold, d.ahold, meBit(50));
        store(d, FieldAppr, d.appr, meBit(52));
    }
    store(d, FieldTcas, d.tcas, meBit(53));
}

std::optional<CprPosition> ModesDecoder::cprState(uint32_t key, bool odd, int32_t latitude, int32_t longitude,
                                                  uint32_t time, bool surface,
                                                  const std::optional<CprPosition>& reference) {
    // When purgeSecond_ reports a new second, every entry whose last frame is more than
    // kMaxPairSeconds old is dropped.
    if (purgeSecond_.advance(time)) {
        // Signed: a clock stepped back makes no entry old.
        cprStates_.eraseIf([time](uint32_t, const CprState& state) {
            return int32_t(time - state.lastFrameTime) > int32_t(kMaxPairSeconds);
        });
    }
    if (CprState* found = cprStates_.find(key)) {
        return decodeCpr(*found, odd, latitude, longitude, time, surface, reference);
    }
    // A new aircraft only stores its first frame; with no pair yet, nothing can be decoded.
    CprState& entry = *cprStates_.tryEmplace(key, CprState()).first;
    entry.address = key & ~kNonIcaoMark;
    entry.lastFrameTime = time;
    storeCprFrame(entry, odd, latitude, longitude, time, surface);
    return std::nullopt;
}

const CprState* ModesDecoder::findCprState(uint32_t key) const {
    return cprStates_.find(key);
}

std::optional<CprPosition> ModesDecoder::decodeCpr(CprState& entry, bool odd, int32_t latitude, int32_t longitude,
                                                   uint32_t time, bool surface,
                                                   const std::optional<CprPosition>& reference) {
    entry.lastFrameTime = time;
    // After more than 120 s without a decoded position, the last position is no longer a
    // reference, so the state restarts from this frame alone.
    if (entry.lastDecodedTime != 0 && secondsApart(time, entry.lastDecodedTime) > kMaxPositionAgeSeconds) {
        resetCprState(entry);
        storeCprFrame(entry, odd, latitude, longitude, time, surface);
        return std::nullopt;
    }
    storeCprFrame(entry, odd, latitude, longitude, time, surface);

    if (entry.state == CprState::kNoPosition) {
        // The first global decoding is kept as a candidate, never reported: a
        // wrong pair would otherwise put the aircraft anywhere.
        if (const auto global = globalFromPair(entry, odd, surface, reference)) {
            entry.lastLatitude = global->latitude;
            entry.lastLongitude = global->longitude;
            entry.lastDecodedTime = time;
            entry.state = CprState::kTentative;
        }
        return std::nullopt;
    }

    const CprPosition last{entry.lastLatitude, entry.lastLongitude};
    // Local decoding places the frame in the zone nearest the last position, which is why that
    // position must first be established by a global decoding.
    const CprPosition local = cprLocalPosition(latitude, longitude, odd, surface, last);
    // Next to a pole the zone nearest the last position may lie beyond it.
    if (std::fabs(local.latitude) > 90.0 || !plausible(entry, local, time, surface)) {
        // An implausible move drops a tentative position entirely, while a confirmed position
        // survives a single bad frame.
        if (entry.state == CprState::kTentative) resetCprState(entry);
        return std::nullopt;
    }
    if (entry.state == CprState::kTentative) {
        const auto global = globalFromPair(entry, odd, surface, last);
        // The candidate is not moved here, so later frames are still judged against it until a
        // pair can confirm it.
        if (!global) return local;  // no pair to confirm with yet
        // e.g. for an airborne aircraft a 6 m disagreement resets the state, while 5 m or less
        // confirms it.
        if (distance(*global, local) > (surface ? kMaxSurfaceDisagreement : kMaxAirborneDisagreement)) {
            resetCprState(entry);
            return std::nullopt;
        }
        entry.state = CprState::kConfirmed;
    }
    // Only accepted positions become the reference for the next local decoding and speed check.
    entry.lastLatitude = local.latitude;
    entry.lastLongitude = local.longitude;
    entry.lastDecodedTime = time;
    return local;
}
