/*
 * Helpers for serving files: the content type by extension, an ETag from modification time and
 * size, HTTP dates, and the 304 and 404 replies with the conditional check that picks a 304. Each
 * reply writer sends its status and headers through the server library and ends the header block
 * itself, and any body goes as one chunk.
 */
#include "web/StaticFiles.h"

#include "web/httpd/HttpDate.h"
#include "web/httpd/HttpdReply.h"
#include "web/httpd/NetConnection.h"

#include <cstdio>
#include <cstring>
#include <ctime>

const char* const kEmbeddedFileCacheControl = "no-cache";

std::string fileExtension(const std::string& path) {
    // Only the last dot counts: "app.min.js" gives "js", and a dot in a directory name gives
    // everything after it, slashes included.
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string mimeTypeForExtension(const std::string& extension) {
    static const struct {
        const char* extension;
        const char* type;
    } types[] = {
        {"html", "text/html"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"css", "text/css"},
        {"js", "application/x-javascript"},
    };
    for (const auto& entry : types) {
        if (extension == entry.extension) {
            return entry.type;
        }
    }
    return "text/plain";
}

std::string makeEtag(int64_t time, uint64_t size) {
    char text[64];
    // A time of 1700000000 and a size of 512 give "6553f100.512".
    std::snprintf(text, sizeof text, "%llx.%llu", static_cast<unsigned long long>(time),
                  static_cast<unsigned long long>(size));
    return text;
}

std::string httpDate(int64_t time) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm utc{};
    // gmtime_r works in UTC whatever the time zone setting is, and it does not share a static
    // buffer between threads.
    gmtime_r(&t, &utc);
    // Spelled out rather than strftime, whose names follow the locale.
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

void sendConnectionHeader(HttpdConnection* connection) {
    sendHeader(connection, "Connection", shouldKeepAlive(connection) ? "keep-alive" : "close");
}

void sendNotModified(HttpdConnection* connection, const std::string& date, const std::string& lastModified,
                     const std::string& etag, const char* cacheControl) {
    sendStatus(connection, 304);
    sendHeader(connection, "Date", date.c_str());
    sendHeader(connection, "Last-Modified", lastModified.c_str());
    sendHeader(connection, "Etag", etag.c_str());
    if (cacheControl != nullptr) {
        sendHeader(connection, "Cache-Control", cacheControl);
    }
    sendConnectionHeader(connection);
    // The blank line ends the header block; a 304 carries no body.
    bufferAppend(&connection->netConnection->sendBuffer, "\r\n", 2);
}

void sendNotFound(HttpdConnection* connection) {
    sendNotFoundText(connection, "Not Found");
}

void sendNotFoundText(HttpdConnection* connection, const std::string& text) {
    sendStatus(connection, 404);
    sendHeader(connection, "Content-Type", "text/plain");
    // HEAD gets a Content-Length instead of a chunked body, which tells the client the size of the
    // text it would have got.
    const bool head = connection->requestMethod != nullptr && std::strcmp(connection->requestMethod, "HEAD") == 0;
    if (head) {
        sendHeader(connection, "Content-Length", std::to_string(text.size()).c_str());
    }
    sendConnectionHeader(connection);
    if (head) {
        bufferAppend(&connection->netConnection->sendBuffer, "\r\n", 2);
        return;
    }
    beginChunkedBody(connection);
    writeChunk(connection->netConnection, text.data(), text.size());
}

bool isNotModified(HttpdConnection* connection, int64_t time, const std::string& etag) {
    const char* noneMatch = getHeader(connection, "If-None-Match");
    // An empty header counts as absent, so an empty If-None-Match falls through to the date check.
    if (noneMatch != nullptr && *noneMatch != '\0') {
        return etag == noneMatch;
    }
    const char* modifiedSince = getHeader(connection, "If-Modified-Since");
    if (modifiedSince != nullptr && *modifiedSince != '\0') {
        const int64_t since = parseHttpDate(modifiedSince);
        // A parsed 0 is never a match; an equal time counts as unchanged, so since 1000 against a
        // file time of 1000 gives 304.
        return since != 0 && since >= time;
    }
    return false;
}
