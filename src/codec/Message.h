#pragma once

#include "codec/FrameBytes.h"

#include <array>
#include <cstdint>
#include <string>

class ReceiverLocation;

// The decode side's copy of one received message: what the filters, the field
// decoder and the statistics read. It needs no format code, only whether the
// bytes are an SBS text line rather than a Mode S frame.
struct Message {
    uint32_t length() const { return uint32_t(frame.size()); }

    // `modesCrcResidual` of the frame, worked out once however many steps of
    // the road ask for it. The frame must not change after the first question.
    uint32_t crcResidual() const;

    FrameBytes frame;
    uint8_t signal = 0;
    std::array<uint8_t, 6> timestamp{};
    bool sbsText = false;
    bool synthesised = false;
    int32_t receiveTime = 0;
    ReceiverLocation* source = nullptr;  // not owned: the input's Decoder holds it
    bool hasId = false;
    std::string id;
    bool mlat = false;

private:
    mutable uint32_t residual_ = 0;
    mutable bool hasResidual_ = false;

    friend class ModesMessage;  // clears the residual when it fills a message again
};
