/*
 * Turns the command line into a ProgramConfig using boost program_options. parseCommandLine stores
 * the options, refuses db together with dbro, and prints help when asked or when given no
 * arguments. It then lets readScalarOptions fill single fields and runValidators turn list options
 * into connectors and map points. Option values are colon-separated texts cut by splitOptionValue.
 * Every later check reports through fail, which logs and throws ConfigException; parseCommandLine
 * turns that into Failed, so the config may be left half filled and should not be used then.
 */
#include "core/CommandLine.h"

#include "core/FormatCode.h"
#include "core/ConfigException.h"
#include "core/Logger.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace po = boost::program_options;

namespace {

const char* const kProgramName = "Orvane ";
const char* const kVersion = "v.20210103";

constexpr unsigned long kMaxPort = 65535;
constexpr size_t kMaxIdLength = 8;

// Logs before throwing because ConfigException carries no text; [[noreturn]] lets callers such as
// parseOutputType end without a return.
[[noreturn]] void fail(const std::string& message) {
    logError(message);
    throw ConfigException();
}

// Numbers inside option values read as the C library's atol does (leading
// digits, anything else 0), then compared unsigned so that a negative number
// counts as above every limit.
unsigned long readNumber(const std::string& text) {
    // Examples: "30005" reads 30005, "30005x" reads 30005 and "x" reads 0.
    return static_cast<unsigned long>(std::atol(text.c_str()));
}

bool isPort(unsigned long port) {
    return port >= 1 && port <= kMaxPort;
}

// A coordinate must be a whole number text: a typo must not move a point to 0.
bool readCoordinate(const std::string& text, double limit, float& value) {
    // strtod itself skips leading blanks, so they are refused here; an empty text must be refused
    // too, as strtod would read it as 0 with end already on the terminator.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // end must reach the terminator, so "36.2x" fails; "inf" and "nan" parse but fail isfinite;
    // the limit is inclusive, so latitude -90 passes and 90.5 does not.
    if (*end != '\0' || !std::isfinite(number) || std::fabs(number) > limit) {
        return false;
    }
    // The range check runs on the double; float then keeps about seven significant digits.
    value = static_cast<float>(number);
    return true;
}

std::string lowerCase(std::string text) {
    // The unsigned char parameter keeps tolower away from negative values, which it may not take.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void removeTrailingSlash(std::string& dir) {
    // Only one slash goes: "pics/" gives "pics", "pics//" gives "pics/", and "/" stays as the
    // root.
    if (dir.size() >= 2 && dir.back() == '/') {
        dir.pop_back();
    }
}

std::vector<std::string> split(const std::string& value) {
    std::vector<std::string> pieces;
    splitOptionValue(value, pieces);
    return pieces;
}

// A port must lie in 1..65535; anything else gets the option's own message.
uint32_t readPort(const std::string& text, const std::string& message) {
    // For example "0" and "70000" fail, while "8080" gives 8080.
    const unsigned long port = readNumber(text);
    if (!isPort(port)) {
        fail(message);
    }
    return static_cast<uint32_t>(port);
}

ConnectorConfig makeConnector(ConnectorDirection direction, ConnectorKind kind) {
    ConnectorConfig connector;
    connector.direction = direction;
    connector.kind = kind;
    return connector;
}

void addConnector(ProgramConfig& config, ConnectorConfig connector) {
    // describe runs on each connector before it is moved into the list.
    connector.describe();
    config.connectors.push_back(std::move(connector));
}

po::options_description describeOptions() {
    using Texts = std::vector<std::string>;
    // 80 is the printed line length and 40 the least width kept for each description column.
    po::options_description desc("Program options", 80, 40);
    // clang-format off
    desc.add_options()
        ("help,h", "This help message")
        ("inConnect", po::value<Texts>()->multitoken(), "Input connector. Format: host:port")
        ("inConnectId", po::value<Texts>()->multitoken(), "Input connector with ID. Format: host:port:id")
        ("inServer", po::value<Texts>()->multitoken(), "Input server. Format: port")
        ("inServerId", po::value<Texts>()->multitoken(), "Input server with Id. Format: port:id")
        ("inServerUdp", po::value<Texts>()->multitoken(), "Input udp server. Format: port")
        ("inSerial", po::value<Texts>()->multitoken(),
         "Input serial. Format: port[:speed[:flow_control]]\nFlowControl:\t none,software,hardware")
        ("outConnect", po::value<Texts>()->multitoken(),
         "Output connector. Format: type:host:port\nTypes:\t beast,avr,avrmlat,msg,sbs30006,beastmlat,msgmlat")
        ("outConnectId", po::value<Texts>()->multitoken(),
         "Output connector with Id.\nFormat: host:port[:name:lat:lon:TEXT:freq]")
        ("outConnectUdp", po::value<Texts>()->multitoken(),
         "Output udp connector. Format: type:host:port\nTypes:\t beast,avr,avrmlat,msg,sbs30006")
        ("outServer", po::value<Texts>()->multitoken(),
         "Output server. Format: type:port\nTypes:\t "
         "beast,avr,avrmlat,msg,sbs30006,sbs10001,fatsv,beastmlat,msgmlat")
        ("globes", po::value<std::string>(), "Enable Zovar-E server. Format port:tablename:stationid")
        ("web", po::value<uint32_t>(), "Enable Web Server on port (default: off)")
        ("google-key", po::value<std::string>(), "Google Maps key")
        ("web-auth", po::value<std::string>(), "Enable web auth username:password (default: off)")
        ("disable-web-log", "Disable Web Log (default: on)")
        ("silhouettes", po::value<std::string>(), "Set Silhouettes directory")
        ("pictures", po::value<std::string>(), "Set Aircraft Pictures directory")
        ("db", po::value<std::string>(), "Set DB Filename")
        ("dbro", po::value<std::string>(), "Set DB filename for read-only using")
        ("keep", "Enable Beast output keepalive message (default: off)")
        ("frdb", po::value<std::string>(), "Set FlightRoute DB Filename")
        ("location", po::value<std::string>(), "Receiver location Lat:Lon\nExample: --location 36.2:-115.3")
        ("add-reference-point", po::value<std::string>()->multitoken(),
         "Add a new reference point for calculating distance and azimuth on a Google map\n"
         "Example: --add-reference-point 38.5:-114.6:[Label]")
        ("add-points", po::value<Texts>()->multitoken(),
         "Add an additional point (one or more) with coordinates on a Google map\n"
         "Example: --add-points 36.2:-115.3:[Label1] [38.5:-112.6:[Label2]] ...")
        ("localtime", "Set a Local time in output messages in MSG format (default: UTC)")
        ("filter-expire", po::value<uint32_t>(), "Filter expire time, sec (default: 20)")
        ("valid-adsb", po::value<std::string>(),
         "Set parameters of validation for ADS-B messages: msgs/seconds\n"
         "Example: --valid-adsb 1:2 (default 6:12, max 10:60)")
        ("valid-modes", po::value<std::string>(),
         "Set parameters of validation for Mode S messages: msgs/seconds\n"
         "If count set to 0, then only messages with correct parity will be accepted as valid\n"
         "Example: --valid-modes 10:4 (default 0:5, max 100:30)")
        ("filter-nocountry", "Allow messages with unassigned ICAO24 addresses (default: off)")
        ("filter-dup", po::value<uint32_t>(), "Enable Duplicate filter (default: off)")
        ("flight-expire-time", po::value<uint32_t>(), "Flight expire time, seconds (default: 3600)")
        ("log-noconsole", "Disable logging to console (default: on)")
        ("log-file", po::value<std::string>(), "Enable logging to file (default: off)")
        ("log-level", po::value<uint32_t>(),
         "Set logging level 0..5 (default: 4)\n0 disabled, 1 error, 2 warning, 3 notice, 4 info\n5 debug\n")
        ("metric", "Switch to metric system of distance measurement (default: imperial)");
    // clang-format on
    return desc;
}

template <typename T>
bool take(const po::variables_map& vm, const char* name, T& target) {
    if (!vm.count(name)) {
        return false;
    }
    target = vm[name].as<T>();
    return true;
}

// "count:seconds" of the two validation options.
void readValidation(const std::string& value, const char* option, uint32_t& count, uint32_t& seconds) {
    // Exactly two non-empty pieces: "6:12" passes, while "6:" and "6:12:1" are refused.
    const std::vector<std::string> pieces = split(value);
    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty()) {
        fail(std::string("invalid --") + option + " parameters");
    }
    const unsigned long c = readNumber(pieces[0]);
    // count and seconds are written before their checks, so a refused value is left in the config
    // on the Failed path.
    count = static_cast<uint32_t>(c);
    const bool adsb = std::string(option) == "valid-adsb";
    // Only --valid-adsb needs a count of at least one; for --valid-modes 0 is allowed, so "x:5"
    // there gives count 0 because readNumber reads "x" as 0.
    if (adsb && c == 0) {
        fail("--valid-adsb count cannot be less then one");
    }
    // Ranges: valid-adsb count 1..10 and seconds 1..60, valid-modes count 0..100 and seconds
    // 1..30; "--valid-adsb 11:5" fails with max. 10.
    const unsigned long maxCount = adsb ? 10 : 100;
    if (c > maxCount) {
        fail(std::string("--") + option + " count exceeds maximum (max. " + std::to_string(maxCount) + ")");
    }
    const unsigned long s = readNumber(pieces[1]);
    seconds = static_cast<uint32_t>(s);
    if (s == 0) {
        fail(std::string("--") + option + " time cannot be less then one sec");
    }
    const unsigned long maxSeconds = adsb ? 60 : 30;
    if (s > maxSeconds) {
        fail(std::string("--") + option + " time exceeds maximum (max. " + std::to_string(maxSeconds) + ")");
    }
}

