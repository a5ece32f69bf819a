#pragma once

#include <cassert>
#include <cstdint>
#include <string>

#include "codec/ModesFieldTable.h"

// Presence bit numbers of the ModesData fields, from the field table. A field's
// value means something only while its bit is set.
enum ModesField : int {
#define ORVANE_FIELD_BIT(Name, bit, member, kind, label, item, zovar) Field##Name = bit,
#define ORVANE_MARK_BIT(Name, bit, label) Field##Name = bit,
#define ORVANE_CHECK_BIT(Name, bit) Field##Name = bit,
    ORVANE_MODES_FIELDS(ORVANE_FIELD_BIT) ORVANE_MODES_MARKS(ORVANE_MARK_BIT) ORVANE_MODES_CHECKS(ORVANE_CHECK_BIT)
#undef ORVANE_FIELD_BIT
#undef ORVANE_MARK_BIT
#undef ORVANE_CHECK_BIT
        FieldCount = 0
#define ORVANE_FIELD_ONE(...) +1
    ORVANE_MODES_FIELDS(ORVANE_FIELD_ONE) ORVANE_MODES_MARKS(ORVANE_FIELD_ONE) ORVANE_MODES_CHECKS(ORVANE_FIELD_ONE)
#undef ORVANE_FIELD_ONE
};

// The C++ type of each kind of field.
using ModesFieldInt = int32_t;
using ModesFieldReal = double;
using ModesFieldFlag = bool;
using ModesFieldText = std::string;
using ModesFieldSquawk = int32_t;
using ModesFieldIdent = int32_t;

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
#define ORVANE_FIELD_MEMBER(Name, bit, member, kind, label, item, zovar) ModesField##kind member;
    ORVANE_MODES_FIELDS(ORVANE_FIELD_MEMBER)
#undef ORVANE_FIELD_MEMBER
    int32_t addressQualifier;
    int32_t crcResidual = 0;
    int32_t receiveTime;  // Unix seconds; 0 marks a frame that did not decode
};
