#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>

// The texts that values take in reply trees: what the property tree's own
// translator writes (floats with 9 significant digits, doubles with 17),
// without a string stream per value.
std::string floatText(float value);
std::string doubleText(double value);
// Fixed point with 5 decimals, the precision of track positions.
std::string fixed5Text(float value);
// Upper-case hexadecimal, zero-filled to `digits`.
std::string hexText(uint32_t value, int digits);

// Appends a leaf holding `text`. The tree copies what it is given (it has no
// moves), so the leaf is pushed empty and filled in place: one copy fewer.
void appendLeaf(boost::property_tree::ptree& tree, const char* key, std::string text);
// Appends an empty child to fill in place.
boost::property_tree::ptree& appendChild(boost::property_tree::ptree& tree, const char* key);
