#pragma once

#include "web/OutsideHosts.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <string>

// One question of an "api" request for an outside information service: what
// to send where, and how its answer is cached and handed to the browser.
struct OutsideRequest {
    std::string url;
    std::string body;  // empty but for the NOTAM form
    std::string cacheKey;
    bool plainText = false;       // the answer is text, not a JSON document
    bool answerFromCache = true;  // NOTAM pages always go out

    // Reads "data.api", "data.q" (and "data.offset" for "notam") of the request
    // tree. Gives the text of the immediate error answer, or "" when `out` is
    // ready to be sent.
    static std::string build(const boost::property_tree::ptree& request, const OutsideHosts& hosts,
                             OutsideRequest& out);
};

// The whole reply text of an outside answer, as the compact writer writes the
// reply tree {"data": the answer, "status": "OK"} (with its newline): a text
// answer as one string value, a JSON answer as what it reads as
// (JsonAnswer.h). "" when a JSON answer does not read. Takes time in
// proportion to the answer's length: megabytes are for a worker thread.
std::string answerReply(const std::string& answer, bool plainText);
// The reply tree of a failure: "message", then "status" "ERROR".
boost::property_tree::ptree errorReply(const std::string& message);

// True when every character is 0-9 or A-Z (also for an empty text).
bool isUpperAlnum(const std::string& text);
