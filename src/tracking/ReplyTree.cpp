/*
 * Turns numbers into the text that reply trees hold and appends children to a property tree.
 * addChild pushes an empty element and returns the stored child, so callers fill it where it
 * stands.
 */
#include "tracking/ReplyTree.h"

#include "core/NumberText.h"

std::string floatText(float value) {
    std::string text;
    appendGeneral(text, double(value), 9);
    return text;
}

std::string doubleText(double value) {
    std::string text;
    appendGeneral(text, value, 17);
    return text;
}

std::string hexText(uint32_t value, int digits) {
    std::string text;
    appendHex(text, value, digits);
    return text;
}

namespace {

const boost::property_tree::ptree kEmptyTree;
// One shared empty pair serves as the element for every keyless push.
const boost::property_tree::ptree::value_type kEmptyElement("", kEmptyTree);

}  // namespace

boost::property_tree::ptree& addChild(boost::property_tree::ptree& tree, const std::string& key) {
    if (key.empty()) {
        return tree.push_back(kEmptyElement)->second;
    }
    return tree.push_back(boost::property_tree::ptree::value_type(key, kEmptyTree))->second;
}

void addValue(boost::property_tree::ptree& tree, const std::string& key, std::string text) {
    addChild(tree, key).data().swap(text);
}
