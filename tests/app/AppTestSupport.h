/*
 * Turns a blank-separated argument string into an argv headed by the program name and parses it
 * into app.config, failing the test unless the outcome is Run. It then builds the connectors.
 */
#pragma once

#include "app/Application.h"
#include "core/CommandLine.h"
#include "core/Logger.h"
#include "core/ProgramConfig.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// The Application wired from a command line.
inline void wire(Application& app, const std::string& args) {
    Logger::setConsole(false, 4);
    std::vector<std::string> words{"orvane"};
    std::istringstream in(args);
    for (std::string word; in >> word;) words.push_back(word);
    // These pointers point into words, which must outlive the parse.
    std::vector<const char*> argv;
    for (const auto& word : words) argv.push_back(word.c_str());
    ASSERT_EQ(parseCommandLine(*app.config, int(argv.size()), argv.data()), CommandLineOutcome::Run);
    app.initConnectors();
}
