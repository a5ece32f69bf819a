#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One block of 24-bit aircraft addresses allocated to a State, inclusive at
// both ends, with the flag bitmap the web page shows for it ("img/flags/").
struct CountryRange {
    uint32_t low;
    uint32_t high;
    const char* country;
    const char* flag;
};

// In ascending address order; no two rows overlap.
constexpr size_t kCountryRangeCount = 191;
extern const CountryRange countryRanges[kCountryRangeCount];

// The first row whose block holds the address, or nullptr. A linear scan: it
// runs per message and the table is small.
const CountryRange* findCountryRange(uint32_t address);

// The country name of the address's block, or "" when no block holds it.
std::string countryOfAddress(uint32_t address);
