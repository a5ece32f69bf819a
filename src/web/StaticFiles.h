#pragma once

#include <cstdint>
#include <string>

struct HttpdConnection;

// The text after the last '.' of the path; "" when it has none.
std::string fileExtension(const std::string& path);

// The content type by extension (exact, case-sensitive); "text/plain" for any other.
std::string mimeTypeForExtension(const std::string& extension);

// "<time in lower-case hex>.<size>", no quotes.
std::string makeEtag(int64_t time, uint64_t size);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(int64_t time);

// The "Cache-Control" of the embedded files. They change with the program under the same names, so a browser
// checks each again before it uses it (a 304 while unchanged) rather than running scripts of an older program
// under a newer page.
extern const char* const kEmbeddedFileCacheControl;

// 304 with "Date", "Last-Modified", "Etag", "Cache-Control" when one is given, and "Connection"; no body.
void sendNotModified(HttpdConnection* connection, const std::string& date, const std::string& lastModified,
                     const std::string& etag, const char* cacheControl = nullptr);

// 404 with the body "Not Found" as one chunk (headers alone for HEAD).
void sendNotFound(HttpdConnection* connection);
void sendNotFoundText(HttpdConnection* connection, const std::string& text);

// Whether a request with these validators gets 304: If-None-Match, when given,
// decides alone; If-Modified-Since counts only without it.
bool isNotModified(HttpdConnection* connection, int64_t time, const std::string& etag);

// The header "Connection" by the library's keep-alive rule.
void sendConnectionHeader(HttpdConnection* connection);
