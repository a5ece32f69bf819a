#pragma once

#include <string>
#include <sys/types.h>

// A stand-in outside service: the TLS stand-in of the end-to-end harness
// (tests/e2e/orvane_harness.py) serving one mode on ADDRESS:443 in a process
// of its own, trusted through SSL_CERT_FILE (set by the first stand-in of the
// test program).
class TlsStandin {
public:
    TlsStandin(const std::string& address, const std::string& mode, const std::string& body = "hello");
    ~TlsStandin();
    TlsStandin(const TlsStandin&) = delete;
    TlsStandin& operator=(const TlsStandin&) = delete;

    // The bytes of the last request it received, and the server name that
    // request's handshake asked for ("" when none).
    std::string request() const;
    std::string serverName() const;

    // The folder of the test authority, made once per test program.
    static const std::string& folder();

private:
    std::string fileOf(const std::string& stem) const;

    std::string address;
    pid_t pid = -1;
};
