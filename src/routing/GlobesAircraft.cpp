/*
 * Keeps one aircraft's merged state in a ModesData, together with the time each kind of message
 * was last heard and smoothing filters for track, heading and TAS, and writes it as one
 * colon-separated line. update runs in a fixed order: it stamps the receive time, notes the
 * message kind, copies the kept fields and feeds the track and TAS filters, then derives the true
 * heading, the temperature and the wind. The derived steps read what the copy just stored, so they
 * must come after it. writeLine always emits every column, leaving one empty when its field is
 * absent, and reports ages relative to the `now` it is given.
 */
#include "routing/GlobesAircraft.h"

#include "core/AirData.h"
#include "core/Geodesy.h"
#include "core/Logger.h"
#include "core/NumberText.h"

#include <cmath>
#include <sstream>

namespace {

// Used only to show the declination in radians in the debug text.
constexpr double kDegreesToRadians = kPi / 180.0;

// The fields merged as received, from the field table. The table works out
// the others itself (TT and TAS through their filters, HDG as the true
// heading) or keeps none of them.
constexpr uint64_t keptFields(int word) {
    uint64_t bits = 0;
    const auto keep = [&](int bit, bool kept) {
        if (kept && bit / 64 == word) bits |= uint64_t(1) << (bit % 64);
    };
#define ORVANE_FIELD_KEPT(Name, bit, member, kind, label, item, zovar) keep(bit, ZovarUse::zovar == ZovarUse::Kept);
    ORVANE_MODES_FIELDS(ORVANE_FIELD_KEPT)
#undef ORVANE_FIELD_KEPT
    return bits;
}
// Masks for presence1 and presence2; fields outside them are never copied directly.
constexpr uint64_t kCopiedFields1 = keptFields(0);
constexpr uint64_t kCopiedFields2 = keptFields(1);

// One case per field in the table, each copying that member; a number that matches no field copies
// nothing.
void copyField(int field, const ModesData& from, ModesData& to) {
    switch (field) {
#define ORVANE_FIELD_COPY(Name, bit, member, kind, label, item, zovar) \
    case Field##Name:                                                  \
        to.member = from.member;                                       \
        break;
        ORVANE_MODES_FIELDS(ORVANE_FIELD_COPY)
#undef ORVANE_FIELD_COPY
    default:
        break;
    }
}

// Copies the fields of one presence word and then sets their bits at once.
void copyFieldsOf(uint64_t fields, int firstBit, const ModesData& from, ModesData& to, uint64_t& presence) {
    presence |= fields;
    while (fields != 0) {
        const int bit = __builtin_ctzll(fields);
        fields &= fields - 1;
        copyField(firstBit + bit, from, to);
    }
}

// Appends the column's separator; every column but the last ends with ':'.
void endColumn(std::string& out) {
    out += ':';
}

void appendSigned(std::string& out, const ModesData& d, int field, int32_t value) {
    if (d.has(field)) appendInteger(out, value);
    endColumn(out);
}

void appendFlag(std::string& out, const ModesData& d, int field, bool value) {
    if (d.has(field)) out += value ? '1' : '0';
    endColumn(out);
}

void appendRounded(std::string& out, const ModesData& d, int field, double value) {
    if (d.has(field)) appendFixed(out, value, 0);
    endColumn(out);
}

// At least three digits, zero-filled.
void appendThreeDigits(std::string& out, uint32_t value) {
    if (value < 100) out += '0';
    if (value < 10) out += '0';
    appendInteger(out, value);
}

// Category 1–4 maps to D, C, B, A, so cat 4 with cat2 3 gives "A3", and a missing or out-of-range
// cat2 gives "A-". A category outside 1–4 leaves the column empty.
void appendCategory(std::string& out, const ModesData& d) {
    if (d.has(FieldCat) && d.cat >= 1 && d.cat <= 4) {
        out += "DCBA"[d.cat - 1];
        if (d.has(FieldCat2) && d.cat2 >= 1 && d.cat2 <= 7) {
            out += char('0' + d.cat2);
        } else {
            out += '-';
        }
    }
    endColumn(out);
}

// "G" on the ground, else "A" below 5000 ft or "F", and the altitude in
// hundreds of feet. A negative altitude keeps its sign ("A-010" for -1000 ft).
void appendLevel(std::string& out, const ModesData& d) {
    if (d.has(FieldGr) && d.gr) {
        out += 'G';
    } else if (d.has(FieldAltitude)) {
        out += d.altitude < 5000 ? 'A' : 'F';
        // Division truncates toward zero: -1050 ft gives "A-010", while -50 ft gives hundreds 0
        // and so "A000" with no sign. A ground flag wins over any altitude.
        const int32_t hundreds = d.altitude / 100;
        if (hundreds < 0) out += '-';
        appendThreeDigits(out, hundreds < 0 ? uint32_t(-int64_t(hundreds)) : uint32_t(hundreds));
    }
    endColumn(out);
}

void appendVerticalRateHundreds(std::string& out, const ModesData& d) {
    if (d.has(FieldVr)) {
        // Truncated to hundreds: +1250 gives "+12", -1250 gives "-12", and 50 gives "0" with no
        // plus sign.
        const int32_t v = d.vr / 100;
        if (v > 0) out += '+';
        appendInteger(out, v);
    }
    endColumn(out);
}

}  // namespace

