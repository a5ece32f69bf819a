#pragma once

#include "tracking/AircraftTable.h"
#include "tracking/DegreeRangeTable.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>

class JsonFragments;
struct FlightProfile;

// The aircraft replies of "getStats", shaped from the table's snapshots after
// its lock is released. Long lists go into the reply as JSON text through
// `fragments`, byte for byte what the reply tree would have given.

// "epoch" and "flights" (an empty node when no aircraft has anything to send).
void writeFlights(const AircraftTable::FlightsSnapshot& snapshot, boost::property_tree::ptree& reply,
                  JsonFragments& fragments);

// "altPoints", "speedPoints" (each when it has a point), "takeOff" (when one
// was found), then "epoch".
void writeProfile(const AircraftTable::ProfileSnapshot& snapshot, boost::property_tree::ptree& reply,
                  JsonFragments& fragments);

// "polarDistances": per degree the "%f" latitude and longitude of the farthest
// position, or an empty element.
void writePolarDistances(const DegreeRangeTable& table, boost::property_tree::ptree& array);
