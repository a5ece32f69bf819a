/*
 * Saves the per-degree range table to a JSON file on a repeating steady timer and reads it back at
 * start-up. start arms the timer, and the completion checks the weak alive flag before calling
 * timerHandler, which writes the file and rearms, so one dump follows each period until cancel
 * makes the wait end with an error. dump builds the tree through toTree, writes it to a temporary
 * sibling and renames that over the target. loadPolarDistances parses into a copy and assigns the
 * caller's table only when the whole read succeeded.
 */
#include "tracking/PolarDistancesDumper.h"

#include "core/JsonDepth.h"
#include "core/Logger.h"
#include "tracking/ReplyTree.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

using boost::property_tree::ptree;

namespace {

// atof gives 0 for text that is no number, and an infinite or NaN result (from "inf", "nan" or an
// overflowing exponent) also becomes 0, so the table never receives a non-finite value.
float loadedValue(const std::string& text) {
    const double value = std::atof(text.c_str());
    return std::isfinite(value) ? float(value) : 0.0f;
}

}  // namespace

// Left outside the anonymous namespace because the header declares it. 64 bytes are enough for any
// float in %f: the largest prints 39 integer digits, a sign and ".000000", 47 characters in all.
std::string fixedText(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(value));
    return text;
}

PolarDistancesDumper::PolarDistancesDumper(boost::asio::io_context& ioContext, const DegreeRangeTable& table,
                                           std::string path, std::chrono::microseconds period)
    : timer_(ioContext), table_(table), path_(std::move(path)), period_(period), alive_(std::make_shared<bool>(true)) {}

// Cancelling makes a pending wait complete with an error; by then alive_ is destroyed with this
// object, so the completion skips timerHandler.
PolarDistancesDumper::~PolarDistancesDumper() {
    cancel();
}

void PolarDistancesDumper::start() {
    timer_.expires_after(period_);
    // Only a weak reference travels with the handler, so it does not keep the flag alive and sees
    // it expired once the dumper is gone.
    std::weak_ptr<bool> alive = alive_;
    timer_.async_wait([this, alive](const boost::system::error_code& error) {
        if (!alive.expired()) {
            timerHandler(error);
        }
    });
}

void PolarDistancesDumper::cancel() {
    timer_.cancel();
}

// Any error, including the aborted wait after cancel, ends the cycle with no dump and no new wait.
// A dump that fails still rearms the timer.
void PolarDistancesDumper::timerHandler(const boost::system::error_code& error) {
    if (error) {
        if (Logger::isDebugEnabled()) {
            Logger::log(LogLevel::Debug, "PolarDistancesDumper::timerHandler(): " + error.message());
        }
        return;
    }
    dump();
    start();
}

bool PolarDistancesDumper::dump() {
    ptree root;
    ptree degrees = toTree();
    // The array is swapped into the freshly added empty child rather than copied in.
    addChild(root, "polarDistances").swap(degrees);
    // A crash or a full disk half way must not cost the ranges of earlier runs.
    const std::string temporary = path_ + ".tmp";
    bool written = false;
    {
        std::ofstream file(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
        if (file) {
            try {
                boost::property_tree::write_json(file, root, true);
                file.close();
                // close flushes the buffer, so a write that fails only at the flush still shows up
                // here as a failed stream.
                written = !file.fail();
            } catch (const std::exception&) {
                written = false;
            }
        }
    }
    // On any failure the temporary is removed and the existing file is left as it was.
    if (!written || std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        logError("unable to dump polar distances to file");
        return false;
    }
    return true;
}

ptree PolarDistancesDumper::toTree() const {
    ptree degrees;
    // Each degree becomes one array element of three unnamed values in the fixed order latitude,
    // longitude, range; loadPolarDistances reads them back by position.
    for (int k = 0; k < DegreeRangeTable::kDegrees; ++k) {
        ptree& element = addChild(degrees, std::string());
        for (float value : {table_.lat[k], table_.lon[k], table_.maxRange[k]}) {
            addValue(element, std::string(), fixedText(value));
        }
    }
    return degrees;
}

void loadPolarDistances(const std::string& path, DegreeRangeTable& table) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("unable to load distances.json");
    }
    std::ostringstream content;
    content << file.rdbuf();
    // Only an unrecoverable read error is caught here; an empty file gets through and is rejected
    // by the parser.
    if (file.bad()) {
        throw std::runtime_error("unable to load distances.json");
    }
    const std::string text = content.str();
    // The parser recurses once per level: a file nested without end would end
    // every start with a stack overflow.
    if (jsonDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        throw std::runtime_error("unable to load distances.json: nested deeper than " + std::to_string(kMaxJsonDepth) +
                                 " levels");
    }
    ptree root;
    try {
        std::istringstream in(text);
        boost::property_tree::read_json(in, root);
    } catch (const boost::property_tree::json_parser_error& error) {
        throw std::runtime_error("unable to load distances.json: " + error.message());
    }
    // get_child throws ptree_bad_path when the key is absent, and that type derives from
    // std::runtime_error.
    const ptree& degrees = root.get_child("polarDistances");
    // Starting from a copy keeps the degrees the file does not list at their present values, and
    // assigning only at the end leaves the table untouched if anything above throws.
    DegreeRangeTable loaded = table;
    int k = 0;
    for (const auto& element : degrees) {
        if (k == DegreeRangeTable::kDegrees) {
            break;
        }
        // Missing values of a short element stay 0, e.g. an element holding only "51.5" gives lat
        // 51.5, lon 0 and range 0.
        float values[3] = {0, 0, 0};
        int i = 0;
        for (const auto& value : element.second) {
            if (i == 3) {
                break;
            }
            values[i++] = loadedValue(value.second.data());
        }
        loaded.lat[k] = values[0];
        loaded.lon[k] = values[1];
        // A negative range becomes 0, so it can never beat a real measurement in the maximum kept
        // per degree.
        loaded.maxRange[k] = values[2] > 0 ? values[2] : 0.0f;
        ++k;
    }
    table = loaded;
}