void readScalarOptions(ProgramConfig& config, const po::variables_map& vm) {
    take(vm, "log-level", config.logLevel);
    config.logNoConsole = vm.count("log-noconsole") > 0;
    take(vm, "log-file", config.logFile);
    config.localTime = vm.count("localtime") > 0;
    // Inverted: unassigned addresses are filtered unless --filter-nocountry is given.
    config.filterUnassigned = vm.count("filter-nocountry") == 0;
    config.disableWebLog = vm.count("disable-web-log") > 0;
    take(vm, "filter-expire", config.filterExpire);

    std::string value;
    if (take(vm, "valid-adsb", value)) {
        readValidation(value, "valid-adsb", config.validAdsbCount, config.validAdsbSeconds);
    }
    if (take(vm, "valid-modes", value)) {
        readValidation(value, "valid-modes", config.validModesCount, config.validModesSeconds);
    }
    take(vm, "filter-dup", config.filterDup);
    if (take(vm, "flight-expire-time", config.flightExpireTime)) {
        // Out-of-range values are pulled in, not refused: 5 becomes 60 and 20000 becomes 10800.
        config.flightExpireTime = std::clamp<uint32_t>(config.flightExpireTime, 60, 10800);
    }
    // webPort is unsigned, so only values above 65535 are refused, and only when --web is given.
    if (take(vm, "web", config.webPort) && config.webPort > kMaxPort) {
        fail("Incorrect web port " + std::to_string(config.webPort));
    }
    take(vm, "google-key", config.googleKey);
    if (take(vm, "silhouettes", config.silhouettesDir)) {
        removeTrailingSlash(config.silhouettesDir);
    }
    if (take(vm, "pictures", config.picturesDir)) {
        removeTrailingSlash(config.picturesDir);
    }
    // db and dbro were made exclusive before this point, so at most one of these two writes dbFile
    // and sets dbReadOnly to match.
    if (take(vm, "db", config.dbFile)) {
        config.dbReadOnly = false;
    }
    if (vm.count("keep")) {
        config.beastKeepalive = true;
    }
    if (take(vm, "dbro", config.dbFile)) {
        config.dbReadOnly = true;
    }
    take(vm, "frdb", config.flightRouteDbFile);
    // The point is stored only after it parses, since fail throws; with "lat:lon" it keeps the
    // label a fresh MapPoint has.
    if (take(vm, "add-reference-point", value)) {
        MapPoint point;
        if (!parsePointWithLabel(value, point.label, point.lat, point.lon)) {
            fail("Can't parse --add-reference-point parameters");
        }
        config.hasReferencePoint = true;
        config.referencePoint = std::move(point);
    }
    if (take(vm, "web-auth", value)) {
        // Exactly one colon: "user:pw" passes, while a password holding a colon splits into three
        // pieces and is refused.
        const std::vector<std::string> pieces = split(value);
        if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty()) {
            fail("Invalid --web-auth option format");
        }
        config.webAuthUser = pieces[0];
        config.webAuthPassword = pieces[1];
    }
    config.metric = vm.count("metric") > 0;
    if (take(vm, "location", value)) {
        // parseLatLon writes the coordinates only on success and fail throws, so hasLocation is
        // set only with a valid location.
        if (!parseLatLon(value, config.locationLat, config.locationLon)) {
            fail("Can't parse --location parameters");
        }
        Logger::log(LogLevel::Info, "The Magnetic Declination was calculated");
        config.hasLocation = true;
    }
}

