#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

// Reply trees of the web side. Values go into them as text; the compact writer prints numbers and
// booleans bare. Floats keep 9 significant digits and doubles 17, enough to
// read back the same value.

std::string floatText(float value);
std::string doubleText(double value);
inline std::string boolText(bool value) {
    return value ? "true" : "false";
}

// Appends a member (or, with an empty key, an array element). Trees are built
// in place: a child pushed after it was filled would be copied whole.
inline void addValue(boost::property_tree::ptree& tree, const std::string& key, const std::string& text) {
    tree.push_back(std::make_pair(key, boost::property_tree::ptree(text)));
}

inline boost::property_tree::ptree& addChild(boost::property_tree::ptree& tree, const std::string& key) {
    return tree.push_back(std::make_pair(key, boost::property_tree::ptree()))->second;
}
