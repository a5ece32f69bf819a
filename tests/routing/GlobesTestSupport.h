#pragma once

#include "codec/CodecTestSupport.h"
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ReceiverLocation.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

constexpr int32_t kGlobesT0 = 1700000000;

// The 84 columns of one Zovar-E line, the line end taken off the last.
inline std::vector<std::string> globesColumns(const std::string& line) {
    std::vector<std::string> columns;
    EXPECT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    const std::string body = line.substr(0, line.size() - 2);
    size_t start = 0;
    for (;;) {
        const size_t colon = body.find(':', start);
        columns.push_back(body.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    EXPECT_EQ(columns.size(), 84u) << line;
    columns.resize(84);
    return columns;
}

// Every column of the line, numbered from 1: the given ones hold their text,
// all others are empty.
inline void expectGlobesColumns(const std::string& line, const std::map<int, std::string>& expected) {
    const std::vector<std::string> columns = globesColumns(line);
    for (int n = 1; n <= 84; ++n) {
        const auto found = expected.find(n);
        EXPECT_EQ(columns[n - 1], found == expected.end() ? "" : found->second) << "column " << n;
    }
}

// A decoded record as the hub hands it on, from a frame in hexadecimal.
inline boost::shared_ptr<ModesData> decodedFrame(ModesDecoder& decoder, const std::string& hex, int32_t time) {
    static ReceiverLocation location;
    auto message = boost::make_shared<Message>();
    const std::vector<uint8_t> bytes = hexBytes(hex);
    message->frame.assign(bytes.begin(), bytes.end());
    message->receiveTime = time;
    message->source = &location;
    auto data = boost::make_shared<ModesData>();
    EXPECT_TRUE(decoder.decode(message, data)) << hex;
    return data;
}
