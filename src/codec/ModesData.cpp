#include "codec/ModesData.h"

#include <cassert>
#include <iomanip>
#include <sstream>

void ModesData::clear() {
    presence1 = 0;
    presence2 = 0;
    df = 0;
    typeCode = 0;
    address = 0;
    cat = cat2 = fs = ca = cf = dr = um = squawk = 0;
    lat = lon = 0.0;
    nic = nucr = altitude = mbit = qbit = gnss = vsrc = vr = 0;
    tt = 0.0;
    ast = ias = tas = 0;
    gs = 0.0;
    pa = acas = alrt = spi = gr = false;
    ic = ii = 0;
    ssc = false;
    ifr = 0;
    ts = false;
    ri = 0;
    cc = false;
    sl = 0;
    cpr = false;
    ps = wdir = wspd = 0;
    temp = 0.0;
    pressure = mcp = mcps = fms = qnh = fcu = 0;
    ra = tr = 0.0;
    mach = 0;
    hdg = 0.0;
    hae = 0;
    hab = hrd = false;
    thdg = ttrk = 0;
    ap = vnav = ahold = appr = false;
    tcas = tat = vmi = hda = hmi = 0;
    tcasRun = false;
    addressQualifier = 0;
    receiveTime = 0;
}

void ModesData::set(int field) {
    assert(field >= 0 && field < FieldCount);
    if (field < 0 || field >= FieldCount) return;
    if (field < 64)
        presence1 |= uint64_t(1) << field;
    else
        presence2 |= uint64_t(1) << (field - 64);
}

namespace {

// The order in which the dump lists the fields that hold values.
// clang-format off
const int kDumpOrder[] = {
    FieldCallsign, FieldCat,  FieldCat2,  FieldFs,   FieldCa,       FieldCf,   FieldDr,   FieldUm,
    FieldSquawk,   FieldLat,  FieldLon,   FieldNic,  FieldNucr,     FieldAltitude, FieldMbit, FieldQbit,
    FieldGnss,     FieldVsrc, FieldVr,    FieldTt,   FieldAst,      FieldIas,  FieldTas,  FieldGs,
    FieldPa,       FieldAcas, FieldAlrt,  FieldSpi,  FieldGr,       FieldIc,   FieldIi,   FieldSsc,
    FieldIfr,      FieldTs,   FieldRi,    FieldCc,   FieldSl,       FieldPs,   FieldCpr,  FieldWdir,
    FieldWspd,     FieldTemp, FieldPressure, FieldMcp, FieldMcps,   FieldFms,  FieldQnh,  FieldFcu,
    FieldRa,       FieldTr,   FieldMach,  FieldHdg,  FieldHae,      FieldHab,  FieldHrd,  FieldThdg,
    FieldTtrk,     FieldAp,   FieldVnav,  FieldAhold, FieldAppr,    FieldTcas, FieldTat,  FieldVmi,
    FieldHda,      FieldHmi,  FieldTcasRun,
};
// clang-format on

const struct {
    int field;
    const char* text;
} kRegisterMarks[] = {
    {FieldBds20, " BDS20"}, {FieldBds40, " BDS40"}, {FieldBds44, " BDS44"}, {FieldBds50, " BDS50"},
    {FieldBds60, " BDS60"}, {FieldBds61, " BDS61"}, {FieldBds65, " BDS65"}, {FieldFmt30, " FMT30"},
};

}  // namespace

