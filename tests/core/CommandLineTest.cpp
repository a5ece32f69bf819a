/*
 * Tests command-line parsing into a ProgramConfig. Each run builds an argv from a string, calls
 * parseCommandLine while a LogCapture records what is logged, and keeps the outcome, the config
 * and the last level-1 message. The tests check the exact error text for each bad option, and that
 * help wins over everything else and matches a golden file. They also check defaults and scalar
 * options, and the order and naming of connectors. Smaller tests cover splitting values on colons,
 * output type keywords and the names ConnectorConfig::describe gives.
 */
#include "core/CommandLine.h"
#include "core/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Splits on whitespace only, so no test argument can contain a space. The first word stands in for
// the program name, as in a real argv.
std::vector<std::string> tokens(const std::string& args) {
    std::vector<std::string> out{"orvane"};
    std::istringstream in(args);
    for (std::string token; in >> token;) {
        out.push_back(token);
    }
    return out;
}

// One run's results, copied out so they outlive the LogCapture used while parsing.
struct Parsed {
    CommandLineOutcome outcome;
    ProgramConfig config;
    std::string lastError;  // the message of the last level-1 line, without time and label
    std::vector<LogCapture::Line> logged;
};

Parsed parse(const std::string& args) {
    LogCapture log;
    std::vector<std::string> words = tokens(args);
    // The pointers point into words, which stays alive and unchanged until parseCommandLine has
    // returned.
    std::vector<const char*> argv;
    for (const std::string& w : words) {
        argv.push_back(w.c_str());
    }
    Parsed run;
    run.outcome = parseCommandLine(run.config, static_cast<int>(argv.size()), argv.data());
    run.logged = log.entries();
    // Scanning all lines and overwriting keeps the last error, so a case matches only if its
    // message was the final error logged.
    for (const auto& line : run.logged) {
        if (line.level == 1) {
            run.lastError = line.message;
        }
    }
    return run;
}

