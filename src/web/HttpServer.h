#pragma once

#include "core/WallClock.h"
#include "web/BmpToPng.h"
#include "web/DirectoryHandler.h"
#include "web/EmbeddedFile.h"
#include "web/SharedReplies.h"
#include "core/Mutex.h"
#include "web/httpd/HttpdConnection.h"
#include "web/httpd/HttpdServer.h"

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

class BaseCommand;
class HttpRequest;
class HttpResponse;

// The program's web server: the embedded web files, the image folders and the
// JSON API at "/json", with optional Basic authentication, on one server object
// of the HTTP library polled by a thread of its own. Commands, folders and
// credentials are registered before start and only read afterwards; the
// registry of pending replies is the one thing shared with other threads.
class HttpServer {
public:
    // A streamed file reads its next piece only while less than this waits to
    // be sent, so a slow client never pulls a whole file into memory.
    static constexpr size_t kFileChunkBytes = 65536;
    // A decided reply that writes nothing for this long is abandoned.
    static constexpr int64_t kResponseExpirySeconds = 120;

    // Monotonic milliseconds: the moments at which shared replies are made
    // and asked for, which a test sets.
    using MonotonicClock = std::function<int64_t()>;

    explicit HttpServer(const EmbeddedFileMap* files = ::embeddedFiles,
                        WallClock clock = std::chrono::system_clock::now, HttpdSettings settings = HttpdSettings(),
                        MonotonicClock monotonicClock = httpdNowMs);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on the port (0: one the system chooses) and starts the poll
    // thread. Throws HttpServerException.
    void start(unsigned port);
    // Joins the poll thread, closes every connection and forgets the commands
    // and pending replies; harmless when repeated or never started.
    void stop();
    // The port listened on, 0 when not started.
    unsigned port() const;

    // The silhouettes converted so far (poll thread; for tests once stopped).
    const ConvertedImages& convertedImages() const { return convertedImages_; }

    void setAuth(const std::string& user, const std::string& password);
    void addDirectory(const std::string& urlPrefix, const std::string& folder, bool convertBmp);
    void addCommand(const boost::shared_ptr<BaseCommand>& command);

    // The registry of pending replies. findResponse is for other threads: the
    // share it answers stays valid while the caller queues its reply, even
    // when the connection closes meanwhile.
    boost::shared_ptr<HttpResponse> createResponse(int64_t requestTime);
    boost::shared_ptr<HttpResponse> findResponse(uint32_t id);
    void removeResponse(uint32_t id);
    size_t pendingResponses();
    // The next reply's id follows `last` (a test starts them near the wrap).
    void continueResponseIdsAfter(uint32_t last);

    static HttpdResult onEvent(HttpdConnection* connection, HttpdEvent event);
    HttpdResult handleEvent(HttpdConnection* connection, HttpdEvent event);
    HttpdResult handleRequest(const boost::shared_ptr<HttpRequest>& request);

    std::vector<DirectoryHandler> directories;
    HttpdServer* server = nullptr;
    std::map<std::string, boost::shared_ptr<BaseCommand>> commands;
    std::thread pollThread;
    std::atomic<bool> stopFlag{false};
    const EmbeddedFileMap* embeddedFiles;
    const int64_t startTime;
    std::string credentials;  // "user:password"; empty: no authentication

private:
    void pollLoop();
    bool isAuthorized(HttpdConnection* connection) const;
    void sendUnauthorized(HttpdConnection* connection);
    HttpdResult serveJson(const boost::shared_ptr<HttpRequest>& request);
    // A synchronous command's reply, written once for the identical requests
    // that SharedReplies lets it answer.
    HttpdResult runShared(BaseCommand& command, const boost::property_tree::ptree& tree,
                          const boost::shared_ptr<HttpRequest>& request);
    bool serveEmbeddedFile(const boost::shared_ptr<HttpRequest>& request);
    HttpdResult serveDirectoryFile(const boost::shared_ptr<HttpRequest>& request, const DirectoryHandler& directory);
    HttpdResult pollResponse(HttpdConnection* connection, HttpResponse& response, int64_t now);
    HttpdResult sendFileChunk(HttpdConnection* connection, HttpResponse& response);
    void detachResponse(HttpdConnection* connection);
    void sendFileHeaders(HttpdConnection* connection, const std::string& contentType, uint64_t size, int64_t time,
                         const std::string& etag, const char* cacheControl = nullptr);

    int64_t now() const;  // Unix seconds

    WallClock clock;
    HttpdSettings settings;
    MonotonicClock monotonicClock;
    ConvertedImages convertedImages_;
    SharedReplies sharedReplies_;  // poll thread only

private:
    Mutex responsesMutex_;
    std::map<uint32_t, boost::shared_ptr<HttpResponse>> responses_ GUARDED_BY(responsesMutex_);
    uint32_t lastResponseId_ GUARDED_BY(responsesMutex_) = 0;
};