void runValidators(ProgramConfig& config, const po::variables_map& vm) {
    // --globes is handled first, then each list option in table order, so connectors are appended
    // in that order, not in command-line order; inputs come before outputs.
    std::string globes;
    if (take(vm, "globes", globes)) {
        validateGlobes(config, globes);
    }
    using Validator = void (*)(ProgramConfig&, const OptionValues&);
    const std::pair<const char*, Validator> validators[] = {
        {"inConnect", validateInConnect},         {"inConnectId", validateInConnectId},
        {"inServer", validateInServer},           {"inServerId", validateInServerId},
        {"inSerial", validateInSerial},           {"inServerUdp", validateInServerUdp},
        {"outConnect", validateOutConnect},       {"outServer", validateOutServer},
        {"outConnectUdp", validateOutConnectUdp}, {"outConnectId", validateOutConnectId},
        {"add-points", validateAddPoints},
    };
    for (const auto& [option, validate] : validators) {
        // A fresh vector each round, since take only writes it when the option is present.
        OptionValues values;
        if (take(vm, option, values)) {
            validate(config, values);
        }
    }
}

}  // namespace

const char* programVersion() {
    return kVersion;
}

// kProgramName ends with a space, so name and version print as one word pair on the first line.
std::string helpText() {
    std::ostringstream out;
    out << kProgramName << kVersion << '\n' << describeOptions() << '\n';
    return out.str();
}