TEST(CommandLine, EveryConfigurationErrorHasItsOwnMessage) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"--valid-adsb 0:10", "--valid-adsb count cannot be less then one"},
        {"--valid-adsb 11:10", "--valid-adsb count exceeds maximum (max. 10)"},
        {"--valid-adsb -1:10", "--valid-adsb count exceeds maximum (max. 10)"},
        {"--valid-adsb 6:0", "--valid-adsb time cannot be less then one sec"},
        {"--valid-adsb 6:61", "--valid-adsb time exceeds maximum (max. 60)"},
        {"--valid-adsb 6", "invalid --valid-adsb parameters"},
        {"--valid-adsb 6:", "invalid --valid-adsb parameters"},
        {"--valid-adsb :6:", "invalid --valid-adsb parameters"},
        {"--valid-modes 101:5", "--valid-modes count exceeds maximum (max. 100)"},
        {"--valid-modes 5:0", "--valid-modes time cannot be less then one sec"},
        {"--valid-modes 5:31", "--valid-modes time exceeds maximum (max. 30)"},
        {"--valid-modes 5", "invalid --valid-modes parameters"},
        {"--web 65536", "Incorrect web port 65536"},
        {"--add-reference-point 38.5", "Can't parse --add-reference-point parameters"},
        {"--add-reference-point 91:0:North", "Can't parse --add-reference-point parameters"},
        {"--web-auth user", "Invalid --web-auth option format"},
        {"--web-auth user:pa:ss", "Invalid --web-auth option format"},
        {"--web-auth :pass", "Invalid --web-auth option format"},
        {"--location 36.2", "Can't parse --location parameters"},
        {"--location 36.2x:-115.3", "Can't parse --location parameters"},
        {"--location :-115.3", "Can't parse --location parameters"},
        {"--location nan:0", "Can't parse --location parameters"},
        {"--location 0:180.5", "Can't parse --location parameters"},
        {"--location -90.1:0", "Can't parse --location parameters"},
        {"--globes 30010:table", "Incorrenct globes options 30010:table"},
        {"--globes 0:table:st", "Incorrenct globes port 0"},
        {"--globes 70000:table:st", "Incorrenct globes port 70000"},
        {"--inConnect host", "Incorrect inConnect options host"},
        {"--inConnect host:0", "Incorrect inConnect port number 0"},
        {"--inConnect host:x", "Incorrect inConnect port number x"},
        {"--inConnect host:65536", "Incorrect inConnect port number 65536"},
        {"--inConnect host:4294997297", "Incorrect inConnect port number 4294997297"},
        {"--inConnectId h:30005", "Incorrect inConnectId options h:30005"},
        {"--inConnectId h:0:id", "Incorrect inConnectId port number 0"},
        {"--inConnectId h:1:123456789", "ID length for inConnectId must not exceed  8 charachters"},
        {"--inServer 0", "Incorrect inServer 0"},
        {"--inServer 70000", "Incorrect inServer 70000"},
        {"--inServerId 30004", "Incorrect inServerId 30004"},
        {"--inServerId 0:R1", "Incorrect inServerId 0:R1"},
        {"--inServerId 1:123456789", "ID length for inServerId must not exceed  8 charachters"},
        {"--inSerial /dev/ttyS0:0", "Incorrect inSerial buadRate 0"},
        {"--inSerial /dev/ttyS0:9600:xon", "Incorrect inSerial flowControl option xon"},
        {"--inSerial /dev/ttyS0:9600:none:x", "Incorrect inSerial options /dev/ttyS0:9600:none:x"},
        {"--inServerUdp 0", "Incorrect inListenUdp option 0"},
        {"--outConnect beast:h", "Incorrect outConnect options beast:h"},
        {"--outConnect beast:h:0", "Incorrect outConnect port number 0"},
        {"--outConnect foo:h:1", "Incorrect message type foo"},
        {"--outConnect fatsv:h:1", "Incorrect outConnect protocol type fatsv"},
        {"--outServer beast", "Incorrect outServer options beast"},
        {"--outServer beast:0", "Incorrect outServer port number 0"},
        {"--outServer Foo:1", "Incorrect message type Foo"},
        {"--outConnectUdp beast:h", "Incorrect outConnectUdp options beast:h"},
        {"--outConnectUdp beast:h:0", "Incorrect outConnectUdp port number 0"},
        {"--outConnectUdp FATSV:h:1", "Incorrect outConnectUdp protocol type FATSV"},
        {"--outConnectId h:30003", "Incorrect outConnect options h:30003"},
        {"--outConnectId h:0:x", "Incorrect outConnect port number 0"},
        {"--add-points 36.2", "Unable to parse additional point location: 36.2"},
        {"--add-points 1:2:a:b", "Unable to parse additional point location: 1:2:a:b"},
        {"--add-points 1:2 1:200", "Unable to parse additional point location: 1:200"},
        // Only the first failure counts: scalar options first, then the validators in their order.
        {"--inServer 0 --inConnect host", "Incorrect inConnect options host"},
        {"--inConnect host --valid-adsb 0:1", "--valid-adsb count cannot be less then one"},
        // Errors of the command-line library itself.
        {"--bogus", "Parse command line unrecognised option '--bogus'"},
        {"--help --bogus", "Parse command line unrecognised option '--bogus'"},
        {"--db a --dbro b", "Parse command line db and dbro is mutually exclusie"},
        {"--web 1 --web 2", "Parse command line option '--web' cannot be specified more than once"},
        {"--web abc", "Parse command line the argument ('abc') for option '--web' is invalid"},
        {"--web", "Parse command line the required argument for option '--web' is missing"},
        {"--add-reference-point 1:2 3:4",
         "Parse command line option '--add-reference-point' only takes a single argument"},
        {"--keep stray", "Parse command line too many positional options have been specified on the command line"},
    };
    // Each case is parsed on its own, so one case's options never reach another's config.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Parsed run = parse(c.args);
        EXPECT_EQ(run.outcome, CommandLineOutcome::Failed);
        EXPECT_EQ(run.lastError, c.message);
    }
}

TEST(CommandLine, HelpWinsOverOtherOptionsAndNoArgumentShowsHelp) {
    // Both runs write to stdout while it is captured, so out holds the help text twice, once for
    // each.
    testing::internal::CaptureStdout();
    const Parsed none = parse("");
    // The invalid --inServer 0 is not reported, because -h ends the parse with help first.
    const Parsed help = parse("--inServer 0 -h");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(none.outcome, CommandLineOutcome::ShowedHelp);
    EXPECT_EQ(help.outcome, CommandLineOutcome::ShowedHelp);
    EXPECT_EQ(out, helpText() + helpText());
    // Nothing is logged with the help text, not even the banner.
    EXPECT_TRUE(none.logged.empty());
    EXPECT_TRUE(help.logged.empty());
}

