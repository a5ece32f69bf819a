#pragma once

#include <map>
#include <string>

// The headers of one client request or reply. Names are kept as received and
// compared byte for byte; a name holds one value, the last one stored.
class HttpHeaders {
public:
    virtual ~HttpHeaders() = default;

    // The value under a name in any letter case ("content-encoding" finds
    // "Content-Encoding"); nullptr when there is none.
    const std::string* findAnyCase(const std::string& name) const;
    std::string* findAnyCase(const std::string& name);
    // Stores a header of a received reply. The ones that frame its body
    // (Content-Length, Transfer-Encoding) gather every value, in any letter
    // case, as one comma-separated list under the name first received.
    void addReceived(const std::string& name, const std::string& value);

    std::map<std::string, std::string> headers;
};
