#pragma once

#include "core/ProgramConfig.h"

#include <string>
#include <vector>

// What the command line asks of the process.
enum class CommandLineOutcome {
    Run,         // the configuration is complete
    ShowedHelp,  // the help text was printed: end with status 0
    Failed,      // a configuration error was logged: end with status 1
};

CommandLineOutcome parseCommandLine(ProgramConfig& config, int argc, const char* const argv[]);

// The program's version text, as the start-up line and the web page show it.
const char* programVersion();

// The help text exactly as printed, name and version line included.
std::string helpText();

// Splits at every ':'; empty pieces count, so "" gives one empty piece.
void splitOptionValue(const std::string& text, std::vector<std::string>& pieces);

// "lat:lon" with both numbers complete, finite and on the globe.
bool parseLatLon(const std::string& text, float& lat, float& lon);
// "lat:lon" or "lat:lon:label"; the label is left as it was with two pieces.
bool parsePointWithLabel(const std::string& text, std::string& label, float& lat, float& lon);

// An output type keyword to its format code; "beastmlat" and "msgmlat" set `mlat`.
FormatCode parseOutputType(const std::string& type, bool& mlat);

using OptionValues = std::vector<std::string>;
void validateGlobes(ProgramConfig& config, const std::string& value);
void validateInConnect(ProgramConfig& config, const OptionValues& values);
void validateInConnectId(ProgramConfig& config, const OptionValues& values);
void validateInServer(ProgramConfig& config, const OptionValues& values);
void validateInServerId(ProgramConfig& config, const OptionValues& values);
void validateInSerial(ProgramConfig& config, const OptionValues& values);
void validateInServerUdp(ProgramConfig& config, const OptionValues& values);
void validateOutConnect(ProgramConfig& config, const OptionValues& values);
void validateOutServer(ProgramConfig& config, const OptionValues& values);
void validateOutConnectUdp(ProgramConfig& config, const OptionValues& values);
void validateOutConnectId(ProgramConfig& config, const OptionValues& values);
void validateAddPoints(ProgramConfig& config, const OptionValues& values);
