#include "web/httpclient/HttpHeaders.h"

#include <boost/algorithm/string/predicate.hpp>

const std::string* HttpHeaders::findAnyCase(const std::string& name) const {
    return const_cast<HttpHeaders*>(this)->findAnyCase(name);
}

std::string* HttpHeaders::findAnyCase(const std::string& name) {
    const auto exact = headers.find(name);
    if (exact != headers.end()) {
        return &exact->second;
    }
    for (auto& header : headers) {
        if (boost::algorithm::iequals(header.first, name)) {
            return &header.second;
        }
    }
    return nullptr;
}
