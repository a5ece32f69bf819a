#include "web/httpclient/TlsStandin.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The authority's folder, removed when the test program ends. A plain array:
// it must outlive every static object of the program.
char madeFolder[] = "/tmp/orvane-tls-XXXXXX";

}  // namespace

const std::string& TlsStandin::folder() {
    static const std::string made = [] {
        if (!mkdtemp(madeFolder)) {
            throw std::runtime_error("mkdtemp failed");
        }
        setenv("SSL_CERT_FILE", (std::string(madeFolder) + "/ca.pem").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(madeFolder, ignored);
        });
        return std::string(madeFolder);
    }();
    return made;
}

TlsStandin::TlsStandin(const std::string& address, const std::string& mode, const std::string& body)
    : address(address) {
    const std::string script = std::string(ORVANE_TESTS_DIR) + "/e2e/orvane_harness.py";
    const std::string& dir = folder();
    std::remove(fileOf("request").c_str());
    std::remove(fileOf("sni").c_str());
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execlp("python3", "python3", script.c_str(), "tls-standin", dir.c_str(), address.c_str(), mode.c_str(),
               body.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end must be closed, or read would never see end of file when
    // the child exits or its exec fails.
    close(out[1]);
    // The first stand-in also makes the authority: allow it a while.
    std::string said;
    pollfd ready{out[0], POLLIN, 0};
    // Each wait allows 20 seconds. The loop ends on "ready\n", a timeout, end of file or a read
    // error, and only "ready\n" lets the constructor return.
    while (said.find("ready\n") == std::string::npos && poll(&ready, 1, 20000) == 1) {
        char chunk[64];
        const ssize_t count = read(out[0], chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        said.append(chunk, static_cast<size_t>(count));
    }
    close(out[0]);
    if (said.find("ready\n") == std::string::npos) {
        throw std::runtime_error("the stand-in on " + address + " did not start");
    }
}

TlsStandin::~TlsStandin() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

std::string TlsStandin::fileOf(const std::string& stem) const {
    return folder() + "/" + stem + "-" + address + (stem == "request" ? ".bin" : ".txt");
}

std::string TlsStandin::request() const {
    return readFile(fileOf("request"));
}

std::string TlsStandin::serverName() const {
    return readFile(fileOf("sni"));
}