TEST(CommandLine, HelpTextMatchesGoldenFile) {
    // Read in binary mode, so line endings are compared byte for byte. The relative path depends
    // on the directory the tests run from.
    std::ifstream golden("golden/help.txt", std::ios::binary);
    ASSERT_TRUE(golden) << "golden/help.txt";
    std::ostringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(helpText(), expected.str());
}

TEST(CommandLine, DefaultsAndScalarOptions) {
    // An empty command line shows help, so a harmless flag is needed to reach the Run outcome with
    // all defaults.
    const Parsed defaults = parse("--keep");
    ASSERT_EQ(defaults.outcome, CommandLineOutcome::Run);
    const ProgramConfig& d = defaults.config;
    EXPECT_EQ(d.filterExpire, 20u);
    EXPECT_EQ(d.validAdsbCount, 6u);
    EXPECT_EQ(d.validAdsbSeconds, 60u);
    EXPECT_EQ(d.validModesCount, 0u);
    EXPECT_EQ(d.validModesSeconds, 5u);
    EXPECT_TRUE(d.filterUnassigned);
    EXPECT_EQ(d.flightExpireTime, 3600u);
    EXPECT_EQ(d.logLevel, 4u);
    EXPECT_EQ(d.webPort, 0u);
    EXPECT_TRUE(d.beastKeepalive);
    EXPECT_FALSE(d.hasLocation);
    EXPECT_TRUE(d.connectors.empty());

    const Parsed run = parse(
        "--log-level 5 --log-noconsole --log-file x.log --localtime --filter-nocountry --disable-web-log "
        "--filter-expire 30 --valid-adsb 10:60 --valid-modes 0:30 --filter-dup 7 --web 8080 "
        "--google-key K --silhouettes dir/ --pictures / --dbro base.sqb --frdb routes.sqb "
        "--add-reference-point 38.5:-114.6:Ref --web-auth user:secret --metric --location 36.2:-115.3 "
        "--globes 30010:table:ST1 --add-points 36.2:-115.3:One 38.5:-112.6");
    ASSERT_EQ(run.outcome, CommandLineOutcome::Run) << run.lastError;
    const ProgramConfig& c = run.config;
    EXPECT_EQ(c.logLevel, 5u);
    EXPECT_TRUE(c.logNoConsole);
    EXPECT_EQ(c.logFile, "x.log");
    EXPECT_TRUE(c.localTime);
    EXPECT_FALSE(c.filterUnassigned);
    EXPECT_TRUE(c.disableWebLog);
    EXPECT_EQ(c.filterExpire, 30u);
    EXPECT_EQ(c.validAdsbCount, 10u);
    EXPECT_EQ(c.validAdsbSeconds, 60u);
    EXPECT_EQ(c.validModesCount, 0u);
    EXPECT_EQ(c.validModesSeconds, 30u);
    EXPECT_EQ(c.filterDup, 7u);
    EXPECT_EQ(c.webPort, 8080u);
    EXPECT_EQ(c.googleKey, "K");
    // A trailing slash is dropped from "dir/", but "/" on its own is kept.
    EXPECT_EQ(c.silhouettesDir, "dir");
    EXPECT_EQ(c.picturesDir, "/");
    EXPECT_EQ(c.dbFile, "base.sqb");
    // --dbro sets the file and the read-only flag, while --db leaves the flag false.
    EXPECT_TRUE(c.dbReadOnly);
    EXPECT_EQ(c.flightRouteDbFile, "routes.sqb");
    EXPECT_TRUE(c.hasReferencePoint);
    EXPECT_EQ(c.referencePoint.label, "Ref");
    EXPECT_FLOAT_EQ(c.referencePoint.lat, 38.5f);
    EXPECT_FLOAT_EQ(c.referencePoint.lon, -114.6f);
    EXPECT_EQ(c.webAuthUser, "user");
    EXPECT_EQ(c.webAuthPassword, "secret");
    EXPECT_TRUE(c.metric);
    EXPECT_TRUE(c.hasLocation);
    EXPECT_FLOAT_EQ(c.locationLat, 36.2f);
    EXPECT_FLOAT_EQ(c.locationLon, -115.3f);
    EXPECT_EQ(c.globesPort, 30010u);
    EXPECT_EQ(c.globesTableName, "table");
    EXPECT_EQ(c.globesStationId, "ST1");
    ASSERT_EQ(c.additionalPoints.size(), 2u);
    EXPECT_EQ(c.additionalPoints[0].label, "One");
    EXPECT_EQ(c.additionalPoints[1].label, "");
    EXPECT_FLOAT_EQ(c.additionalPoints[1].lon, -112.6f);

    EXPECT_EQ(parse("--db base.sqb").config.dbReadOnly, false);
    // The expiry time is clamped: 10 is raised to 60 and 20000 is cut to 10800.
    EXPECT_EQ(parse("--flight-expire-time 10").config.flightExpireTime, 60u);
    EXPECT_EQ(parse("--flight-expire-time 20000").config.flightExpireTime, 10800u);
}

