#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>

// Reply trees of the web side. Values go into them as text; the compact writer prints numbers and
// booleans bare. Floats keep 9 significant digits and doubles 17, enough to
// read back the same value.

std::string floatText(float value);
std::string doubleText(double value);
inline std::string boolText(bool value) {
    return value ? "true" : "false";
}

// Upper-case hexadecimal, zero-filled to `digits`.
std::string hexText(uint32_t value, int digits);

// Appends a member (or, with an empty key, an array element). Trees are built
// in place: the tree copies whatever it is given (it has no moves), so a child
// pushed after it was filled would be copied whole, and even a leaf is pushed
// empty and filled where it stands.
void addValue(boost::property_tree::ptree& tree, const std::string& key, std::string text);
boost::property_tree::ptree& addChild(boost::property_tree::ptree& tree, const std::string& key);
