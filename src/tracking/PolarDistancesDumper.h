#pragma once

#include "tracking/DegreeRangeTable.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include <chrono>
#include <memory>
#include <string>

// Keeps the per-degree range table in a file across restarts: written every
// hour while the program runs and once more at stop. A file is replaced only by
// a complete new one (written beside it, then renamed over it).
class PolarDistancesDumper {
public:
    static constexpr std::chrono::microseconds kDumpPeriod{3600000000};

    PolarDistancesDumper(boost::asio::io_context& ioContext, const DegreeRangeTable& table, std::string path,
                         std::chrono::microseconds period = kDumpPeriod);
    ~PolarDistancesDumper();

    PolarDistancesDumper(const PolarDistancesDumper&) = delete;
    PolarDistancesDumper& operator=(const PolarDistancesDumper&) = delete;

    // Arms the timer for one period.
    void start();
    void cancel();
    void timerHandler(const boost::system::error_code& error);

    // Writes the file; answers false (and logs) when it could not.
    bool dump();

    // The "polarDistances" array of the file: per degree the "%f" texts of
    // latitude, longitude and range.
    boost::property_tree::ptree toTree() const;

    const std::string& path() const { return path_; }

private:
    boost::asio::steady_timer timer_;
    const DegreeRangeTable& table_;
    std::string path_;
    std::chrono::microseconds period_;
    // Held only here: a completion that finds it gone touches nothing.
    std::shared_ptr<bool> alive_;
};

// Reads the file into the table. Throws std::runtime_error when the file cannot
// be read, is nested deeper than kMaxJsonDepth or holds no "polarDistances";
// the table is then left as it was.
// Values that are not finite count as 0, as do negative ranges; elements past
// the 360th and values past the third of an element are ignored.
void loadPolarDistances(const std::string& path, DegreeRangeTable& table);

// "%f" of the value: fixed point, 6 decimals.
std::string fixedText(float value);