TEST(CommandLine, LocationIsAnnounced) {
    const Parsed run = parse("--location 36.2:-115.3");
    ASSERT_EQ(run.outcome, CommandLineOutcome::Run);
    ASSERT_EQ(run.logged.size(), 2u);
    EXPECT_EQ(run.logged[0].level, 4);
    // rfind with position 0 only matches at the start, so this is a starts-with test on the
    // banner.
    EXPECT_EQ(run.logged[0].message.rfind("Orvane v.20210103", 0), 0u);
    EXPECT_EQ(run.logged[1].level, 4);
    EXPECT_EQ(run.logged[1].message.rfind("The Magnetic Declination was calculated", 0), 0u);
}

TEST(CommandLine, ConnectorsComeInValidatorOrderWithTheirNames) {
    // The options are typed in roughly reverse order, to show that connectors come out grouped by
    // option in validator order, not in command-line order. --outConnectId appears twice, and both
    // of its values are kept.
    const Parsed run = parse(
        "--outConnectId feeder:30004:A:B --outConnectUdp avrmlat:h:5 --outServer fatsv:30003 "
        "--outServer beastmlat:30005 --outServer MSGMLAT:30003 --outServer sbs10001:10001 "
        "--outConnect sbs10001:h:3 --outConnect avr:h:4 --inServerUdp 30009 "
        "--inSerial /dev/ttyUSB0 /dev/ttyS1:9600:Hardware /dev/ttyS2:4800:SOFTWARE "
        "--inServerId 30004:R1 --inServer 30001 --inConnectId rx:30005:ID12345 --inConnect a:1 b:2 "
        "--outConnectId feeder:30004:");
    ASSERT_EQ(run.outcome, CommandLineOutcome::Run) << run.lastError;

    struct Expected {
        const char* name;
        uint32_t direction, kind, format;
        bool mlat;
    };
    // The numbers are the underlying values of the direction, kind and format enums. Names keep
    // the typed value, except inServerId, which is named as inServer, and MSGMLAT, which comes out
    // lower-case. A serial port given without a rate shows 115200.
    const Expected expected[] = {
        {"inConnect(a:1)", 0, 1, 0, false},
        {"inConnect(b:2)", 0, 1, 0, false},
        {"inConnectId(rx:30005:ID12345)", 0, 1, 0, false},
        {"inServer(30001)", 0, 0, 0, false},
        {"inServer(30004:R1)", 0, 0, 0, false},
        {"inSerial(/dev/ttyUSB0:115200)", 0, 2, 0, false},
        {"inSerial(/dev/ttyS1:9600)", 0, 2, 0, false},
        {"inSerial(/dev/ttyS2:4800)", 0, 2, 0, false},
        {"inServerUdp(30009)", 0, 3, 0, false},
        {"outConnect(sbs10001:h:3)", 1, 1, 2, false},
        {"outConnect(avr:h:4)", 1, 1, 4, false},
        {"outServer(fatsv:30003)", 1, 0, 8, false},
        {"outServer(beastmlat:30005)", 1, 0, 1, true},
        {"outServer(msgmlat:30003)", 1, 0, 6, true},
        {"outServer(sbs10001:10001)", 1, 0, 2, false},
        {"outConnectUdp(avrmlat:h:5)", 1, 4, 5, false},
        {"outConnectId(#A#B:feeder:30004)", 1, 5, 4, false},
        {"outConnectId(#:feeder:30004)", 1, 5, 4, false},
    };
    // Checking the size first keeps the walk below inside the list.
    ASSERT_EQ(run.config.connectors.size(), std::size(expected));
    auto it = run.config.connectors.begin();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(it->name, e.name);
        EXPECT_EQ(uint32_t(it->direction), e.direction);
        EXPECT_EQ(uint32_t(it->kind), e.kind);
        EXPECT_EQ(uint32_t(it->format), e.format);
        EXPECT_EQ(it->mlat, e.mlat);
        ++it;
    }

    // Indexes count positions in the order above, reached by stepping from begin. Each call
    // returns a copy of the connector.
    auto connector = [&](size_t index) { return *std::next(run.config.connectors.begin(), index); };
    EXPECT_EQ(connector(2).id, "ID12345");
    EXPECT_TRUE(connector(2).hasId);
    EXPECT_EQ(connector(5).baudRate, 115200u);
    // Flow control defaults to None and is matched without regard to case, as Hardware and
    // SOFTWARE show.
    EXPECT_EQ(connector(5).flowControl, FlowControl::None);
    EXPECT_EQ(connector(6).flowControl, FlowControl::Hardware);
    EXPECT_EQ(connector(7).flowControl, FlowControl::Software);
    // Each colon-separated header part becomes a line starting with "#" and ending in CRLF. An
    // empty header still gives one "#" line.
    EXPECT_EQ(connector(16).header, "#A\r\n#B\r\n");
    EXPECT_EQ(connector(17).header, "#\r\n");
}

