#pragma once

#include "web/BaseCommand.h"
#include "web/EpochWindows.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>

class StatisticsHub;
struct ProgramConfig;

// "getStats": the web page's read-only window onto the statistics, the web log
// and the program version. Runs on the web server's poll thread; what it keeps
// between requests is only where the windows of the table's epochs begin.
class CommandGetStats : public BaseCommand {
public:
    CommandGetStats(StatisticsHub& hub, const ProgramConfig& config, std::string version);

    // Fills the reply (which already holds "status": "OK") with "stats", or
    // with "message" and "status": "ERROR". Nothing escapes.
    void execute(const boost::property_tree::ptree& request, boost::property_tree::ptree& reply,
                 JsonFragments& fragments) override;
    const std::string& name() const override;
    bool isAsync() const override { return false; }
    bool readsSnapshot(const boost::property_tree::ptree& request) const override;
    // The aircraft list since an epoch, without a selected aircraft, widened to
    // the list since an earlier epoch (EpochWindows): a page applies again
    // harmlessly what it already has, and the pages that poll about once a
    // second share a reply.
    bool widen(const boost::property_tree::ptree& request, int64_t nowMs, Wider& wider) override;

    void countersJson(boost::property_tree::ptree& stats);
    void dfJson(boost::property_tree::ptree& stats);
    void chartJson(boost::property_tree::ptree& stats);
    void polarJson(boost::property_tree::ptree& stats);
    void versionJson(boost::property_tree::ptree& stats);
    // "flights": what changed after the client's epoch ("data.id"); answers
    // false when that is not readable.
    bool flightsJson(const boost::property_tree::ptree& request, boost::property_tree::ptree& stats,
                     JsonFragments& fragments);
    // "tracks": every aircraft in full with its whole track.
    void tracksJson(boost::property_tree::ptree& stats, JsonFragments& fragments);
    // "track": the flight profile of "data.icao"; the error text, or "" on success.
    std::string trackJson(const boost::property_tree::ptree& request, boost::property_tree::ptree& stats,
                          JsonFragments& fragments);
    // Answers false when "data.index" is not readable.
    bool logJson(const boost::property_tree::ptree& request, boost::property_tree::ptree& stats);

    // The unsigned number at `path` ("data.id", "data.tid", "data.index"):
    // decimal digits only, at most `max`.
    static bool readUnsigned(const boost::property_tree::ptree& request, const char* path, uint64_t max,
                             uint64_t& value);
    // "data.id" and "data.tid" echo the table's epoch, which is 64 bits wide and
    // never wraps: read them as wide.
    static bool readEpoch(const boost::property_tree::ptree& request, const char* path, uint64_t& value);
    // "data.tid", the epoch after which track points are wanted: 0 (the whole
    // track) when missing or unreadable.
    static uint64_t trackSince(const boost::property_tree::ptree& request);
    // "data.icao" as hexadecimal (leading blanks, a sign and 0x allowed; it ends
    // at the first other character); 0 when missing, without digits or unreadable.
    static uint32_t requestIcao(const boost::property_tree::ptree& request);

private:
    StatisticsHub& hub_;
    const ProgramConfig& config_;
    std::string version_;
    EpochWindows windows_;
};
