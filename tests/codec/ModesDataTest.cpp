/*
 * Checks how ModesData records which fields are present and how it dumps them as one text line.
 * Each field has its own bit in one of two 64-bit presence words, set by set() and read by has().
 * The dump prints a field only when its bit is set, even if the value is non-zero. The fields
 * always come in a fixed order, whatever order the bits were set in. clear() drops every bit and
 * value, but keeps the callsign text and the CRC residual. everything() builds a record with each
 * value different from its default and every bit set, so one dump covers every field.
 */
#include "codec/ModesData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// dump() appends to the string it is given, as the last check of DumpShowsOnlyPresentFields shows,
// so the string starts empty here to hold just the dump.
std::string dumpOf(const ModesData& data) {
    std::string out;
    data.dump(out);
    return out;
}

// Every field holds a value of its own and every bit is set.
ModesData everything() {
    // Values are picked to be non-zero where possible, so a field that clear() fails to reset, or
    // a dump that prints the wrong member, shows up in the text.
    ModesData d;
    d.df = 17;
    d.typeCode = 19;
    d.address = 0x484A5B;
    d.callsign = "KLM1023";
    d.cat = 4;
    d.cat2 = 3;
    d.fs = 1;
    d.ca = 5;
    d.cf = 2;
    d.dr = 4;
    d.um = 9;
    d.squawk = 0x1234;
    d.lat = 52.3;
    d.lon = 4.76;
    d.nic = 8;
    d.nucr = 1;
    d.altitude = 37000;
    d.mbit = 0;
    d.qbit = 1;
    d.gnss = -25;
    d.vsrc = 1;
    d.vr = -1088;
    d.tt = 182.5;
    d.ast = 1;
    d.ias = 250;
    d.tas = 460;
    d.gs = 455.25;
    d.pa = true;
    d.acas = false;
    d.alrt = true;
    d.spi = false;
    d.gr = false;
    d.ic = 1;
    d.ii = 3;
    d.ssc = true;
    d.ifr = 1;
    d.ts = false;
    d.ri = 3;
    d.cc = true;
    d.sl = 7;
    d.cpr = true;
    d.ps = 2;
    d.wdir = 270;
    d.wspd = 45;
    d.temp = -56.75;
    d.pressure = 0;
    d.mcp = 370;
    d.mcps = 3;
    d.fms = 360;
    d.qnh = 1013;
    d.fcu = 5;
    d.ra = -2.8125;
    d.tr = 0.25;
    d.mach = 780;
    d.hdg = 181.40625;
    d.hae = 12;
    d.hab = true;
    d.hrd = true;
    d.thdg = 180;
    d.ttrk = 185;
    d.ap = true;
    d.vnav = false;
    d.ahold = true;
    d.appr = false;
    d.tcas = 1;
    d.tat = 0;
    d.vmi = 2;
    d.hda = 1;
    d.hmi = 3;
    d.tcasRun = true;
    d.addressQualifier = 1;
    d.crcResidual = 0x123;
    d.receiveTime = 1700000000;
    // The bits are set after the values, so the presence words end up full: presence1 all ones and
    // the low 13 bits of presence2, 77 bits in all.
    for (int field = 0; field < FieldCount; ++field) d.set(field);
    return d;
}

}  // namespace

// Setting one field must set exactly one bit, and no other field may report it, so two fields can
// never share a presence bit.
TEST(ModesDataTest, EachFieldHasItsOwnPresenceBit) {
    for (int field = 0; field < FieldCount; ++field) {
        SCOPED_TRACE(field);
        ModesData data;
        data.set(field);
        for (int other = 0; other < FieldCount; ++other) EXPECT_EQ(data.has(other), other == field) << other;
        // Bits 0-63 live in the first word, 64-76 in the second.
        EXPECT_EQ(data.presence1, field < 64 ? uint64_t(1) << field : 0u);
        // For example, field 70 must give presence2 == 1 << 6 and leave presence1 at zero.
        EXPECT_EQ(data.presence2, field < 64 ? 0u : uint64_t(1) << (field - 64));
    }
    // The full record checks that FieldCount covers both words with no gap: 64 bits in the first
    // and 13 in the second.
    ModesData all = everything();
    EXPECT_EQ(all.presence1, ~uint64_t(0));
    EXPECT_EQ(all.presence2, (uint64_t(1) << 13) - 1);
}

