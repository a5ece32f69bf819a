#pragma once

#include "codec/ModesData.h"
#include "core/Geodesy.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// 2026-02-10 00:00:00 UTC, a Tuesday of a 28-day month.
constexpr int64_t kFeb10 = 1770681600;

// The wall clock at a Unix second.
inline std::chrono::system_clock::time_point at(int64_t unixSeconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
}

// A decoded message as the hub's road hands it on.
inline boost::shared_ptr<ModesData> decoded(int32_t df, uint32_t address, int64_t receiveTime, int32_t typeCode = 0) {
    auto data = boost::make_shared<ModesData>();
    data->df = df;
    data->address = address;
    data->typeCode = typeCode;
    data->receiveTime = int32_t(uint32_t(receiveTime));
    return data;
}

inline boost::shared_ptr<ModesData> positioned(boost::shared_ptr<ModesData> data, double lat, double lon) {
    data->lat = lat;
    data->lon = lon;
    data->set(FieldLat);
    data->set(FieldLon);
    return data;
}

// The point `metres` away along the great circle leaving (lat, lon) at
// `bearing`, on the sphere of the geodesy helpers.
inline void destination(double lat, double lon, double bearing, double metres, double& outLat, double& outLon) {
    const double radius = 6372795.0;
    const double toRad = kPi / 180;
    const double angle = metres / radius;
    const double phi1 = lat * toRad;
    const double theta = bearing * toRad;
    const double phi2 =
        std::asin(std::sin(phi1) * std::cos(angle) + std::cos(phi1) * std::sin(angle) * std::cos(theta));
    const double lambda2 = lon * toRad + std::atan2(std::sin(theta) * std::sin(angle) * std::cos(phi1),
                                                    std::cos(angle) - std::sin(phi1) * std::sin(phi2));
    outLat = phi2 / toRad;
    outLon = std::remainder(lambda2 / toRad, 360.0);
}

// A folder of its own under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/orvane-stats-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::string command = "rm -rf '" + path_ + "'";
            (void)std::system(command.c_str());
        }
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