GlobesAircraft::GlobesAircraft() {
    trackFilter_.reset(0, kAngleThreshold);
    headingFilter_.reset(0, kAngleThreshold);
    tasFilter_.setThreshold(kTasThreshold);
}

// Zero when `now` is not past the last sighting, so a clock stepped back never wraps.
uint32_t GlobesAircraft::age(uint32_t now) const {
    return now > lastSeen() ? now - lastSeen() : 0;
}

// The derived fields below read values that copyFields has just stored, so this order must hold.
void GlobesAircraft::update(const ModesData& message) {
    data_.receiveTime = message.receiveTime;
    recordSeen(message);
    copyFields(message);
    updateTrueHeading(message);
    updateTemperature(message);
    updateWind(message);
}

void GlobesAircraft::recordSeen(const ModesData& m) {
    const uint32_t t = uint32_t(m.receiveTime);
    // Extended squitters are sorted by type code: 9–18 and 20–22 are airborne positions and 5–8
    // surface positions, each split odd or even by the CPR flag and only when that flag is
    // present; 1–4 is identification and 19 is airborne velocity. DF 20/21 fill one slot per
    // message, chosen by the first of BDS 2,0, 4,0, 5,0, 6,0 present, at base and the three slots
    // after it.
    switch (m.df) {
    case 0:
        seen_[SeenDf0] = t;
        break;
    case 4:
        seen_[SeenDf4] = t;
        break;
    case 5:
        seen_[SeenDf5] = t;
        break;
    case 11:
        seen_[SeenDf11] = t;
        break;
    case 16:
        seen_[SeenDf16] = t;
        break;
    case 17:
    case 18:
    case 19: {
        lastEsDf_ = m.df;
        const int32_t tc = m.typeCode;
        if (((tc >= 9 && tc <= 18) || (tc >= 20 && tc <= 22)) && m.has(FieldCpr)) {
            seen_[m.cpr ? SeenAirbornePositionOdd : SeenAirbornePositionEven] = t;
        } else if (tc >= 1 && tc <= 4) {
            seen_[SeenIdentification] = t;
        } else if (tc >= 5 && tc <= 8 && m.has(FieldCpr)) {
            seen_[m.cpr ? SeenSurfacePositionOdd : SeenSurfacePositionEven] = t;
        } else if (tc == 19) {
            seen_[SeenAirborneVelocity] = t;
        }
        break;
    }
    case 20:
    case 21: {
        const int base = m.df == 20 ? SeenDf20Bds20 : SeenDf21Bds20;
        if (m.has(FieldBds20)) {
            seen_[base] = t;
        } else if (m.has(FieldBds40)) {
            seen_[base + 1] = t;
            bds40Seen_ = true;
        } else if (m.has(FieldBds50)) {
            seen_[base + 2] = t;
            bds50Seen_ = true;
        } else if (m.has(FieldBds60)) {
            seen_[base + 3] = t;
            bds60Seen_ = true;
        }
        break;
    }
    default:
        break;
    }
    // These three are checked for any DF. Like the other seen flags, each one stays true once set.
    if (m.has(FieldBds61)) {
        seen_[SeenBds61] = t;
        bds61Seen_ = true;
    }
    if (m.has(FieldFmt30)) {
        seen_[SeenEsType30] = t;
        esType30Seen_ = true;
    }
    if (m.has(FieldBds65)) {
        seen_[SeenBds65] = t;
        bds65Seen_ = true;
    }
}

// The address is always overwritten. Track and TAS are not among the kept fields; they enter only
// through their filters.
void GlobesAircraft::copyFields(const ModesData& m) {
    data_.address = m.address;
    copyFieldsOf(m.presence1 & kCopiedFields1, 0, m, data_, data_.presence1);
    copyFieldsOf(m.presence2 & kCopiedFields2, 64, m, data_, data_.presence2);
    // The line shows the filters' values, so the bits are set whether or not
    // the filter takes the sample.
    if (m.has(FieldTt)) {
        trackFilter_.push(m.tt);
        data_.set(FieldTt);
    }
    if (m.has(FieldTas)) {
        tasFilter_.push(m.tas);
        data_.set(FieldTas);
    }
}

