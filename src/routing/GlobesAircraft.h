#pragma once

#include "codec/ModesData.h"
#include "core/AngleAverageFilter.h"
#include "core/IntAverageFilter.h"

#include <array>
#include <cstdint>
#include <string>

// One aircraft of the Zovar-E table: the latest value of every decoded field,
// when each kind of message was last heard, smoothed track, true airspeed and
// true heading, and the temperature and wind worked out from them.
class GlobesAircraft {
public:
    // The kinds of message whose last time is kept, in the order of the line's
    // age columns.
    enum SeenKind {
        SeenDf0,
        SeenDf4,
        SeenDf5,
        SeenDf11,
        SeenDf16,
        SeenAirbornePositionEven,
        SeenAirbornePositionOdd,
        SeenIdentification,
        SeenSurfacePositionEven,
        SeenSurfacePositionOdd,
        SeenAirborneVelocity,
        SeenBds61,
        SeenEsType30,
        SeenBds65,
        SeenDf20Bds20,
        SeenDf20Bds40,
        SeenDf20Bds50,
        SeenDf20Bds60,
        SeenDf21Bds20,
        SeenDf21Bds40,
        SeenDf21Bds50,
        SeenDf21Bds60,
        SeenKindCount
    };

    static constexpr double kAngleThreshold = 20.0;  // degrees
    static constexpr int kTasThreshold = 40;         // knots
    // An aircraft unheard for this long leaves the table.
    static constexpr uint32_t kExpirySeconds = 60;

    GlobesAircraft();

    // Merges one decoded message of this aircraft.
    void update(const ModesData& message);

    // Appends the aircraft's line of 84 columns, CR LF included.
    void writeLine(uint32_t now, const std::string& stationId, std::string& out) const;

    // Seconds since the last message; 0 when the clock has stepped back since.
    uint32_t age(uint32_t now) const;
    uint32_t lastSeen() const { return uint32_t(data_.receiveTime); }

private:
    void recordSeen(const ModesData& message);
    void copyFields(const ModesData& message);
    void updateTrueHeading(const ModesData& message);
    void updateTemperature(const ModesData& message);
    void updateWind(const ModesData& message);
    void logDebug(const std::string& text) const;

    // Every field any message set, with its latest value; the receive time is
    // the last-seen second.
    ModesData data_;
    std::array<uint32_t, SeenKindCount> seen_{};  // Unix seconds; 0 = never
    AngleAverageFilter trackFilter_;
    IntAverageFilter tasFilter_;
    AngleAverageFilter headingFilter_;
    bool bds40Seen_ = false;
    bool bds50Seen_ = false;
    bool bds60Seen_ = false;
    bool bds61Seen_ = false;
    bool bds65Seen_ = false;
    bool esType30Seen_ = false;
    int32_t lastEsDf_ = 0;  // 17, 18 or 19; 0 = no extended squitter yet
};
