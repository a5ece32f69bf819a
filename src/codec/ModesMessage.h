#pragma once

#include "core/FormatCode.h"
#include "codec/FrameBytes.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Message;
class ReceiverLocation;

// One frame exactly as it arrived, with where and when. Made by a demultiplexor,
// handed on by shared pointer and never changed after that.
class ModesMessage {
public:
    ModesMessage() = default;

    // Fills the message from one frame cut out of a stream of the given format
    // (an unescaped Beast frame, an unescaped SBS binary body, an AVR text, an
    // SBS text line or a synthesised frame). Answers whether the bytes hold one.
    // Stamped with the current second, or with `receiveTime` (Unix seconds):
    // a reader stamps every frame of one read alike.
    bool parse(FormatCode code, const uint8_t* bytes, uint32_t length);
    bool parse(FormatCode code, const uint8_t* bytes, uint32_t length, int32_t receiveTime);

    // A cleared message for the next frame: the one in `slot` when nobody else
    // holds it any more (the hub has let go of it), else a new one put there.
    // Spares the stream readers an allocation per frame.
    static ModesMessage& reuse(boost::shared_ptr<ModesMessage>& slot);

    // The decode side's copy: a new one, or `out` filled anew.
    boost::shared_ptr<Message> toMessage() const;
    void toMessage(Message& out) const;

    // Each encoder appends one output frame to `out` and answers whether it
    // wrote anything; `out` is left as it was when the message cannot be
    // written in that format. Appending lets the hub fill the one shared buffer
    // of a format directly.
    bool toBeast(std::vector<uint8_t>& out) const;
    bool toAvr(std::vector<uint8_t>& out) const;
    bool toAvrMlat(std::vector<uint8_t>& out) const;
    bool toSbsBinary(std::vector<uint8_t>& out) const;

    uint32_t length() const { return uint32_t(frame.size()); }

    FormatCode format = FormatCode::None;
    bool mlat = false;
    std::array<uint8_t, 6> timestamp{};  // the receiver's 48-bit clock, most significant byte first
    uint8_t signal = 0;
    FrameBytes frame;  // the Mode S frame, or an SBS line without its line end
    bool synthesised = false;
    ReceiverLocation* source = nullptr;  // not owned: the input's Decoder holds it
    int32_t receiveTime = 0;             // Unix seconds, low 32 bits
    bool hasId = false;
    std::string id;

private:
    bool parseBeast(const uint8_t* bytes, uint32_t length);
    bool parseSbsBinary(const uint8_t* bytes, uint32_t length);
    bool parseAvr(const uint8_t* bytes, uint32_t length);
    bool parseAvrMlat(const uint8_t* bytes, uint32_t length);
};
