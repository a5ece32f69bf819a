/*
 * Looks up headers by exact name first, then in any letter case, and merges repeated body-framing
 * headers of a received reply.
 */
#include "web/httpclient/HttpHeaders.h"

#include <boost/algorithm/string/predicate.hpp>

const std::string* HttpHeaders::findAnyCase(const std::string& name) const {
    // The cast is harmless because the lookup only reads the map.
    return const_cast<HttpHeaders*>(this)->findAnyCase(name);
}

std::string* HttpHeaders::findAnyCase(const std::string& name) {
    const auto exact = headers.find(name);
    if (exact != headers.end()) {
        return &exact->second;
    }
    // When names differ only in case, the first in the map's byte order wins.
    for (auto& header : headers) {
        if (boost::algorithm::iequals(header.first, name)) {
            return &header.second;
        }
    }
    return nullptr;
}

void HttpHeaders::addReceived(const std::string& name, const std::string& value) {
    const bool list =
        boost::algorithm::iequals(name, "Content-Length") || boost::algorithm::iequals(name, "Transfer-Encoding");
    // Any other header replaces a value stored under the same exact name.
    std::string* values = list ? findAnyCase(name) : nullptr;
    if (values) {
        *values += ", " + value;
    } else {
        headers[name] = value;
    }
}
