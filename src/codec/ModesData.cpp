/*
 * Builds the ModesData clear routine and debug dump from the field table macros, so that each
 * field's presence bit, clearing and printing all come from one list. Compile-time checks prove
 * the bits are distinct and fit the two 64-bit presence words. clear() zeroes both words and
 * passes each table field to a clearValue overload chosen by its type. dump() prints only the
 * fields whose bit is set, each through the dump helper named by its kind.
 */
#include "codec/ModesData.h"

#include <cassert>
#include <iomanip>
#include <sstream>

namespace {

// Every bit once, and every bit inside the two presence words.
constexpr bool bitsAreDistinctAndDense() {
    // Runs at compile time: a repeated or out-of-range bit returns false, and the static_assert
    // below then fails the build.
    bool seen[FieldCount] = {};
    const int bits[] = {
#define ORVANE_FIELD_BIT(Name, bit, member, kind, label, item, zovar) bit,
#define ORVANE_MARK_BIT(Name, bit, label) bit,
#define ORVANE_CHECK_BIT(Name, bit) bit,
        ORVANE_MODES_FIELDS(ORVANE_FIELD_BIT) ORVANE_MODES_MARKS(ORVANE_MARK_BIT) ORVANE_MODES_CHECKS(ORVANE_CHECK_BIT)
#undef ORVANE_FIELD_BIT
#undef ORVANE_MARK_BIT
#undef ORVANE_CHECK_BIT
    };
    for (int bit : bits) {
        if (bit < 0 || bit >= FieldCount || seen[bit]) return false;
        seen[bit] = true;
    }
    return true;
}
static_assert(bitsAreDistinctAndDense(), "each field needs a presence bit of its own, below FieldCount");
// With dense bits the highest is FieldCount - 1, so at most 128 bits are needed, and those fit in
// presence1 and presence2.
static_assert(FieldCount <= 128, "two presence words");

// The callsign text stays behind its cleared bit: clearing it would cost an
// allocation check per message for nothing.
void clearValue(int32_t& value) {
    value = 0;
}
void clearValue(double& value) {
    value = 0.0;
}
void clearValue(bool& value) {
    value = false;
}
void clearValue(std::string&) {}

void dumpInt(std::ostream& line, const char* label, int32_t value) {
    line << ' ' << label << ' ' << value;
}
void dumpReal(std::ostream& line, const char* label, double value) {
    line << ' ' << label << ' ' << value;
}
void dumpFlag(std::ostream& line, const char* label, bool value) {
    line << ' ' << label << ' ' << (value ? 1 : 0);
}
void dumpText(std::ostream& line, const char* label, const std::string& value) {
    line << ' ' << label << ' ' << value;
}
void dumpSquawk(std::ostream& line, const char* label, int32_t value) {
    // Hex makes a squawk held as four digits in nibbles read as those digits, e.g. 0x7700 prints
    // 7700; the stream is put back to decimal for the fields after it.
    line << ' ' << label << ' ' << std::uppercase << std::hex << std::setw(4) << value << std::dec << std::nouppercase;
}
// Above 15 the code is a surveillance identifier, kept as 16 + SI.
void dumpIdent(std::ostream& line, const char* label, int32_t value) {
    // e.g. a stored 18 prints as SI 2.
    if (value > 15)
        line << " SI " << value - 16;
    else
        line << ' ' << label << ' ' << value;
}

}  // namespace

void ModesData::clear() {
    presence1 = 0;
    presence2 = 0;
    df = 0;
    typeCode = 0;
    address = 0;
// The macro expands to one clearValue call per table field, and the member's type picks the
// overload that decides what zero is.
#define ORVANE_FIELD_CLEAR(Name, bit, member, kind, label, item, zovar) clearValue(member);
    ORVANE_MODES_FIELDS(ORVANE_FIELD_CLEAR)
#undef ORVANE_FIELD_CLEAR
    addressQualifier = 0;
    receiveTime = 0;
}

void ModesData::dump(std::string& out) const {
    std::ostringstream line;
    line << "DF" << df;
    // Only extended squitters fill typeCode, so other formats leave it out of the line.
    if (df >= 17 && df <= 19) line << " Type " << typeCode;
    // The 24-bit address is always printed as six zero-padded upper-case hex digits.
    line << " ICAO: " << std::uppercase << std::hex << std::setfill('0') << std::setw(6) << address << std::dec
         << std::nouppercase;
#define ORVANE_FIELD_DUMP(Name, bit, member, kind, label, item, zovar) \
    if (has(Field##Name)) dump##kind(line, label, member);
    // Fields print in table order, each only while its presence bit is set, so a stale value
    // behind a cleared bit never shows.
    ORVANE_MODES_FIELDS(ORVANE_FIELD_DUMP)
#undef ORVANE_FIELD_DUMP
#define ORVANE_MARK_DUMP(Name, bit, label) \
    if (has(Field##Name)) line << ' ' << label;
    ORVANE_MODES_MARKS(ORVANE_MARK_DUMP)
#undef ORVANE_MARK_DUMP
    line << " RECEIVE TIME " << receiveTime;
    // Appends, so the caller can put its own text before the dump.
    out += line.str();
}