void GlobesAircraft::updateTrueHeading(const ModesData& m) {
    if (!m.has(FieldHdg)) {
        return;
    }
    // The heading is converted only when a position is stored and HRD is absent or non-zero;
    // otherwise the raw value enters the filter. The declination is rounded to float precision
    // before use.
    double heading = m.hdg;
    // Without a position the declination is unknown; HRD 0 means the heading
    // already refers to true north.
    const bool magnetic = !data_.has(FieldHrd) || data_.hrd;
    if (data_.has(FieldLat) && data_.has(FieldLon) && magnetic) {
        const double declination = double(float(magneticDeclination(data_.lat, data_.lon)));
        heading = trueHeading(heading, declination);
        if (Logger::isDebugEnabled()) {
            std::ostringstream text;
            text << " HDG " << m.hdg << " MagneticDeclination " << declination * kDegreesToRadians;
            logDebug(text.str());
        }
    }
    headingFilter_.push(heading);
    data_.set(FieldHdg);
}

void GlobesAircraft::updateTemperature(const ModesData& m) {
    // Nothing is done when the message carries its own temperature or carries neither TAS nor
    // Mach. It also needs both stored, uses the filtered TAS, and keeps the previous temperature
    // when staticAirTemperature gives none.
    if (m.has(FieldTemp) || !(m.has(FieldTas) || m.has(FieldMach))) {
        return;
    }
    if (!data_.has(FieldTas) || !data_.has(FieldMach)) {
        return;
    }
    const double tas = tasFilter_.value();
    const std::optional<double> temperature = staticAirTemperature(tas, data_.mach);
    if (!temperature) {
        return;
    }
    const double celsius = *temperature;
    const double mach = data_.mach;
    data_.temp = celsius;
    data_.set(FieldTemp);
    if (Logger::isDebugEnabled()) {
        std::ostringstream text;
        text << " TAS " << tas << " MACH " << mach << " TEMPC " << celsius;
        logDebug(text.str());
    }
}

void GlobesAircraft::updateWind(const ModesData& m) {
    // Nothing is done when the message carries wind itself. Otherwise the message must bring one
    // of the four inputs, and all four must be stored.
    if (m.has(FieldWdir) || m.has(FieldWspd)) {
        return;
    }
    if (!m.has(FieldTas) && !m.has(FieldHdg) && !m.has(FieldGs) && !m.has(FieldTt)) {
        return;
    }
    if (!data_.has(FieldTas) || !data_.has(FieldHdg) || !data_.has(FieldGs) || !data_.has(FieldTt)) {
        return;
    }
    const double tas = tasFilter_.value();
    const double gs = data_.gs;
    const Wind wind = windFromVectors(tas, headingFilter_.value(), gs, trackFilter_.value());
    const double speed = wind.speed;
    // Built only when debug logging asks for it.
    const auto debugPrefix = [&] {
        std::ostringstream text;
        text << " GS " << gs << " TAS " << tas << " TT " << trackFilter_.value() << " HDG " << headingFilter_.value();
        return text.str();
    };
    // Only a speed strictly between 0 and 180 is stored, truncated (23.8 becomes 23).
    if (speed > 0 && speed < 180) {
        data_.wspd = int32_t(speed);
        data_.set(FieldWspd);
        if (Logger::isDebugEnabled()) {
            std::ostringstream text;
            text << debugPrefix() << " WSPD " << speed;
            logDebug(text.str());
        }
    }
    // The check is against the stored speed, so once any speed has been kept, the direction takes
    // the new value even when this speed fell outside the range and the old speed stays.
    if (!data_.has(FieldWspd)) {
        return;
    }
    data_.wdir = int32_t(wind.direction);
    data_.set(FieldWdir);
    if (Logger::isDebugEnabled()) {
        std::ostringstream text;
        text << debugPrefix() << " WDIR " << data_.wdir;
        logDebug(text.str());
    }
}

void GlobesAircraft::logDebug(const std::string& text) const {
    // Prefixes each debug line with "ICAO", the six-digit hex address and ':'.
    std::string line = "ICAO ";
    appendHex(line, data_.address, 6);
    line += ':';
    line += text;
    Logger::log(LogLevel::Debug, line);
}