// Order matters: store errors and the db/dbro clash return Failed before help is considered, so
// "--help --bogus" fails; help also shows when argc is 1, that is with no arguments.
CommandLineOutcome parseCommandLine(ProgramConfig& config, int argc, const char* const argv[]) {
    const po::options_description desc = describeOptions();
    po::variables_map vm;
    try {
        // No positional options: a stray token is an error, not silently dropped.
        const po::positional_options_description noPositional;
        // run throws po::error subclasses for unknown options and missing or malformed values, all
        // caught below.
        po::store(po::command_line_parser(argc, argv).options(desc).positional(noPositional).run(), vm);
        // Checked before notify, on the stored map, and thrown as a po::error so it shares the
        // parse error path.
        if (vm.count("db") && vm.count("dbro")) {
            throw po::error(std::string("db") + " and " + "dbro" + " is mutually exclusie");
        }
        po::notify(vm);
    } catch (const po::error& e) {
        logError(std::string("Parse command line ") + e.what());
        return CommandLineOutcome::Failed;
    }

    // Help goes to standard output, not through the logger.
    if (vm.count("help") || argc <= 1) {
        std::cout << helpText() << std::flush;
        return CommandLineOutcome::ShowedHelp;
    }

    // The name and version are logged only on this path, before any option is read.
    Logger::log(LogLevel::Info, std::string(kProgramName) + kVersion);
    try {
        readScalarOptions(config, vm);
        // Scalar options are read first, so a bad --valid-adsb fails before any connector is
        // built.
        runValidators(config, vm);
    } catch (const ConfigException&) {
        return CommandLineOutcome::Failed;
    }
    return CommandLineOutcome::Run;
}

