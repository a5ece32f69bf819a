#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <utility>
#include <vector>

// JSON text written ahead for some nodes of a reply tree: a list too long to
// go through the tree is written once as text, and the compact writer copies
// that text in the node's place. A fragment is known by the node itself, never
// by anything the node holds, so no value from outside can pass for one. The
// nodes stay empty in their tree until the reply is written; whoever drops
// them from the tree clears the fragments too.
class JsonFragments {
public:
    // Appends an empty member `key` (an array element for "") to `parent` and
    // has `json` written in its place.
    boost::property_tree::ptree& add(boost::property_tree::ptree& parent, const std::string& key, std::string json);

    // The text that stands for `node`, or nullptr.
    const std::string* find(const boost::property_tree::ptree& node) const;

    bool empty() const { return fragments_.empty(); }
    // The length of all their texts.
    size_t bytes() const;
    void clear() { fragments_.clear(); }

private:
    // A reply holds one or two: a list beats a map.
    std::vector<std::pair<const boost::property_tree::ptree*, std::string>> fragments_;
};
