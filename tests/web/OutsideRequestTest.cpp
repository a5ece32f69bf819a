/*
 * Checks how an "api" request becomes an outside request: each faulty query is turned away with
 * its own message, and each accepted kind gets its URL, body, cache key and plain-text flag. A
 * request is built from a JSON text through build, which wraps it as the "data" of an api request
 * and names test hosts so the URLs can be compared whole. The reply helpers are checked last:
 * answerReply wraps fetched text as the "data" of an OK reply or yields "" when it is not JSON,
 * and errorReply yields a tree with the message.
 */
#include "web/OutsideRequest.h"

#include "web/JsonParserWrite.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using boost::property_tree::ptree;

ptree parse(const std::string& json) {
    ptree tree;
    std::istringstream in(json);
    boost::property_tree::read_json(in, tree);
    return tree;
}

// The compact tree writer, so error trees compare as exact text.
std::string written(const ptree& tree) {
    std::ostringstream out;
    boost::property_tree::json_parser::write_json_internal_tiny(out, tree);
    return out.str();
}

// Keeps the returned error beside the request that build filled.
struct Built {
    std::string error;
    OutsideRequest request;
};

// Each kind gets its own test host, so the URL shows which host was chosen.
Built build(const std::string& data) {
    OutsideHosts hosts;
    hosts.info = "info.test";
    hosts.metar = "metar.test";
    hosts.taf = "taf.test";
    hosts.notam = "notam.test";
    Built built;
    // An empty error means the request was built.
    built.error = OutsideRequest::build(parse("{\"req\":\"api\",\"data\":" + data + "}"), hosts, built.request);
    return built;
}

TEST(OutsideRequest, AnswersAFaultyRequestAtOnce) {
    struct Case {
        const char* data;
        const char* message;
    };
    // For airports three letters are read as an IATA code and four as an ICAO code, each only in
    // upper case; other lengths are an incorrect query. Images need six upper-case hex digits, and
    // api names are matched with their case.
    const Case cases[] = {
        {R"({"api":"airport"})", "Incorrect api request"},
        {R"({"q":"EGLL"})", "Incorrect api request"},
        {R"({"api":"other"})", "Incorrect api request"},
        {R"({"api":"notam","q":"EGLL"})", "Incorrect api request"},
        {R"({"api":"airport","q":"lhr"})", "Incorrect iata"},
        {R"({"api":"airport","q":"egll"})", "Incorrect icao"},
        {R"({"api":"airport","q":"EGLLX"})", "Incorrect query"},
        {R"({"api":"airport","q":""})", "Incorrect query"},
        {R"({"api":"image","q":"4ca1f2"})", "Incorrect icao"},
        {R"({"api":"image","q":"4CA1G2"})", "Incorrect icao"},
        {R"({"api":"image","q":"4CA1F"})", "Incorrect icao"},
        {R"({"api":"metar","q":"EGL"})", "Incorrect Airport Icao"},
        {R"({"api":"metar","q":"egll"})", "Incorrect Airport Icao"},
        {R"({"api":"taf","q":"EGLL1"})", "Incorrect Airport ICAO"},
        {R"({"api":"notam","q":"EG-L","offset":"0"})", "Incorrect Airport ICAO"},
        {R"({"api":"Metar","q":"EGLL"})", "Incorrect api name"},
        // The offset goes into the form unquoted: digits only, at most nine.
        {R"({"api":"notam","q":"EGLL","offset":""})", "Incorrect api request"},
        {R"({"api":"notam","q":"EGLL","offset":"0&radius=999"})", "Incorrect api request"},
        {R"({"api":"notam","q":"EGLL","offset":"1234567890"})", "Incorrect api request"},
        {R"({"api":"notam","q":"EGLL","offset":"-1"})", "Incorrect api request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(build(c.data).error, c.message);
    }
}

TEST(OutsideRequest, BuildsEachKindWithItsOwnCacheKey) {
    struct Case {
        const char* data;
        const char* url;
        const char* cacheKey;
        bool plainText;
    };
    const Case cases[] = {
        {R"({"api":"airport","q":"LHR"})", "https://info.test/api/ap_info.json?iata=LHR", "LHR", false},
        {R"({"api":"airport","q":"EGLL"})", "https://info.test/api/ap_info.json?icao=EGLL", "EGLL", false},
        {R"({"api":"image","q":"4CA1F2"})", "https://info.test/api/ac_thumb.json?n=1&m=4CA1F2", "4CA1F2", false},
        {R"({"api":"metar","q":"EGLL"})", "https://metar.test/data/observations/metar/stations/EGLL.TXT", "AIRPORTEGLL",
         true},
        {R"({"api":"taf","q":"EGLL"})",
         "https://taf.test/adds/metars/?station_ids=EGLL&std_trans=translated&chk_tafs=on&hoursStr=most+recent+only",
         "TAF:EGLL", true},
    };
    // Only the NOTAM search has a form body, so these all expect an empty one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const Built built = build(c.data);
        ASSERT_EQ(built.error, "");
        EXPECT_EQ(built.request.url, c.url);
        EXPECT_EQ(built.request.body, "");
        // Airport and image replies are cached under the query itself, METAR and TAF under a
        // prefixed key.
        EXPECT_EQ(built.request.cacheKey, c.cacheKey);
        EXPECT_EQ(built.request.plainText, c.plainText);
        EXPECT_TRUE(built.request.answerFromCache);
    }
}