// Examples: "a:1" gives {"a","1"}, "a::b" gives {"a","","b"} and "a:" gives {"a",""}; the loop
// ends at the first search that finds no colon.
void splitOptionValue(const std::string& text, std::vector<std::string>& pieces) {
    pieces.clear();
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        if (colon == std::string::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

bool parseLatLon(const std::string& text, float& lat, float& lon) {
    const std::vector<std::string> pieces = split(text);
    float la = 0;
    float lo = 0;
    // Exactly two pieces, latitude within 90 and longitude within 180; "36.2:-115.3" passes,
    // "36.2" and "36.2:-115.3:x" do not.
    if (pieces.size() != 2 || !readCoordinate(pieces[0], 90, la) || !readCoordinate(pieces[1], 180, lo)) {
        return false;
    }
    // Outputs are written only after both pieces pass, so a failure leaves lat and lon as they
    // were.
    lat = la;
    lon = lo;
    return true;
}

bool parsePointWithLabel(const std::string& text, std::string& label, float& lat, float& lon) {
    const std::vector<std::string> pieces = split(text);
    if (pieces.size() != 2 && pieces.size() != 3) {
        return false;
    }
    // The first two pieces are joined again to reuse parseLatLon; a label holding a colon gives
    // four pieces and is refused.
    if (!parseLatLon(pieces[0] + ":" + pieces[1], lat, lon)) {
        return false;
    }
    if (pieces.size() == 3) {
        label = pieces[2];
    }
    return true;
}

FormatCode parseOutputType(const std::string& type, bool& mlat) {
    static const std::pair<const char*, FormatCode> types[] = {
        {"beast", FormatCode::Beast}, {"sbs10001", FormatCode::Sbs10001}, {"sbs30006", FormatCode::Sbs30006},
        {"avr", FormatCode::Avr},     {"avrmlat", FormatCode::AvrMlat},   {"msg", FormatCode::Msg},
        {"fatsv", FormatCode::Fatsv},
    };
    // Matching ignores case, so "BeastMLAT" gives Beast with mlat set; mlat is cleared first so a
    // plain type never keeps an earlier true. Unknown words fail with the text as typed.
    const std::string lower = lowerCase(type);
    mlat = false;
    for (const auto& [keyword, code] : types) {
        if (lower == keyword) {
            return code;
        }
    }
    if (lower == "beastmlat" || lower == "msgmlat") {
        mlat = true;
        return lower == "beastmlat" ? FormatCode::Beast : FormatCode::Msg;
    }
    fail("Incorrect message type " + type);
}

void validateGlobes(ProgramConfig& config, const std::string& value) {
    const std::vector<std::string> pieces = split(value);
    // Exactly three pieces, "port:table:station"; table and station are taken as given, empty ones
    // included.
    if (pieces.size() != 3) {
        fail("Incorrenct globes options " + value);
    }
    config.globesPort = readPort(pieces[0], "Incorrenct globes port " + pieces[0]);
    config.globesTableName = pieces[1];
    config.globesStationId = pieces[2];
}

void validateInConnect(ProgramConfig& config, const OptionValues& values) {
    // Each value is fully checked before addConnector, so a bad one adds no connector of its own,
    // though earlier values in the list are already stored.
    for (const std::string& value : values) {
        const std::vector<std::string> pieces = split(value);
        if (pieces.size() != 2) {
            fail("Incorrect inConnect options " + value);
        }
        ConnectorConfig c = makeConnector(ConnectorDirection::Input, ConnectorKind::TcpClient);
        c.port = readPort(pieces[1], "Incorrect inConnect port number " + pieces[1]);
        c.host = pieces[0];
        addConnector(config, std::move(c));
    }
}

void validateInConnectId(ProgramConfig& config, const OptionValues& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> pieces = split(value);
        if (pieces.size() != 3) {
            fail("Incorrect inConnectId options " + value);
        }
        ConnectorConfig c = makeConnector(ConnectorDirection::Input, ConnectorKind::TcpClient);
        c.port = readPort(pieces[1], "Incorrect inConnectId port number " + pieces[1]);
        // An ID of up to 8 characters passes, an empty one included, and hasId is set either way.
        if (pieces[2].size() > kMaxIdLength) {
            fail("ID length for inConnectId must not exceed  " + std::to_string(kMaxIdLength) + " charachters");
        }
        c.host = pieces[0];
        c.id = pieces[2];
        c.hasId = true;
        addConnector(config, std::move(c));
    }
}

void validateInServer(ProgramConfig& config, const OptionValues& values) {
    for (const std::string& value : values) {
        ConnectorConfig c = makeConnector(ConnectorDirection::Input, ConnectorKind::TcpServer);
        // The whole value is the port text; readPort fails with this option's message.
        c.port = readPort(value, "Incorrect inServer " + value);
        addConnector(config, std::move(c));
    }
}

void validateInServerId(ProgramConfig& config, const OptionValues& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> pieces = split(value);
        if (pieces.size() != 2) {
            fail("Incorrect inServerId " + value);
        }
        ConnectorConfig c = makeConnector(ConnectorDirection::Input, ConnectorKind::TcpServer);
        c.port = readPort(pieces[0], "Incorrect inServerId " + value);
        if (pieces[1].size() > kMaxIdLength) {
            fail("ID length for inServerId must not exceed  " + std::to_string(kMaxIdLength) + " charachters");
        }
        c.id = pieces[1];
        c.hasId = true;
        addConnector(config, std::move(c));
    }
}

