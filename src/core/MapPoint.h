#pragma once

#include <string>
#include <utility>

// A labelled point shown on the web client's map.
struct MapPoint {
    MapPoint() = default;
    MapPoint(std::string label, float lat, float lon) : label(std::move(label)), lat(lat), lon(lon) {}

    std::string label;
    float lat = 0;
    float lon = 0;
};
