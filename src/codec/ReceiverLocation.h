#pragma once

#include <cstdint>
#include <optional>

// A receiver's reference position: either fixed by configuration, or learnt as
// the running mean of the positions decoded from one input.
class ReceiverLocation {
public:
    struct Position {
        double latitude;
        double longitude;
    };

    ReceiverLocation() = default;

    // A location given by configuration; samples never move it.
    static ReceiverLocation fixedAt(double latitude, double longitude);

    // The fixed position, or the mean of the samples once there are 20 of them.
    std::optional<Position> position() const;

    // One decoded position, degrees.
    void addSample(double latitude, double longitude);

    uint32_t sampleCount() const { return count_; }

private:
    double latitudeSum_ = 0;
    double sineSum_ = 0;  // longitudes are averaged on the circle, so ±180° does not matter
    double cosineSum_ = 0;
    uint32_t count_ = 0;
    bool fixed_ = false;
    double latitude_ = 0;
    double longitude_ = 0;
};
