#pragma once

#include <cassert>
#include <cstdint>
#include <string>

// Presence bit numbers of the ModesData fields. A field's value means something
// only while its bit is set. The names follow the labels of the debug dump.
enum ModesField : int {
    FieldCallsign = 0,
    FieldCat = 1,     // emitter category set: the type code 1-4
    FieldCat2 = 2,    // emitter category within the set
    FieldFs = 3,      // flight status 0-7
    FieldCa = 4,      // capability (for DF19 the application field)
    FieldCf = 5,      // control field of DF18
    FieldDr = 6,      // downlink request
    FieldUm = 7,      // utility message
    FieldSquawk = 8,  // octal digits ABCD held as the nibbles of 0xABCD
    FieldLat = 9,
    FieldLon = 10,
    FieldNic = 11,
    FieldNucr = 12,
    FieldAltitude = 13,  // feet
    FieldMbit = 14,
    FieldQbit = 15,
    FieldGnss = 16,  // GNSS height minus barometric altitude, feet
    FieldVsrc = 17,
    FieldVr = 18,   // vertical rate, feet per minute, climbing positive
    FieldTt = 19,   // track over ground, degrees
    FieldAst = 20,  // airspeed type: 0 indicated, 1 true
    FieldIas = 21,
    FieldTas = 22,
    FieldGs = 23,  // ground speed, or the airspeed of velocity subtypes 3 and 4
    FieldPa = 24,  // emergency
    FieldAcas = 25,
    FieldAlrt = 26,
    FieldSpi = 27,
    FieldGr = 28,  // on ground
    FieldIc = 29,
    FieldIi = 30,   // interrogator code; above 15: 16 + surveillance identifier
    FieldSsc = 31,  // supersonic
    FieldIfr = 32,
    FieldTs = 33,
    FieldRi = 34,
    FieldCc = 35,
    FieldCpr = 36,  // odd CPR frame
    FieldPs = 37,
    FieldWdir = 38,
    FieldWspd = 39,
    FieldTemp = 40,
    FieldPressure = 41,  // never decoded
    FieldMcp = 42,       // hundreds of feet
    FieldMcps = 43,
    FieldFms = 44,  // hundreds of feet
    FieldQnh = 45,  // millibars
    FieldFcu = 46,
    FieldRa = 47,
    FieldTr = 48,
    FieldHae = 49,
    FieldHab = 50,   // source of HDG: 1 airborne velocity, 0 Comm-B 6,0
    FieldMach = 51,  // thousandths
    FieldHdg = 52,
    FieldBds20 = 53,  // register marks, no field of their own
    FieldBds40 = 54,
    FieldBds44 = 55,
    FieldBds50 = 56,
    FieldBds60 = 57,
    FieldBds61 = 58,
    FieldBds65 = 59,
    FieldFmt30 = 60,
    FieldHrd = 61,
    FieldThdg = 62,
    FieldTtrk = 63,
    FieldAp = 64,
    FieldVnav = 65,
    FieldAhold = 66,
    FieldAppr = 67,
    FieldTcas = 68,
    FieldTat = 69,
    FieldVmi = 70,
    FieldHda = 71,
    FieldHmi = 72,
    FieldTcasRun = 73,
    FieldSl = 74,
    FieldAddressQualifier = 75,  // not dumped
    FieldCrcResidual = 76,       // not dumped
    FieldCount = 77,
};

// The fields decoded from one frame, each with its presence bit. The message
// hub makes one per message and fills the header; the decoder fills the rest.
class ModesData {
public:
    ModesData() { clear(); }

    // Zeroes both presence words and every field but the callsign text and the
    // CRC residual, which stay behind their cleared bits.
    void clear();
    // Zeroes what the hub's checks read before the decoder runs (the presence
    // words, df, address, CRC residual and receive time): enough for a record
    // that is reused, since the decoder clears the rest before it decodes.
    void clearHeader() {
        presence1 = 0;
        presence2 = 0;
        df = 0;
        address = 0;
        crcResidual = 0;
        receiveTime = 0;
    }

    // Inline: the road and the tables ask for dozens of fields of every message.
    bool has(int field) const {
        assert(field >= 0 && field < FieldCount);
        if (field < 0 || field >= FieldCount) return false;
        return field < 64 ? (presence1 >> field) & 1u : (presence2 >> (field - 64)) & 1u;
    }
    void set(int field) {
        assert(field >= 0 && field < FieldCount);
        if (field < 0 || field >= FieldCount) return;
        if (field < 64)
            presence1 |= uint64_t(1) << field;
        else
            presence2 |= uint64_t(1) << (field - 64);
    }

    // Appends the one-line debug dump, without a line end.
    void dump(std::string& out) const;

    uint64_t presence1;  // bits 0-63
    uint64_t presence2;  // bits 64-76
    int32_t df;
    int32_t typeCode;  // extended squitter type code (DF17-DF19)
    uint32_t address;  // 24 bits
    std::string callsign;
    int32_t cat;
    int32_t cat2;
    int32_t fs;
    int32_t ca;
    int32_t cf;
    int32_t dr;
    int32_t um;
    int32_t squawk;
    double lat;
    double lon;
    int32_t nic;
    int32_t nucr;
    int32_t altitude;
    int32_t mbit;
    int32_t qbit;
    int32_t gnss;
    int32_t vsrc;
    int32_t vr;
    double tt;
    int32_t ast;
    int32_t ias;
    int32_t tas;
    double gs;
    bool pa;
    bool acas;
    bool alrt;
    bool spi;
    bool gr;
    int32_t ic;
    int32_t ii;
    bool ssc;
    int32_t ifr;
    bool ts;
    int32_t ri;
    bool cc;
    int32_t sl;
    bool cpr;
    int32_t ps;
    int32_t wdir;
    int32_t wspd;
    double temp;
    int32_t pressure;
    int32_t mcp;
    int32_t mcps;
    int32_t fms;
    int32_t qnh;
    int32_t fcu;
    double ra;
    double tr;
    int32_t mach;
    double hdg;
    int32_t hae;
    bool hab;
    bool hrd;
    int32_t thdg;
    int32_t ttrk;
    bool ap;
    bool vnav;
    bool ahold;
    bool appr;
    int32_t tcas;
    int32_t tat;
    int32_t vmi;
    int32_t hda;
    int32_t hmi;
    bool tcasRun;
    int32_t addressQualifier;
    int32_t crcResidual = 0;
    int32_t receiveTime;  // Unix seconds; 0 marks a frame that did not decode
};