void validateInSerial(ProgramConfig& config, const OptionValues& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> pieces = split(value);
        // split always returns at least one piece, so pieces[0] exists; an empty value gives an
        // empty device name.
        ConnectorConfig c = makeConnector(ConnectorDirection::Input, ConnectorKind::Serial);
        c.serialDevice = pieces[0];
        if (pieces.size() > 1) {
            const unsigned long speed = readNumber(pieces[1]);
            // speed == 0 also catches non-numeric text; the upper bound only matters where
            // unsigned long is wider than 32 bits.
            if (speed == 0 || speed > UINT32_MAX) {
                fail("Incorrect inSerial buadRate " + pieces[1]);
            }
            c.baudRate = static_cast<uint32_t>(speed);
        }
        if (pieces.size() > 2) {
            static const char* const flows[] = {"none", "software", "hardware"};
            const auto found = std::find(std::begin(flows), std::end(flows), lowerCase(pieces[2]));
            if (found == std::end(flows)) {
                fail("Incorrect inSerial flowControl option " + pieces[2]);
            }
            // The position in flows is cast to FlowControl, so this relies on the enum listing
            // none, software and hardware as 0, 1 and 2.
            c.flowControl = static_cast<FlowControl>(found - std::begin(flows));
        }
        // Extra pieces are refused only after the others are read, so "dev:9600:bad:x" reports the
        // flow-control error first.
        if (pieces.size() > 3) {
            fail("Incorrect inSerial options " + value);
        }
        addConnector(config, std::move(c));
    }
}

