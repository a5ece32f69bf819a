#pragma once

#include <string>

// The host names of the outside information services, read once from the
// environment when the web side is made; each unset or empty variable leaves
// a public service whose paths fit the requests.
struct OutsideHosts {
    std::string info = "www.airport-data.com";  // ORVANE_INFO_HOST: airport information and photos
    std::string metar = "tgftp.nws.noaa.gov";   // ORVANE_METAR_HOST
    std::string taf = "aviationweather.gov";    // ORVANE_TAF_HOST
    std::string notam = "notams.aim.faa.gov";   // ORVANE_NOTAM_HOST

    static OutsideHosts fromEnvironment();
};
