/*
 * Answers the "googleKey" command at once: the reply carries the key when one was given, and
 * otherwise an ERROR status with a message.
 */
#include "web/GoogleKeyCommand.h"

#include <boost/property_tree/ptree.hpp>

void GoogleKeyCommand::execute(const boost::property_tree::ptree&, boost::property_tree::ptree& reply, JsonFragments&) {
    if (!googleKey.empty()) {
        reply.put("key", googleKey);
    } else {
        reply.put("status", "ERROR");
        reply.put("message", "No Google Maps API key provided");
    }
}

const std::string& GoogleKeyCommand::name() const {
    static const std::string text = "googleKey";
    return text;
}
