#pragma once

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>

// The descriptor of this process at the other end of the loopback TCP
// connection `fd`, or -1: how a test reaches the socket that a server or a
// client under test made for itself.
inline int ownSocketEndOf(int fd) {
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -1;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    int found = -1;
    while (const dirent* entry = readdir(folder)) {
        const int other = std::atoi(entry->d_name);
        if (other == fd || other <= 2) continue;
        sockaddr_in otherLocal{}, otherPeer{};
        length = sizeof otherLocal;
        if (getsockname(other, reinterpret_cast<sockaddr*>(&otherLocal), &length) != 0 ||
            otherLocal.sin_family != AF_INET)
            continue;
        length = sizeof otherPeer;
        if (getpeername(other, reinterpret_cast<sockaddr*>(&otherPeer), &length) != 0) continue;
        if (otherLocal.sin_port == peer.sin_port && otherLocal.sin_addr.s_addr == peer.sin_addr.s_addr &&
            otherPeer.sin_port == local.sin_port && otherPeer.sin_addr.s_addr == local.sin_addr.s_addr) {
            found = other;
            break;
        }
    }
    closedir(folder);
    return found;
}

// Whether `fd` sends small writes at once rather than holding them for the
// peer's acknowledgement (Nagle's algorithm off).
inline bool sendsAtOnce(int fd) {
    int on = 0;
    socklen_t length = sizeof on;
    return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}
