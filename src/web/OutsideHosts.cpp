/*
 * Fills in the outside service host names from environment variables; each default stays where its
 * variable is unset or empty.
 */
#include "web/OutsideHosts.h"

#include <cstdlib>

namespace {

void readHost(const char* variable, std::string& host) {
    const char* value = std::getenv(variable);
    if (value && *value) {
        host = value;
    }
}

}  // namespace

OutsideHosts OutsideHosts::fromEnvironment() {
    OutsideHosts hosts;
    readHost("ORVANE_INFO_HOST", hosts.info);
    readHost("ORVANE_METAR_HOST", hosts.metar);
    readHost("ORVANE_TAF_HOST", hosts.taf);
    readHost("ORVANE_NOTAM_HOST", hosts.notam);
    return hosts;
}
