#!/usr/bin/env python3
"""Runs one test program for ctest and tells ctest when any of its cases did
not run, so that the summary lists the program under "The following tests did
not run" rather than among the passed ones:

    run_program.py [--own-namespace] -- PROGRAM [ARGS...]

The program's output passes through as it comes. It exits as the program
does, but with SKIPPED (ctest's SKIP_RETURN_CODE) when the program passed
while saying that a case was skipped (GoogleTest, Python's unittest and
node's test runner each say so in their own words).

--own-namespace is for the programs that serve on port 443 of loopback
addresses (the stand-ins of the outside services) or mount a small file
system of their own. As root the program runs as it is. Otherwise it runs as
uid 0 of a user namespace of its own, with a network namespace of its own
whose loopback is up: both are in an unprivileged user's reach on a stock
Debian 12. Where they are not, the program does not run, and says why."""

import ctypes
import fcntl
import os
import re
import signal
import socket
import struct
import subprocess
import sys

SKIPPED = 77

_SKIP_LINES = re.compile(rb"^(\[  SKIPPED \] |OK \(.*\bskipped=\d|# skip [1-9])")

_CLONE_NEWUSER = 0x10000000
_CLONE_NEWNET = 0x40000000
_SIOCGIFFLAGS = 0x8913
_SIOCSIFFLAGS = 0x8914
_IFF_UP = 0x1


def enter_own_namespace():
    """Becomes uid 0 of a new user namespace, in a new network namespace with
    loopback up; the reason when that cannot be done here."""
    uid, gid = os.geteuid(), os.getegid()
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(_CLONE_NEWUSER | _CLONE_NEWNET) != 0:
        return "no user and network namespace of its own: " + os.strerror(ctypes.get_errno())
    try:
        # setgroups is denied first: an unprivileged process may map its gid only so.
        for name, text in (("setgroups", "deny"), ("uid_map", "0 %d 1" % uid), ("gid_map", "0 %d 1" % gid)):
            with open("/proc/self/" + name, "w") as f:
                f.write(text)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            request = struct.pack("16sH", b"lo", 0)
            flags = struct.unpack("16sH", fcntl.ioctl(s, _SIOCGIFFLAGS, request)[:18])[1]
            fcntl.ioctl(s, _SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | _IFF_UP))
        # A namespace may come without the rights it should give (a security
        # module can hold them back): what the programs need, tried.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 443))
    except OSError as e:
        return "the namespace of its own is of no use: %s" % e
    return None


def run(command):
    """Runs the command with its output passed through; its exit status, or
    SKIPPED when it passed and told of a skipped case."""
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    skipped = False
    out = sys.stdout.buffer
    for line in iter(child.stdout.readline, b""):
        out.write(line)
        out.flush()
        skipped = skipped or bool(_SKIP_LINES.match(line))
    status = child.wait()
    if status < 0:
        # Dies of the same signal, so that ctest names it.
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    if status == 0 and skipped:
        print("run_program.py: passed, but with cases that did not run here (see above)", flush=True)
        return SKIPPED
    return status


def main(argv):
    own_namespace = argv[:1] == ["--own-namespace"]
    if own_namespace:
        argv = argv[1:]
    if argv[:1] != ["--"] or len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if own_namespace and os.geteuid() != 0:
        why = enter_own_namespace()
        if why:
            print("run_program.py: not run here, as it needs a namespace of its own when not root: " + why, flush=True)
            return SKIPPED
    return run(argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
