/*
 * Turns a browser's api request into the URL, optional form body, cache key and flags of one
 * outside query, and wraps the outside answer or a failure in the reply the browser reads. Each
 * kind checks its code against a fixed character set and length before the code goes into a URL or
 * form; a failed check returns a short error text instead.
 */
#include "web/OutsideRequest.h"

#include "core/CompactJson.h"
#include "web/JsonAnswer.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>

namespace {

using boost::property_tree::ptree;

// What sets a "taf" key apart from an "airport" key of the same four
// characters and from every other kind's: no other key holds a ':'.
constexpr char kTafKeyMark[] = "TAF:";

// The longest accepted offset: "123456789" passes and "1234567890" is refused.
constexpr size_t kMaxOffsetDigits = 9;

// Empty text passes too; the image check tests the length first.
bool isUpperHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The NOTAM page offset goes into the form as it is: only digits may.
bool isOffset(const std::string& text) {
    return !text.empty() && text.size() <= kMaxOffsetDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Four upper-case letters or digits: "KJFK" passes, while "kjfk" and "KJF" fail.
bool isAirportIcao(const std::string& q) {
    return q.size() == 4 && isUpperAlnum(q);
}

std::string notamForm(const std::string& q, const std::string& offset) {
    return "searchType=0&designatorsForLocation=" + q +
           "&designatorForAccountable=&latDegrees=&latMinutes=0&latSeconds=0&longDegrees=&longMinutes=0"
           "&longSeconds=0&radius=10&sortColumns=5+false&sortDirection=true&designatorForNotamNumberSearch="
           "&notamNumber=&radiusSearchOnDesignator=false&radiusSearchDesignator=&latitudeDirection=N"
           "&longitudeDirection=W&freeFormText=&flightPathText=&flightPathDivertAirfields=&flightPathBuffer=4"
           "&flightPathIncludeNavaids=true&flightPathIncludeArtcc=false&flightPathIncludeTfr=true"
           "&flightPathIncludeRegulatory=false&flightPathResultsType=All+NOTAMs&archiveDate=&archiveDesignator="
           "&offset=" +
           offset +
           "&notamsOnly=false&filters=&minRunwayLength=&minRunwayWidth=&runwaySurfaceTypes=&predefinedAbraka="
           "&predefinedDabra=&flightPathAddlBuffer=";
}

}  // namespace

bool isUpperAlnum(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}

std::string OutsideRequest::build(const ptree& request, const OutsideHosts& hosts, OutsideRequest& out) {
    std::string api;
    std::string q;
    std::string offset;
    // A missing data.api, data.q, or for notam data.offset makes get throw, and each of these
    // gives the same error text.
    try {
        api = request.get<std::string>("data.api");
        q = request.get<std::string>("data.q");
        if (api == "notam") {
            offset = request.get<std::string>("data.offset");
        }
    } catch (const boost::property_tree::ptree_error&) {
        return "Incorrect api request";
    }
    // Cleared so that nothing from an earlier use survives; for image and airport the code itself
    // is the cache key.
    out = OutsideRequest();
    out.cacheKey = q;
    if (api == "image") {
        if (q.size() != 6 || !isUpperHex(q)) {
            return "Incorrect icao";
        }
        out.url = "https://" + hosts.info + "/api/ac_thumb.json?n=1&m=" + q;
    } else if (api == "airport") {
        // The code's length picks the lookup: "LAX" queries by iata, "KLAX" by icao, and any other
        // length is refused.
        if (q.size() == 3) {
            if (!isUpperAlnum(q)) {
                return "Incorrect iata";
            }
            out.url = "https://" + hosts.info + "/api/ap_info.json?iata=" + q;
        } else if (q.size() == 4) {
            if (!isUpperAlnum(q)) {
                return "Incorrect icao";
            }
            out.url = "https://" + hosts.info + "/api/ap_info.json?icao=" + q;
        } else {
            return "Incorrect query";
        }
    } else if (api == "metar") {
        if (!isAirportIcao(q)) {
            return "Incorrect Airport Icao";
        }
        out.url = "https://" + hosts.metar + "/data/observations/metar/stations/" + q + ".TXT";
        // The prefix keeps a metar entry from sharing a key with the airport entry of the same
        // code: "KJFK" against "AIRPORTKJFK".
        out.cacheKey = "AIRPORT" + q;
        out.plainText = true;
    } else if (api == "taf") {
        if (!isAirportIcao(q)) {
            return "Incorrect Airport ICAO";
        }
        out.url = "https://" + hosts.taf + "/adds/metars/?station_ids=" + q +
                  "&std_trans=translated&chk_tafs=on&hoursStr=most+recent+only";
        out.cacheKey = kTafKeyMark + q;
        out.plainText = true;
    } else if (api == "notam") {
        if (!isAirportIcao(q)) {
            return "Incorrect Airport ICAO";
        }
        if (!isOffset(offset)) {
            return "Incorrect api request";
        }
        out.url = "https://" + hosts.notam + "/notamSearch/search";
        out.body = notamForm(q, offset);
        out.cacheKey = q + "NOTAM";
        out.plainText = true;
        out.answerFromCache = false;
    } else {
        return "Incorrect api name";
    }
    return std::string();
}

std::string answerReply(const std::string& answer, bool plainText) {
    std::string reply = "{\"data\":";
    if (plainText) {
        // Room for the answer, an eighth more for escapes, and the wrapper, so a text with few
        // escapes is written without growing.
        reply.reserve(answer.size() + answer.size() / 8 + 32);
        appendCompactJsonValue(reply, answer);
    } else if (!appendJsonAnswer(reply, answer)) {
        return std::string();
    }
    reply += ",\"status\":\"OK\"}\n";
    return reply;
}

boost::property_tree::ptree errorReply(const std::string& message) {
    ptree reply;
    reply.put("message", message);
    reply.put("status", "ERROR");
    return reply;
}
