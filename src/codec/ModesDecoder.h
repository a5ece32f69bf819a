#pragma once

#include "core/ForwardSecond.h"
#include "codec/Cpr.h"
#include "codec/CprState.h"
#include "core/FlatAddressMap.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <optional>

struct Message;
class ModesData;

// Turns one Mode S frame into the fields of a ModesData record: the replies of
// every downlink format, the Comm-B registers and the extended squitter. It keeps
// one CprState per aircraft, which turns position frames into positions.
class ModesDecoder {
public:
    ModesDecoder() = default;
    ModesDecoder(const ModesDecoder&) = delete;
    ModesDecoder& operator=(const ModesDecoder&) = delete;

    // Clears the record, then fills it from the message's frame. Answers whether
    // the frame was decoded.
    bool decode(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data);

    // The configured receiver position: the surface reference of every input
    // that has not yet learnt a position of its own.
    void setConfiguredLocation(const std::optional<CprPosition>& position) { configuredLocation_ = position; }

    // Position state is kept apart for targets whose 24-bit address is not an
    // ICAO aircraft address (TIS-B, ADS-R, ground vehicles): such an address may
    // equal a real aircraft's, and pairing their frames gives wrong positions.
    static constexpr uint32_t kNonIcaoMark = 1u << 24;
    static uint32_t cprKey(uint32_t address, bool nonIcao) { return nonIcao ? address | kNonIcaoMark : address; }

    // One position frame of a target, `key` from cprKey (raw 17-bit fractions,
    // receive time in Unix seconds); the reference serves surface frames.
    // Answers the position when the frame yields one.
    std::optional<CprPosition> cprState(uint32_t key, bool odd, int32_t latitude, int32_t longitude, uint32_t time,
                                        bool surface, const std::optional<CprPosition>& reference);

    // A hint ahead of decoding a frame of an aircraft: the cache fetches its position state.
    void prefetch(uint32_t address) const { cprStates_.prefetch(cprKey(address, false)); }

    // The position state of a target (`key` from cprKey), or null.
    const CprState* findCprState(uint32_t key) const;

private:
    std::optional<CprPosition> decodeCpr(CprState& entry, bool odd, int32_t latitude, int32_t longitude, uint32_t time,
                                         bool surface, const std::optional<CprPosition>& reference);

    bool decodeFrame();
    void decodeCapability();
    void decodeFlightStatus();
    void decodeRequestAndUtility();
    void decodeAc13();
    void decodeIdentity(uint32_t field);
    void decodeInterrogatorCode();
    void decodeCommB();
    // Each answers whether the MB field holds its register, and then stores it.
    bool decodeBds44();
    bool decodeBds40();
    bool decodeBds50();
    bool decodeBds60();

    bool decodeExtendedSquitter();
    void decodeEsAltitude();
    void decodeCallsign(uint64_t characters);
    void decodeSurveillanceStatus();
    void decodeAirbornePosition();
    bool decodeSurfacePosition();
    bool decodeVelocity();
    void decodeTargetStateV1();
    void decodeTargetStateV2();
    void storePosition(const std::optional<CprPosition>& position);
    // The key of the position state of the frame being decoded.
    uint32_t positionKey() const;
    std::optional<CprPosition> surfaceReference() const;

    // Frame bits first..last, counted from 1 at the top bit of the first byte.
    uint32_t frameBits(int first, int last) const;
    // ME (or MB) bits first..last of the 56-bit field of a long frame.
    uint32_t meBits(int first, int last) const {
        return uint32_t((me_ >> (56 - last)) & ((uint64_t(1) << (last - first + 1)) - 1));
    }
    bool meBit(int bit) const { return (me_ >> (56 - bit)) & 1; }

    // Inline in one flat array: a position frame finds its aircraft's state in one memory access.
    FlatAddressMap<CprState> cprStates_;
    ForwardSecond purgeSecond_;
    std::optional<CprPosition> configuredLocation_;

    // Only for the length of one decode call.
    const Message* message_ = nullptr;
    ModesData* data_ = nullptr;
    uint64_t me_ = 0;  // ME or MB field of a 14-byte frame
};
