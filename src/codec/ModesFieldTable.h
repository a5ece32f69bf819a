#pragma once

// The one list of the decoded fields. Everything that names the fields one by
// one is derived from it: the ModesField presence bits, the ModesData members,
// their clearing and the debug dump (codec), what the Zovar-E table keeps as
// received (routing), and the aircraft's items with their JSON keys (tracking).
// A new field is a row here and the code that decodes it.
//
// X(Name, bit, member, kind, label, item, zovar), in the order of the debug dump:
//   Name    the field is FieldName
//   bit     its presence bit; free to choose, but never reused
//   member  the ModesData member that holds its value
//   kind    Int (int32_t), Real (double), Flag (bool), Text (std::string),
//           Squawk (int32_t, octal digits ABCD as the nibbles of 0xABCD, dumped
//           in hexadecimal), Ident (int32_t interrogator code; above 15 the
//           surveillance identifier plus 16, dumped as "SI")
//   label   its label in the debug dump
//   item    NO_ITEM, or ITEM(Name, rank, key, source): the aircraft item ItemName
//           shown under "key", rank being its place among the items (the order
//           of the record's keys); source Direct when the item is the field's
//           value as decoded, Filtered or Derived when the aircraft works it out
//   zovar   Kept when the Zovar-E table merges the value as received, Worked
//           when it works the value out itself, Dropped when it keeps none
//
// clang-format off
#define ORVANE_MODES_FIELDS(X) \
    X(Callsign,  0, callsign, Text,   "CALLSIGN", NO_ITEM,                            Kept)    \
    X(Cat,       1, cat,      Int,    "CAT",      ITEM(Cat,    0, "CAT",   Direct),   Kept)    \
    X(Cat2,      2, cat2,     Int,    "CAT2",     ITEM(Cat2,   1, "CAT2",  Direct),   Kept)    \
    X(Fs,        3, fs,       Int,    "FS",       ITEM(Fs,     2, "FS",    Direct),   Kept)    \
    X(Ca,        4, ca,       Int,    "CA",       ITEM(Ca,     3, "CA",    Direct),   Kept)    \
    X(Cf,        5, cf,       Int,    "CF",       ITEM(Cf,     4, "CF",    Direct),   Kept)    \
    X(Dr,        6, dr,       Int,    "DR",       ITEM(Dr,     5, "DR",    Direct),   Kept)    \
    X(Um,        7, um,       Int,    "UM",       ITEM(Um,     6, "UM",    Direct),   Kept)    \
    X(Squawk,    8, squawk,   Squawk, "SQUAWK",   NO_ITEM,                            Kept)    \
    X(Lat,       9, lat,      Real,   "LAT",      NO_ITEM,                            Kept)    \
    X(Lon,      10, lon,      Real,   "LON",      NO_ITEM,                            Kept)    \
    X(Nic,      11, nic,      Int,    "NIC",      ITEM(Nic,    7, "NIC",   Direct),   Kept)    \
    X(Nucr,     12, nucr,     Int,    "NUCR",     ITEM(Nucr,   8, "NUCR",  Direct),   Kept)    \
    X(Altitude, 13, altitude, Int,    "ALTITUDE", NO_ITEM,                            Kept)    \
    X(Mbit,     14, mbit,     Int,    "MBIT",     ITEM(Mbit,   9, "MBIT",  Direct),   Kept)    \
    X(Qbit,     15, qbit,     Int,    "QBIT",     ITEM(Qbit,  10, "QBIT",  Direct),   Kept)    \
    X(Gnss,     16, gnss,     Int,    "GNSS",     ITEM(Gnss,  11, "GNSS",  Direct),   Kept)    \
    X(Vsrc,     17, vsrc,     Int,    "VSRC",     ITEM(Vsrc,  12, "VSRC",  Direct),   Kept)    \
    X(Vr,       18, vr,       Int,    "VR",       NO_ITEM,                            Kept)    \
    X(Tt,       19, tt,       Real,   "TT",       NO_ITEM,                            Worked)  \
    X(Ast,      20, ast,      Int,    "AST",      ITEM(Ast,   13, "AST",   Direct),   Kept)    \
    X(Ias,      21, ias,      Int,    "IAS",      ITEM(Ias,   14, "IAS",   Direct),   Kept)    \
    X(Tas,      22, tas,      Int,    "TAS",      ITEM(Tas,   15, "TAS",   Filtered), Worked)  \
    X(Gs,       23, gs,       Real,   "GS",       NO_ITEM,                            Kept)    \
    X(Pa,       24, pa,       Flag,   "PA",       ITEM(Pa,    16, "PA",    Direct),   Kept)    \
    X(Acas,     25, acas,     Flag,   "ACAS",     ITEM(Acas,  17, "ACAS",  Direct),   Kept)    \
    X(Alrt,     26, alrt,     Flag,   "ALRT",     ITEM(Alrt,  18, "ALRT",  Direct),   Kept)    \
    X(Spi,      27, spi,      Flag,   "SPI",      ITEM(Spi,   19, "SPI",   Direct),   Kept)    \
    X(Gr,       28, gr,       Flag,   "GR",       NO_ITEM,                            Kept)    \
    X(Ic,       29, ic,       Int,    "IC",       ITEM(Ic,    20, "IC",    Direct),   Kept)    \
    X(Ii,       30, ii,       Ident,  "II",       ITEM(Iis,   27, "IIS",   Direct),   Kept)    \
    X(Ssc,      31, ssc,      Flag,   "SSC",      ITEM(Ssc,   21, "SSC",   Direct),   Kept)    \
    X(Ifr,      32, ifr,      Int,    "IFR",      ITEM(Ifr,   22, "IFR",   Direct),   Kept)    \
    X(Ts,       33, ts,       Flag,   "TS",       ITEM(Ts,    23, "TS",    Direct),   Kept)    \
    X(Ri,       34, ri,       Int,    "RI",       ITEM(Ri,    24, "RI",    Direct),   Kept)    \
    X(Cc,       35, cc,       Flag,   "CC",       ITEM(Cc,    25, "CC",    Direct),   Kept)    \
    X(Sl,       74, sl,       Int,    "SL",       ITEM(Sl,    26, "SL",    Direct),   Kept)    \
    X(Ps,       37, ps,       Int,    "PS",       ITEM(Ps,    28, "PS",    Direct),   Kept)    \
    X(Cpr,      36, cpr,      Flag,   "CPR",      NO_ITEM,                            Kept)    \
    X(Wdir,     38, wdir,     Int,    "WDIR",     ITEM(Wd,    29, "WD",    Direct),   Kept)    \
    X(Wspd,     39, wspd,     Int,    "WSPD",     ITEM(Ws,    30, "WS",    Direct),   Kept)    \
    X(Temp,     40, temp,     Real,   "TEMP",     ITEM(Temp,  31, "TEMP",  Direct),   Kept)    \
    X(Pressure, 41, pressure, Int,    "PRESSURE", ITEM(Prs,   32, "PRS",   Direct),   Dropped) \
    X(Mcp,      42, mcp,      Int,    "MCP",      ITEM(Mcp,   33, "MCP",   Direct),   Kept)    \
    X(Mcps,     43, mcps,     Int,    "MCPS",     ITEM(Mcps,  34, "MCPS",  Direct),   Kept)    \
    X(Fms,      44, fms,      Int,    "FMS",      ITEM(Fms,   35, "FMS",   Direct),   Kept)    \
    X(Qnh,      45, qnh,      Int,    "QNH",      ITEM(Qnh,   36, "QNH",   Direct),   Kept)    \
    X(Fcu,      46, fcu,      Int,    "FCU",      ITEM(Fcu,   37, "FCU",   Direct),   Kept)    \
    X(Ra,       47, ra,       Real,   "RA",       ITEM(Ra,    38, "RA",    Direct),   Kept)    \
    X(Tr,       48, tr,       Real,   "TR",       ITEM(Tr,    39, "TR",    Direct),   Kept)    \
    X(Mach,     51, mach,     Int,    "MACH",     ITEM(Mach,  42, "MACH",  Direct),   Kept)    \
    X(Hdg,      52, hdg,      Real,   "HDG",      ITEM(Hdg,   43, "HDG",   Derived),  Worked)  \
    X(Hae,      49, hae,      Int,    "HAE",      ITEM(Hae,   40, "HAE",   Direct),   Kept)    \
    X(Hab,      50, hab,      Flag,   "HAB",      ITEM(Hab,   41, "HAB",   Direct),   Kept)    \
    X(Hrd,      61, hrd,      Flag,   "HRD",      ITEM(Hrd,   44, "HRD",   Direct),   Kept)    \
    X(Thdg,     62, thdg,     Int,    "THDG",     ITEM(Thdg,  45, "THDG",  Direct),   Kept)    \
    X(Ttrk,     63, ttrk,     Int,    "TTRK",     ITEM(Ttrk,  46, "TTRK",  Direct),   Kept)    \
    X(Ap,       64, ap,       Flag,   "AP",       ITEM(Ap,    47, "AP",    Direct),   Kept)    \
    X(Vnav,     65, vnav,     Flag,   "VNAV",     ITEM(Vnav,  48, "VNAV",  Direct),   Kept)    \
    X(Ahold,    66, ahold,    Flag,   "AHOLD",    ITEM(Ahold, 49, "AHOLD", Direct),   Kept)    \
    X(Appr,     67, appr,     Flag,   "APPR",     ITEM(Appr,  50, "APPR",  Direct),   Kept)    \
    X(Tcas,     68, tcas,     Int,    "TCAS",     ITEM(Tcas,  51, "TCAS",  Direct),   Kept)    \
    X(Tat,      69, tat,      Int,    "TAT",      ITEM(Tat,   53, "TAT",   Direct),   Kept)    \
    X(Vmi,      70, vmi,      Int,    "VMI",      ITEM(Vmi,   54, "VMI",   Direct),   Kept)    \
    X(Hda,      71, hda,      Int,    "HDA",      ITEM(Hda,   55, "HDA",   Direct),   Kept)    \
    X(Hmi,      72, hmi,      Int,    "HMI",      ITEM(Hmi,   56, "HMI",   Direct),   Kept)    \
    X(TcasRun,  73, tcasRun,  Flag,   "TCASRUN",  ITEM(TcasR, 52, "TCASR", Direct),   Kept)