// Columns sit at fixed positions, and absent fields leave them empty, so a reader parses them by
// place. Track, heading and TAS show the filters' values rather than the last received ones.
void GlobesAircraft::writeLine(uint32_t now, const std::string& stationId, std::string& out) const {
    const ModesData& d = data_;
    appendHex(out, d.address, 6);
    endColumn(out);
    appendCategory(out, d);
    if (d.has(FieldCallsign)) out += d.callsign;
    endColumn(out);
    appendSigned(out, d, FieldFs, d.fs);
    appendSigned(out, d, FieldCa, d.ca);
    appendSigned(out, d, FieldDr, d.dr);
    appendSigned(out, d, FieldUm, d.um);
    if (d.has(FieldSquawk)) appendHex(out, uint32_t(d.squawk), 4);
    endColumn(out);
    if (d.has(FieldLat)) appendFixed(out, d.lat, 6);
    endColumn(out);
    if (d.has(FieldLon)) appendFixed(out, d.lon, 6);
    endColumn(out);
    appendSigned(out, d, FieldNic, d.nic);
    appendSigned(out, d, FieldNucr, d.nucr);
    appendLevel(out, d);
    appendSigned(out, d, FieldAltitude, d.altitude);
    appendSigned(out, d, FieldMbit, d.mbit);
    // This column shows 1 when the stored qbit is 0; PS below shows 1 for any non-zero value.
    appendFlag(out, d, FieldQbit, d.qbit == 0);
    appendSigned(out, d, FieldGnss, d.gnss);
    appendSigned(out, d, FieldHae, d.hae);
    appendSigned(out, d, FieldVsrc, d.vsrc);
    appendSigned(out, d, FieldVr, d.vr);
    appendVerticalRateHundreds(out, d);
    appendFlag(out, d, FieldHab, d.hab);
    appendRounded(out, d, FieldTt, trackFilter_.value());
    appendRounded(out, d, FieldHdg, headingFilter_.value());
    appendSigned(out, d, FieldAst, d.ast);
    appendSigned(out, d, FieldIas, d.ias);
    appendSigned(out, d, FieldTas, tasFilter_.value());
    appendRounded(out, d, FieldGs, d.gs);
    appendSigned(out, d, FieldMach, d.mach);
    appendSigned(out, d, FieldMcps, d.mcps);
    appendRounded(out, d, FieldRa, d.ra);
    appendRounded(out, d, FieldTr, d.tr);
    appendSigned(out, d, FieldMcp, d.mcp);
    appendSigned(out, d, FieldFms, d.fms);
    appendSigned(out, d, FieldQnh, d.qnh);
    appendSigned(out, d, FieldFcu, d.fcu);
    appendFlag(out, d, FieldPa, d.pa);
    appendFlag(out, d, FieldPs, d.ps != 0);
    appendFlag(out, d, FieldAcas, d.acas);
    appendFlag(out, d, FieldAlrt, d.alrt);
    appendFlag(out, d, FieldSpi, d.spi);
    appendFlag(out, d, FieldGr, d.gr);
    appendSigned(out, d, FieldIc, d.ic);
    appendFlag(out, d, FieldSsc, d.ssc);
    appendSigned(out, d, FieldIfr, d.ifr);
    appendFlag(out, d, FieldTs, d.ts);
    appendSigned(out, d, FieldRi, d.ri);
    appendFlag(out, d, FieldCc, d.cc);
    appendSigned(out, d, FieldSl, d.sl);
    // Zero means no extended squitter has been heard, which leaves the column empty.
    if (lastEsDf_ != 0) appendInteger(out, lastEsDf_);
    endColumn(out);
    // Six columns that are always 0 or 1, in this fixed order.
    for (bool flag : {bds40Seen_, bds50Seen_, bds60Seen_, bds65Seen_, esType30Seen_, bds61Seen_}) {
        out += flag ? '1' : '0';
        endColumn(out);
    }
    appendSigned(out, d, FieldWdir, d.wdir);
    appendSigned(out, d, FieldWspd, d.wspd);
    appendRounded(out, d, FieldTemp, d.temp);
    // Ages never wrap: a clock stepped back shows 0, not a number near 2^32.
    for (uint32_t second : seen_) {
        // A slot still at 0 was never heard and stays empty; any other slot shows the seconds
        // since it was heard.
        if (second != 0) appendInteger(out, now > second ? now - second : 0);
        endColumn(out);
    }
    // The last sighting as an absolute time, followed by the seconds left before expiry: with
    // elapsed 20 that is kExpirySeconds - 20, and once elapsed reaches kExpirySeconds it is 0.
    appendInteger(out, lastSeen());
    endColumn(out);
    const uint32_t elapsed = age(now);
    appendInteger(out, elapsed < kExpirySeconds ? kExpirySeconds - elapsed : 0);
    endColumn(out);
    // The station id is the last column and takes CRLF instead of ':'.
    out += stationId;
    out += "\r\n";
}