void ModesData::dump(std::string& out) const {
    std::ostringstream line;
    line << "DF" << df;
    if (df >= 17 && df <= 19) line << " Type " << typeCode;
    line << " ICAO: " << std::uppercase << std::hex << std::setfill('0') << std::setw(6) << address << std::dec
         << std::nouppercase;

    const auto flag = [](bool value) { return value ? 1 : 0; };
    for (int field : kDumpOrder) {
        if (!has(field)) continue;
        switch (field) {
        case FieldCallsign:
            line << " CALLSIGN " << callsign;
            break;
        case FieldCat:
            line << " CAT " << cat;
            break;
        case FieldCat2:
            line << " CAT2 " << cat2;
            break;
        case FieldFs:
            line << " FS " << fs;
            break;
        case FieldCa:
            line << " CA " << ca;
            break;
        case FieldCf:
            line << " CF " << cf;
            break;
        case FieldDr:
            line << " DR " << dr;
            break;
        case FieldUm:
            line << " UM " << um;
            break;
        case FieldSquawk:
            line << " SQUAWK " << std::uppercase << std::hex << std::setw(4) << squawk << std::dec << std::nouppercase;
            break;
        case FieldLat:
            line << " LAT " << lat;
            break;
        case FieldLon:
            line << " LON " << lon;
            break;
        case FieldNic:
            line << " NIC " << nic;
            break;
        case FieldNucr:
            line << " NUCR " << nucr;
            break;
        case FieldAltitude:
            line << " ALTITUDE " << altitude;
            break;
        case FieldMbit:
            line << " MBIT " << mbit;
            break;
        case FieldQbit:
            line << " QBIT " << qbit;
            break;
        case FieldGnss:
            line << " GNSS " << gnss;
            break;
        case FieldVsrc:
            line << " VSRC " << vsrc;
            break;
        case FieldVr:
            line << " VR " << vr;
            break;
        case FieldTt:
            line << " TT " << tt;
            break;
        case FieldAst:
            line << " AST " << ast;
            break;
        case FieldIas:
            line << " IAS " << ias;
            break;
        case FieldTas:
            line << " TAS " << tas;
            break;
        case FieldGs:
            line << " GS " << gs;
            break;
        case FieldPa:
            line << " PA " << flag(pa);
            break;
        case FieldAcas:
            line << " ACAS " << flag(acas);
            break;
        case FieldAlrt:
            line << " ALRT " << flag(alrt);
            break;
        case FieldSpi:
            line << " SPI " << flag(spi);
            break;
        case FieldGr:
            line << " GR " << flag(gr);
            break;
        case FieldIc:
            line << " IC " << ic;
            break;
        case FieldIi:
            // Above 15 the code is a surveillance identifier, kept as 16 + SI.
            if (ii > 15)
                line << " SI " << ii - 16;
            else
                line << " II " << ii;
            break;
        case FieldSsc:
            line << " SSC " << flag(ssc);
            break;
        case FieldIfr:
            line << " IFR " << ifr;
            break;
        case FieldTs:
            line << " TS " << flag(ts);
            break;
        case FieldRi:
            line << " RI " << ri;
            break;
        case FieldCc:
            line << " CC " << flag(cc);
            break;
        case FieldSl:
            line << " SL " << sl;
            break;
        case FieldPs:
            line << " PS " << ps;
            break;
        case FieldCpr:
            line << " CPR " << flag(cpr);
            break;
        case FieldWdir:
            line << " WDIR " << wdir;
            break;
        case FieldWspd:
            line << " WSPD " << wspd;
            break;
        case FieldTemp:
            line << " TEMP " << temp;
            break;
        case FieldPressure:
            line << " PRESSURE " << pressure;
            break;
        case FieldMcp:
            line << " MCP " << mcp;
            break;
        case FieldMcps:
            line << " MCPS " << mcps;
            break;
        case FieldFms:
            line << " FMS " << fms;
            break;
        case FieldQnh:
            line << " QNH " << qnh;
            break;
        case FieldFcu:
            line << " FCU " << fcu;
            break;
        case FieldRa:
            line << " RA " << ra;
            break;
        case FieldTr:
            line << " TR " << tr;
            break;
        case FieldMach:
            line << " MACH " << mach;
            break;
        case FieldHdg:
            line << " HDG " << hdg;
            break;
        case FieldHae:
            line << " HAE " << hae;
            break;
        case FieldHab:
            line << " HAB " << flag(hab);
            break;
        case FieldHrd:
            line << " HRD " << flag(hrd);
            break;
        case FieldThdg:
            line << " THDG " << thdg;
            break;
        case FieldTtrk:
            line << " TTRK " << ttrk;
            break;
        case FieldAp:
            line << " AP " << flag(ap);
            break;
        case FieldVnav:
            line << " VNAV " << flag(vnav);
            break;
        case FieldAhold:
            line << " AHOLD " << flag(ahold);
            break;
        case FieldAppr:
            line << " APPR " << flag(appr);
            break;
        case FieldTcas:
            line << " TCAS " << tcas;
            break;
        case FieldTat:
            line << " TAT " << tat;
            break;
        case FieldVmi:
            line << " VMI " << vmi;
            break;
        case FieldHda:
            line << " HDA " << hda;
            break;
        case FieldHmi:
            line << " HMI " << hmi;
            break;
        case FieldTcasRun:
            line << " TCASRUN " << flag(tcasRun);
            break;
        default:
            break;
        }
    }
    for (const auto& mark : kRegisterMarks) {
        if (has(mark.field)) line << mark.text;
    }
    line << " RECEIVE TIME " << receiveTime;
    out += line.str();
}