TEST(CommandLine, SplitAndOutputTypes) {
    struct Split {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Split splits[] = {
        {"", {""}}, {"a", {"a"}}, {"a:b", {"a", "b"}}, {"a::b", {"a", "", "b"}}, {"a:", {"a", ""}}, {":", {"", ""}},
    };
    for (const Split& s : splits) {
        // The "stale" entry shows that splitOptionValue replaces the vector's contents rather than
        // appending. An empty string gives one empty piece, and a trailing colon gives a trailing
        // empty piece.
        std::vector<std::string> pieces{"stale"};
        splitOptionValue(s.text, pieces);
        EXPECT_EQ(pieces, s.pieces) << s.text;
    }

    struct Type {
        const char* keyword;
        uint32_t format;
        bool mlat;
    };
    const Type types[] = {{"beast", 1, false}, {"SBS10001", 2, false}, {"sbs30006", 3, false},
                          {"avr", 4, false},   {"avrmlat", 5, false},  {"msg", 6, false},
                          {"fatsv", 8, false}, {"beastmlat", 1, true}, {"MsgMlat", 6, true}};
    for (const Type& t : types) {
        // mlat starts as the opposite of the expected value, so each call must write it. Keywords
        // match in any case, and only the beastmlat and msgmlat forms set it.
        bool mlat = !t.mlat;
        EXPECT_EQ(uint32_t(parseOutputType(t.keyword, mlat)), t.format) << t.keyword;
        EXPECT_EQ(mlat, t.mlat) << t.keyword;
    }
}

TEST(ConnectorConfig, DescribeNamesWhatTheUserTyped) {
    ConnectorConfig avrMlat;
    avrMlat.direction = ConnectorDirection::Output;
    avrMlat.kind = ConnectorKind::TcpServer;
    avrMlat.format = FormatCode::Avr;
    avrMlat.mlat = true;  // the flag only shows on beast and msg
    avrMlat.port = 30002;
    avrMlat.describe();
    EXPECT_EQ(avrMlat.name, "outServer(avr:30002)");

    ConnectorConfig unknown;
    unknown.direction = ConnectorDirection::Output;
    unknown.kind = ConnectorKind::Serial;
    unknown.name = "stale";
    unknown.describe();
    // A serial output has no name form, so describe clears the stale name to empty.
    EXPECT_EQ(unknown.name, "");
}

}  // namespace
