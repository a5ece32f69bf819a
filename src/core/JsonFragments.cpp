/*
 * Keeps fragments as a list of node addresses and texts. add appends an empty child and records
 * its address, find matches by that address alone, and bytes sums the lengths of the texts.
 */
#include "core/JsonFragments.h"

using boost::property_tree::ptree;

ptree& JsonFragments::add(ptree& parent, const std::string& key, std::string json) {
    ptree& node = parent.push_back(ptree::value_type(key, ptree()))->second;
    fragments_.emplace_back(&node, std::move(json));
    return node;
}

size_t JsonFragments::bytes() const {
    size_t total = 0;
    for (const auto& fragment : fragments_) total += fragment.second.size();
    return total;
}

const std::string* JsonFragments::find(const ptree& node) const {
    for (const auto& fragment : fragments_) {
        if (fragment.first == &node) return &fragment.second;
    }
    return nullptr;
}