TEST(OutsideRequest, FillsTheNotamFormAndNeverReadsItFromTheCache) {
    // The NOTAM search is a form posted to a fixed path, with the code and offset placed in its
    // fields.
    const Built built = build(R"({"api":"notam","q":"KJFK","offset":"30"})");
    ASSERT_EQ(built.error, "");
    EXPECT_EQ(built.request.url, "https://notam.test/notamSearch/search");
    EXPECT_EQ(built.request.body,
              "searchType=0&designatorsForLocation=KJFK&designatorForAccountable=&latDegrees=&latMinutes=0"
              "&latSeconds=0&longDegrees=&longMinutes=0&longSeconds=0&radius=10&sortColumns=5+false"
              "&sortDirection=true&designatorForNotamNumberSearch=&notamNumber=&radiusSearchOnDesignator=false"
              "&radiusSearchDesignator=&latitudeDirection=N&longitudeDirection=W&freeFormText=&flightPathText="
              "&flightPathDivertAirfields=&flightPathBuffer=4&flightPathIncludeNavaids=true"
              "&flightPathIncludeArtcc=false&flightPathIncludeTfr=true&flightPathIncludeRegulatory=false"
              "&flightPathResultsType=All+NOTAMs&archiveDate=&archiveDesignator=&offset=30&notamsOnly=false"
              "&filters=&minRunwayLength=&minRunwayWidth=&runwaySurfaceTypes=&predefinedAbraka="
              "&predefinedDabra=&flightPathAddlBuffer=");
    EXPECT_EQ(built.request.cacheKey, "KJFKNOTAM");
    EXPECT_TRUE(built.request.plainText);
    // The key is still set, but a NOTAM search is never answered from the cache.
    EXPECT_FALSE(built.request.answerFromCache);
}

TEST(OutsideRequest, MakesTheAnswerReplies) {
    // Plain text becomes a JSON string value, so the newlines get the doubled escape and the slash
    // becomes \/.
    EXPECT_EQ(answerReply("METAR\nEGLL 121650Z 24010KT 9999 FEW030 11/06 Q1012\n", true),
              "{\"data\":\"METAR\\\\nEGLL 121650Z 24010KT 9999 FEW030 11\\/06 Q1012\\\\n\",\"status\":\"OK\"}\n");
    // JSON text is placed unchanged as the reply's data.
    EXPECT_EQ(answerReply(R"({"name":"Heathrow","runways":[{"ident":"09L"}]})", false),
              "{\"data\":{\"name\":\"Heathrow\",\"runways\":[{\"ident\":\"09L\"}]},\"status\":\"OK\"}\n");
    // Text that is not JSON gives an empty reply.
    EXPECT_EQ(answerReply("<html>busy</html>", false), "");
    // Deep enough to overflow a recursive parser's stack, were it parsed.
    EXPECT_EQ(answerReply(std::string(100000, '[') + std::string(100000, ']'), false), "");
    // A stray byte, an unclosed string and unclosed brackets also give an empty reply.
    EXPECT_EQ(answerReply("\xEF\"x" + std::string(100000, '['), false), "");
    EXPECT_EQ(written(errorReply("Incorrect icao")), "{\"message\":\"Incorrect icao\",\"status\":\"ERROR\"}\n");
}

}  // namespace