// A default record starts with no bits set, a zero residual and an empty callsign.
TEST(ModesDataTest, ClearKeepsOnlyTheCallsignTextAndTheResidual) {
    const ModesData fresh;
    EXPECT_EQ(fresh.presence1, 0u);
    EXPECT_EQ(fresh.presence2, 0u);
    EXPECT_EQ(fresh.crcResidual, 0);
    EXPECT_EQ(fresh.callsign, "");

    // Only the callsign and residual survive clear(); typeCode and addressQualifier go back to
    // zero even though they were set.
    ModesData data = everything();
    data.clear();
    for (int field = 0; field < FieldCount; ++field) EXPECT_FALSE(data.has(field)) << field;
    EXPECT_EQ(data.presence1, 0u);
    EXPECT_EQ(data.presence2, 0u);
    EXPECT_EQ(data.callsign, "KLM1023");
    EXPECT_EQ(data.crcResidual, 0x123);
    EXPECT_EQ(data.addressQualifier, 0);
    EXPECT_EQ(data.typeCode, 0);

    // With every bit set again the dump shows every other field: all zero.
    for (int field = 0; field < FieldCount; ++field) data.set(field);
    // Since df is 0 after clear(), no Type is printed. The ICAO address pads to six hex digits and
    // the squawk to four. The register markers print only their names, and the receive time is
    // reset to zero.
    EXPECT_EQ(dumpOf(data),
              "DF0 ICAO: 000000 CALLSIGN KLM1023 CAT 0 CAT2 0 FS 0 CA 0 CF 0 DR 0 UM 0 SQUAWK 0000"
              " LAT 0 LON 0 NIC 0 NUCR 0 ALTITUDE 0 MBIT 0 QBIT 0 GNSS 0 VSRC 0 VR 0 TT 0 AST 0"
              " IAS 0 TAS 0 GS 0 PA 0 ACAS 0 ALRT 0 SPI 0 GR 0 IC 0 II 0 SSC 0 IFR 0 TS 0 RI 0"
              " CC 0 SL 0 PS 0 CPR 0 WDIR 0 WSPD 0 TEMP 0 PRESSURE 0 MCP 0 MCPS 0 FMS 0 QNH 0"
              " FCU 0 RA 0 TR 0 MACH 0 HDG 0 HAE 0 HAB 0 HRD 0 THDG 0 TTRK 0 AP 0 VNAV 0 AHOLD 0"
              " APPR 0 TCAS 0 TAT 0 VMI 0 HDA 0 HMI 0 TCASRUN 0"
              " BDS20 BDS40 BDS44 BDS50 BDS60 BDS61 BDS65 FMT30 RECEIVE TIME 0");
}

// Reals print with six significant digits at most, so hdg 181.40625 becomes HDG 181.406, while
// 455.25 and -2.8125 print in full.
TEST(ModesDataTest, DumpListsEverySetFieldInItsOrder) {
    // SL follows CC, PS comes before CPR, MACH and HDG before HAE and HAB, the
    // register marks last; the address qualifier and the residual never show.
    EXPECT_EQ(dumpOf(everything()),
              "DF17 Type 19 ICAO: 484A5B CALLSIGN KLM1023 CAT 4 CAT2 3 FS 1 CA 5 CF 2 DR 4 UM 9"
              " SQUAWK 1234 LAT 52.3 LON 4.76 NIC 8 NUCR 1 ALTITUDE 37000 MBIT 0 QBIT 1 GNSS -25"
              " VSRC 1 VR -1088 TT 182.5 AST 1 IAS 250 TAS 460 GS 455.25 PA 1 ACAS 0 ALRT 1 SPI 0"
              " GR 0 IC 1 II 3 SSC 1 IFR 1 TS 0 RI 3 CC 1 SL 7 PS 2 CPR 1 WDIR 270 WSPD 45"
              " TEMP -56.75 PRESSURE 0 MCP 370 MCPS 3 FMS 360 QNH 1013 FCU 5 RA -2.8125 TR 0.25"
              " MACH 780 HDG 181.406 HAE 12 HAB 1 HRD 1 THDG 180 TTRK 185 AP 1 VNAV 0 AHOLD 1"
              " APPR 0 TCAS 1 TAT 0 VMI 2 HDA 1 HMI 3 TCASRUN 1"
              " BDS20 BDS40 BDS44 BDS50 BDS60 BDS61 BDS65 FMT30 RECEIVE TIME 1700000000");
}

