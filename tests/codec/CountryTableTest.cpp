/*
 * Checks the country table in two ways. Sample addresses test block edges, gaps between blocks,
 * and values past 24 bits. Then each row is checked: rows ascend without overlap and stay within
 * 24 bits. findCountryRange must find each row at both of its ends. Each flag file is the country
 * name with blanks turned into underscores plus ".bmp", except for the few rows that share a flag.
 */
#include "codec/CountryTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string hex(uint32_t address) {
    char text[16];
    // Six upper-case hex digits, zero-padded, for the trace: 0x4000 prints as 004000.
    snprintf(text, sizeof text, "%06X", address);
    return text;
}

std::string flagOf(uint32_t address) {
    const CountryRange* range = findCountryRange(address);
    // An empty flag means no block holds the address.
    return range ? range->flag : "";
}

}  // namespace

TEST(CountryTableTest, AddressesMapToTheirBlock) {
    struct Case {
        uint32_t address;
        const char* country;
        const char* flag;
    };
    const Case cases[] = {
        {0x004000, "Zimbabwe", "Zimbabwe.bmp"},
        {0x0043FF, "Zimbabwe", "Zimbabwe.bmp"},
        {0x004400, "", ""},
        {0x003FFF, "", ""},
        {0x000000, "", ""},
        {0xFFFFFF, "", ""},
        {0x1000000, "", ""},  // past 24 bits
        {0xA00000, "United States", "United_States.bmp"},
        {0xA8B2C1, "United States", "United_States.bmp"},
        {0xAFFFFF, "United States", "United_States.bmp"},
        {0x3C6DD4, "Germany", "Germany.bmp"},
        {0x400000, "United Kingdom", "United_Kingdom.bmp"},
        {0x038000, "Cote d'Ivoire", "Cote_d'Ivoire.bmp"},
        {0x908683, "", ""},
        {0x908684, "Aruba_P4-RMK", "Aruba.bmp"},
        {0x908685, "Aruba_P4-RMK", "Aruba.bmp"},
        {0x908686, "", ""},
        {0xF00000, "ICAO_(1)", "ICAO.bmp"},
        {0xF07FFF, "ICAO_(1)", "ICAO.bmp"},
        {0xF08000, "", ""},
        {0xF09000, "ICAO_(2)", "ICAO.bmp"},
        {0xF093FF, "ICAO_(2)", "ICAO.bmp"},
        {0xF09400, "", ""},
        // Neighbouring blocks: the one that ends and the one that starts.
        {0x501BFF, "", ""},
        {0x501C00, "Croatia", "Croatia.bmp"},
        {0x507FFF, "Uzbekistan", "Uzbekistan.bmp"},
        {0x508000, "Ukraine", "Ukraine.bmp"},
        {0x0D7FFF, "Mexico", "Mexico.bmp"},
        {0x0D8000, "Venezuela", "Venezuela.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.address));
        EXPECT_EQ(countryOfAddress(c.address), c.country);
        EXPECT_EQ(flagOf(c.address), c.flag);
        // Finding a range and having a non-empty country name must go together.
        EXPECT_EQ(findCountryRange(c.address) != nullptr, *c.country != '\0');
    }
}

TEST(CountryTableTest, RowsAreOrderedDisjointAndNamedAfterTheirFlags) {
    // Only read for rows after the first, so its starting zero never constrains row 0.
    uint32_t previousHigh = 0;
    for (size_t i = 0; i < kCountryRangeCount; ++i) {
        const CountryRange& range = countryRanges[i];
        SCOPED_TRACE(range.country);
        EXPECT_LE(range.low, range.high);
        EXPECT_LE(range.high, 0xFFFFFFu);
        if (i > 0) {
            // Strictly greater: neighbouring rows share no address and stay in ascending order, as
            // the first-and-last lookup needs.
            EXPECT_GT(range.low, previousHigh);
        }
        previousHigh = range.high;

        // Every row finds itself at both ends: no earlier row shadows it.
        EXPECT_EQ(findCountryRange(range.low), &range);
        EXPECT_EQ(findCountryRange(range.high), &range);

        const std::string name = range.country;
        std::string flag = name + ".bmp";
        for (char& ch : flag)
            if (ch == ' ') ch = '_';
        // These rows share a flag file with other rows, so their flag does not follow from their
        // name.
        if (name == "Aruba_P4-RMK") flag = "Aruba.bmp";
        if (name == "ICAO_(1)" || name == "ICAO_(2)") flag = "ICAO.bmp";
        EXPECT_EQ(range.flag, flag);
    }
}