void validateInServerUdp(ProgramConfig& config, const OptionValues& values) {
    for (const std::string& value : values) {
        ConnectorConfig c = makeConnector(ConnectorDirection::Input, ConnectorKind::UdpServer);
        c.port = readPort(value, "Incorrect inListenUdp option " + value);
        addConnector(config, std::move(c));
    }
}

namespace {

// "type:host:port" of the TCP and UDP client outputs, which take every type but "fatsv".
void validateClientOutput(ProgramConfig& config, const OptionValues& values, const std::string& option,
                          ConnectorKind kind) {
    for (const std::string& value : values) {
        const std::vector<std::string> pieces = split(value);
        // Checks run in order: piece count, port, type; so "bogus:h:0" reports the port, and
        // "fatsv:h:30003" is parsed and then refused with the protocol-type message.
        if (pieces.size() != 3) {
            fail("Incorrect " + option + " options " + value);
        }
        ConnectorConfig c = makeConnector(ConnectorDirection::Output, kind);
        c.port = readPort(pieces[2], "Incorrect " + option + " port number " + pieces[2]);
        c.format = parseOutputType(pieces[0], c.mlat);
        if (c.format == FormatCode::Fatsv) {
            fail("Incorrect " + option + " protocol type " + pieces[0]);
        }
        c.host = pieces[1];
        addConnector(config, std::move(c));
    }
}

}  // namespace

void validateOutConnect(ProgramConfig& config, const OptionValues& values) {
    validateClientOutput(config, values, "outConnect", ConnectorKind::TcpClient);
}

void validateOutServer(ProgramConfig& config, const OptionValues& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> pieces = split(value);
        if (pieces.size() != 2) {
            fail("Incorrect outServer options " + value);
        }
        ConnectorConfig c = makeConnector(ConnectorDirection::Output, ConnectorKind::TcpServer);
        c.port = readPort(pieces[1], "Incorrect outServer port number " + pieces[1]);
        // Unlike the client outputs, the server takes every type, fatsv included.
        c.format = parseOutputType(pieces[0], c.mlat);
        addConnector(config, std::move(c));
    }
}

void validateOutConnectUdp(ProgramConfig& config, const OptionValues& values) {
    validateClientOutput(config, values, "outConnectUdp", ConnectorKind::UdpSender);
}

void validateOutConnectId(ProgramConfig& config, const OptionValues& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> pieces = split(value);
        // Three pieces or more: host, port and at least one header piece; header pieces are not
        // checked as numbers.
        if (pieces.size() < 3) {
            fail("Incorrect outConnect options " + value);
        }
        ConnectorConfig c = makeConnector(ConnectorDirection::Output, ConnectorKind::TcpClientHeader);
        c.port = readPort(pieces[1], "Incorrect outConnect port number " + pieces[1]);
        // The format is fixed to Avr; no type piece is read.
        c.format = FormatCode::Avr;
        c.host = pieces[0];
        // Each piece from the third on becomes a line: "h:30004:Name:36.2" gives the header
        // "#Name\r\n#36.2\r\n".
        for (size_t i = 2; i < pieces.size(); ++i) {
            c.header += "#" + pieces[i] + "\r\n";
        }
        addConnector(config, std::move(c));
    }
}

void validateAddPoints(ProgramConfig& config, const OptionValues& values) {
    for (const std::string& value : values) {
        MapPoint point;
        // Each value needs its own lat:lon; a failure stops at that value, after earlier points
        // are already stored.
        if (!parsePointWithLabel(value, point.label, point.lat, point.lon)) {
            fail("Unable to parse additional point location: " + value);
        }
        config.additionalPoints.push_back(std::move(point));
    }
}
