/*
 * Builds SBS text lines from decoded Mode S messages. transmissionType picks the line type from
 * the downlink format and type code. writeLine then does one of two things: it writes an "MSG"
 * line from the message alone, or, for DF18 with control field 2, it merges the message into a
 * per-address SbsAircraftState and lets that state write an "MLAT" line. The date text is cached
 * per moment, per second and per millisecond, so a batch that passes one `now` reuses it.
 * datePair_ is refreshed only as a side effect of dateText and must be current before writeMsgLine
 * reads it. Old aircraft states are purged lazily inside aircraft().
 */
#include "codec/SbsMsgWriter.h"

#include "codec/ModesData.h"
#include "core/NumberText.h"

#include <cstdio>
#include <ctime>

namespace {

using std::chrono::system_clock;

// Splits a time point into whole seconds (rounded down) and milliseconds.
void splitTime(system_clock::time_point now, int64_t& second, int& millisecond) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Flooring to milliseconds first, then to seconds toward negative infinity, keeps millisecond
    // in 0 to 999 even before the epoch: ms -1 gives second -1 and millisecond 999.
    second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    millisecond = int(ms - second * 1000);
}

// "2021/01/03,14:05:09" of a Unix second.
void formatSecond(std::string& out, int64_t second, bool local) {
    const std::time_t t = static_cast<std::time_t>(second);
    std::tm parts{};
    // The reentrant variants fill the local std::tm, so the conversion does not share the C
    // library's static result buffer.
    const bool ok = local ? localtime_r(&t, &parts) != nullptr : gmtime_r(&t, &parts) != nullptr;
    char text[48];
    if (!ok) {
        // A clock the C library cannot convert still gives well-formed fields.
        std::snprintf(text, sizeof text, "0000/00/00,00:00:00");
    } else {
        std::snprintf(text, sizeof text, "%04d/%02d/%02d,%02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                      parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    }
    out += text;
}

// The per-line numbers are written by hand: this runs for every message of a
// "msg" output, where printf's format parsing costs more than the rest of the line.
void appendMilliseconds(std::string& out, int millisecond) {
    // Three digits with leading zeros, relying on millisecond being in 0 to 999 as splitTime
    // gives: 42 becomes ".042".
    const char text[4] = {'.', char('0' + millisecond / 100), char('0' + millisecond / 10 % 10),
                          char('0' + millisecond % 10)};
    out.append(text, sizeof text);
}

void formatSbsDate(std::string& out, system_clock::time_point now, bool local) {
    int64_t second;
    int millisecond;
    splitTime(now, second, millisecond);
    formatSecond(out, second, local);
    appendMilliseconds(out, millisecond);
}

// A present flag is written as "-1" when true and "0" when false; an absent one leaves the field
// empty.
void appendFlag(LineText& out, const ModesData& data, int field, bool flag) {
    if (data.has(field)) {
        if (flag) {
            out.append("-1");
        } else {
            out.push_back('0');
        }
    }
}

}  // namespace

void formatSbsDateUtc(std::string& out, system_clock::time_point now) {
    formatSbsDate(out, now, false);
}

void formatSbsDateLocal(std::string& out, system_clock::time_point now) {
    formatSbsDate(out, now, true);
}

SbsMsgWriter::SbsMsgWriter(WallClock clock) : clock_(std::move(clock)) {}

// DF17, 18 and 19 go by the ADS-B type code: 1 to 4 identification, 5 to 8 surface position, 0, 9
// to 18 and 20 to 22 airborne position, 19 velocity, and 28 gives 6. The other formats map by
// downlink format alone, and anything else answers 0, which the callers treat as no line.
int SbsMsgWriter::transmissionType(const ModesData& data) {
    switch (data.df) {
    case 17:
    case 18:
    case 19: {
        const int tc = data.typeCode;
        if (tc >= 1 && tc <= 4) return 1;
        if (tc >= 5 && tc <= 8) return 2;
        if (tc == 0 || (tc >= 9 && tc <= 18) || (tc >= 20 && tc <= 22)) return 3;
        if (tc == 19) return 4;
        if (tc == 28) return 6;
        return 0;
    }
    case 4:
    case 20:
        return 5;
    case 5:
    case 21:
        return 6;
    case 0:
    case 16:
        return 7;
    case 11:
        return 8;
    default:
        return 0;
    }
}

bool SbsMsgWriter::write(const boost::shared_ptr<ModesData>& data, std::string& line) {
    // Checked here too, so that a message without a line never reads the clock.
    if (transmissionType(*data) == 0) {
        return false;
    }
    return write(data, line, clock_());
}

bool SbsMsgWriter::write(const boost::shared_ptr<ModesData>& data, std::string& line, system_clock::time_point now) {
    // Checked before the clear so that `line` stays untouched on refusal; writeLine checks again
    // for the append path.
    if (transmissionType(*data) == 0) {
        return false;
    }
    line.clear();
    return writeLine(*data, line, now);
}

bool SbsMsgWriter::append(const boost::shared_ptr<ModesData>& data, std::vector<uint8_t>& out,
                          system_clock::time_point now) {
    return writeLine(*data, out, now);
}

template <class Out>
bool SbsMsgWriter::writeLine(const ModesData& data, Out& out, system_clock::time_point now) {
    LineText line;
    const int type = transmissionType(data);
    if (type == 0) {
        return false;
    }
    // DF18 with control field 2 goes through the aircraft's stored state: the message is merged in
    // and the whole state is written, after the purge that aircraft() runs on this second.
    if (data.df == 18 && data.has(FieldCf) && data.cf == 2) {
        int64_t second;
        int millisecond;
        splitTime(now, second, millisecond);
        SbsAircraftState& state = aircraft(data.address, second);
        state.merge(data);
        state.writeMlatLine(line, dateText(now));
    } else {
        // Called only for its side effect of refreshing datePair_, which writeMsgLine reads.
        dateText(now);
        writeMsgLine(data, type, datePair_, line);
    }
    // The line is built in a LineText first, then appended to `out` in one step, whether `out` is
    // a string or an output's byte vector.
    line.appendTo(out);
    return true;
}

void SbsMsgWriter::writeMsgLine(const ModesData& data, int type, const std::string& datePair, LineText& line) {
    // Fields keep fixed positions: 22 comma-separated fields, with absent values left empty, ended
    // by CR LF.
    line.append("MSG,");
    appendInteger(line, type);
    line.append(",0,0,");
    // Only the low 24 bits of the address are written, as 6 hex digits.
    appendHex(line, data.address & 0xFFFFFF, 6);
    line.append(",0,");
    line.append(datePair);
    line.push_back(',');
    if (type == 1 && data.has(FieldCallsign)) line.append(data.callsign);
    line.push_back(',');
    if (data.has(FieldAltitude)) {
        appendInteger(line, data.altitude);
    } else if (type == 2) {
        line.push_back('0');
    }
    line.push_back(',');
    if (data.has(FieldGs)) appendFixed(line, data.gs, 1);
    line.push_back(',');
    // Track is written only on surface position and velocity lines.
    if ((type == 2 || type == 4) && data.has(FieldTt)) appendFixed(line, data.tt, 1);
    line.push_back(',');
    if (data.has(FieldLat)) appendFixed(line, data.lat, 6);
    line.push_back(',');
    if (data.has(FieldLon)) appendFixed(line, data.lon, 6);
    line.push_back(',');
    if (data.has(FieldVr)) appendInteger(line, data.vr);
    line.push_back(',');
    if (data.has(FieldSquawk)) appendHex(line, uint32_t(data.squawk), 4);
    line.push_back(',');
    appendFlag(line, data, FieldAlrt, data.alrt);
    line.push_back(',');
    appendFlag(line, data, FieldPa, data.pa);
    line.push_back(',');
    appendFlag(line, data, FieldSpi, data.spi);
    line.push_back(',');
    appendFlag(line, data, FieldGr, data.gr);
    line.append("\r\n");
}

SbsAircraftState& SbsMsgWriter::aircraft(uint32_t address) {
    int64_t second;
    int millisecond;
    splitTime(clock_(), second, millisecond);
    return aircraft(address, second);
}

SbsAircraftState& SbsMsgWriter::aircraft(uint32_t address, int64_t nowSecond) {
    // When purgeSecond_.advance answers true, states more than kStateLifetimeSeconds past their
    // last merge are dropped: at second 1000, a state merged at 969 goes and one merged at 970
    // stays.
    if (purgeSecond_.advance(nowSecond)) {
        for (auto it = aircraft_.begin(); it != aircraft_.end();) {
            if (nowSecond - it->second.lastMerge > kStateLifetimeSeconds) {
                it = aircraft_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Makes the state from the address only when missing; an existing state comes back unchanged.
    // The reference survives later insertions but not the purge that erases it.
    return aircraft_.try_emplace(address, address).first->second;
}

const std::string& SbsMsgWriter::dateText(system_clock::time_point now) {
    // The same moment and the same time mode as last time reuse the text; the empty check covers
    // the first call.
    if (now == dateMoment_ && localTime_ == cachedLocal_ && !date_.empty()) {
        return date_;
    }
    dateMoment_ = now;
    int64_t second;
    int millisecond;
    splitTime(now, second, millisecond);
    if (second != cachedSecond_ || localTime_ != cachedLocal_) {
        cachedSecond_ = second;
        cachedLocal_ = localTime_;
        cachedSecondText_.clear();
        formatSecond(cachedSecondText_, second, localTime_);
        // Setting -1 forces the millisecond part below to be rebuilt onto the new second text.
        cachedMillisecond_ = -1;
    }
    // The messages of one read share one moment: its text is made once.
    if (millisecond != cachedMillisecond_) {
        cachedMillisecond_ = millisecond;
        // date_ and datePair_ are rebuilt together, so they always match: .042 gives datePair_
        // "2021/01/03,14:05:09.042,2021/01/03,14:05:09.042".
        date_ = cachedSecondText_;
        appendMilliseconds(date_, millisecond);
        datePair_ = date_;
        datePair_ += ',';
        datePair_ += date_;
    }
    return date_;
}