// Each case sets only a few bits, so the dump must leave out every unset field, even ones with a
// value such as altitude.
TEST(ModesDataTest, DumpShowsOnlyPresentFields) {
    struct Case {
        const char* name;
        ModesData data;
        const char* line;
    };
    // fill is a plain function pointer, so each lambda passed to it must capture nothing.
    auto make = [](int df, uint32_t address, void (*fill)(ModesData&)) {
        ModesData d;
        d.df = df;
        d.address = address;
        d.typeCode = 11;    // shown for DF17 to DF19 only
        d.altitude = 1000;  // a value without its bit never shows
        d.receiveTime = 42;
        fill(d);
        return d;
    };
    // A default-built record still prints its DF, its address and its receive time, because these
    // three lines are always written.
    const Case cases[] = {
        {"fresh", ModesData(), "DF0 ICAO: 000000 RECEIVE TIME 0"},
        {"DF11 surveillance identifier",
         make(11, 0xABC,
              [](ModesData& d) {
                  // An ii of 35 prints as SI 19, while the next case's 15 prints as II 15: the
                  // same field appears under two labels depending on its value.
                  d.ii = 35;
                  d.set(FieldIi);
              }),
         "DF11 ICAO: 000ABC SI 19 RECEIVE TIME 42"},
        {"DF11 interrogator identifier",
         make(11, 0xABC,
              [](ModesData& d) {
                  d.ii = 15;
                  d.set(FieldIi);
              }),
         "DF11 ICAO: 000ABC II 15 RECEIVE TIME 42"},
        {"DF5 squawk",
         make(5, 0x3C6DD4,
              [](ModesData& d) {
                  // The squawk is printed as four hex digits, so 0x0042 shows as 0042.
                  d.squawk = 0x0042;
                  d.set(FieldSquawk);
              }),
         "DF5 ICAO: 3C6DD4 SQUAWK 0042 RECEIVE TIME 42"},
        {"DF18 type",
         make(18, 0xF00001,
              [](ModesData& d) {
                  d.gr = true;
                  d.set(FieldGr);
              }),
         "DF18 Type 11 ICAO: F00001 GR 1 RECEIVE TIME 42"},
        {"DF19 type", make(19, 0x1, [](ModesData&) {}), "DF19 Type 11 ICAO: 000001 RECEIVE TIME 42"},
        {"DF20 no type",
         make(20, 0x1,
              [](ModesData& d) {
                  // The bits are set in reverse order, but the dump still lists BDS20 before
                  // BDS50.
                  d.set(FieldBds50);
                  d.set(FieldBds20);
              }),
         "DF20 ICAO: 000001 BDS20 BDS50 RECEIVE TIME 42"},
        {"PS before CPR",
         make(17, 0x1,
              [](ModesData& d) {
                  d.set(FieldCpr);
                  d.ps = 1;
                  d.set(FieldPs);
              }),
         "DF17 Type 11 ICAO: 000001 PS 1 CPR 0 RECEIVE TIME 42"},
        {"reals in default form",
         make(17, 0x1,
              [](ModesData& d) {
                  // 1e-7 prints in exponent form as 1e-07, and -123.456789 rounds to six
                  // significant digits.
                  d.lat = 1e-7;
                  d.set(FieldLat);
                  d.lon = -123.456789;
                  d.set(FieldLon);
              }),
         "DF17 Type 11 ICAO: 000001 LAT 1e-07 LON -123.457 RECEIVE TIME 42"},
        {"qualifier and residual hidden",
         make(18, 0x1,
              [](ModesData& d) {
                  // These two bits are set, but they never appear in the dump.
                  d.set(FieldAddressQualifier);
                  d.set(FieldCrcResidual);
              }),
         "DF18 Type 11 ICAO: 000001 RECEIVE TIME 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dumpOf(c.data), c.line);
    }

    // The existing text stays in front of the dump, which shows that dump() appends to out and
    // does not replace it.
    std::string out = "line: ";
    ModesData().dump(out);
    EXPECT_EQ(out, "line: DF0 ICAO: 000000 RECEIVE TIME 0");
}
