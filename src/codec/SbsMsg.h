#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends the fields of `text` split at every ',' (no quoting): n commas always
// give n + 1 fields, consecutive commas give empty ones.
void splitCsv(std::string_view text, std::vector<std::string_view>& fields);

// One SBS "MSG" or "MLAT" text line read from an input, and the Mode S frames
// that carry the same values, so that a line takes the road of a received frame.
class SbsMsg {
public:
    // Presence bits: a value means something only while its bit is set.
    enum Field : uint16_t {
        HasCallsign = 1 << 0,
        HasAltitude = 1 << 1,
        HasGroundSpeed = 1 << 2,
        HasTrack = 1 << 3,
        HasLatitude = 1 << 4,
        HasLongitude = 1 << 5,
        HasVerticalRate = 1 << 6,
        HasSquawk = 1 << 7,
        HasAlert = 1 << 8,
        HasEmergency = 1 << 9,
        HasSpi = 1 << 10,
        HasOnGround = 1 << 11,
    };

    // Room that toAvr needs: two positions and a velocity of 14 bytes each.
    static constexpr uint32_t kMaxAvrBytes = 42;

    // Reads one line without its line end; answers whether it is a usable
    // "MSG" or "MLAT" line. Every refusal is logged at level 5.
    bool parse(const char* text, uint32_t length);

    // Writes the frames of the line back to back into `out` (room for
    // kMaxAvrBytes) and answers their total length: 0, 7, 14, 28 or 42. All
    // frames of one line have the same length.
    uint32_t toAvr(uint8_t* out) const;

    bool has(Field field) const { return (presence & field) != 0; }
    // A flag that is present and true.
    bool isSet(Field field, bool value) const { return has(field) && value; }

    // Frame builders: each writes one 14-byte frame with its parity at `frame`
    // and answers its length. `odd` is the CPR format, 0 or 1.
    uint32_t airbornePosition(uint8_t* frame, int odd) const;
    uint32_t surfacePosition(uint8_t* frame, int odd) const;
    uint32_t mlatAirbornePosition(uint8_t* frame, int odd) const;
    uint32_t mlatSurfacePosition(uint8_t* frame, int odd) const;
    // The DF5 reply (7 bytes), or 0 when the squawk is not four octal digits.
    uint32_t identityReply(uint8_t* frame) const;

    // Field writers on the ME field (frame bytes 4 to 10).
    void encodeCpr(uint8_t* me, int odd, bool surface) const;
    void encodeVelocity(uint8_t* me) const;
    void encodeVerticalRate(uint8_t* me) const;
    void encodeCallsign(uint8_t* me) const;
    // The 7-bit surface movement code of the ground speed (0: unknown).
    uint32_t encodeMovement() const;

    uint16_t presence = 0;
    int32_t transmissionType = 0;  // 1 to 8
    uint32_t address = 0;          // 24 bits
    std::string callsign;          // as in the line, untrimmed
    double altitude = 0;           // feet
    double groundSpeed = 0;        // knots
    double track = 0;              // degrees
    double latitude = 0;
    double longitude = 0;
    double verticalRate = 0;  // feet per minute
    uint32_t squawk = 0;      // the four digits read as hexadecimal: 7700 is 0x7700
    bool alert = false;
    bool emergency = false;
    bool spi = false;
    bool onGround = false;
    bool mlat = false;  // an "MLAT" line

private:
    uint32_t mlatFrames(uint8_t* out) const;
    uint32_t msgFrames(uint8_t* out) const;
    uint32_t positionFrame(uint8_t* frame, uint8_t first, uint8_t typeCode, int odd) const;
    uint32_t surfaceFrame(uint8_t* frame, uint8_t first, int odd) const;
    uint32_t velocityFrame(uint8_t* frame, uint8_t first) const;
    uint32_t identificationFrame(uint8_t* frame) const;
    uint32_t statusFrame(uint8_t* frame) const;
    uint32_t altitudeReply(uint8_t* frame) const;
    uint32_t commAcasReply(uint8_t* frame) const;
    uint32_t allCallReply(uint8_t* frame) const;
    uint32_t surveillanceStatus() const;
    uint32_t flightStatus() const;
    uint32_t noData() const;
};