// The marks of the Comm-B registers a frame carried: a bit and a dump label,
// no value. The dump lists them after the values.
#define ORVANE_MODES_MARKS(X) \
    X(Bds20, 53, "BDS20") \
    X(Bds40, 54, "BDS40") \
    X(Bds44, 55, "BDS44") \
    X(Bds50, 56, "BDS50") \
    X(Bds60, 57, "BDS60") \
    X(Bds61, 58, "BDS61") \
    X(Bds65, 59, "BDS65") \
    X(Fmt30, 60, "FMT30")

// Bits of what the hub's checks find, not dumped and not kept by any table;
// their members sit with the header of ModesData.
#define ORVANE_MODES_CHECKS(X) \
    X(AddressQualifier, 75) \
    X(CrcResidual,      76)
// clang-format on

// How an item follows its field, and what the Zovar-E table does with a field.
enum class ModesItemSource { None, Direct, Filtered, Derived };
enum class ZovarUse { Kept, Worked, Dropped };

// The item column of a row, read as values: its rank (-1 without an item), its
// key (null without one) and its source.
#define ORVANE_ITEM_RANK(item) ORVANE_ITEM_RANK_##item
#define ORVANE_ITEM_RANK_NO_ITEM -1
#define ORVANE_ITEM_RANK_ITEM(Name, rank, key, source) rank
#define ORVANE_ITEM_KEY(item) ORVANE_ITEM_KEY_##item
#define ORVANE_ITEM_KEY_NO_ITEM nullptr
#define ORVANE_ITEM_KEY_ITEM(Name, rank, key, source) key
#define ORVANE_ITEM_SOURCE(item) ORVANE_ITEM_SOURCE_##item
#define ORVANE_ITEM_SOURCE_NO_ITEM ModesItemSource::None
#define ORVANE_ITEM_SOURCE_ITEM(Name, rank, key, source) ModesItemSource::source

// The number of aircraft items (rows with ITEM).
#define ORVANE_ITEM_ONE(Name, bit, member, kind, label, item, zovar) +(ORVANE_ITEM_RANK(item) >= 0 ? 1 : 0)
constexpr int kModesItemCount = 0 ORVANE_MODES_FIELDS(ORVANE_ITEM_ONE);
#undef ORVANE_ITEM_ONE
