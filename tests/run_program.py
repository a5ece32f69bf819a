#!/usr/bin/env python3
"""Runs one test program for ctest and tells ctest when any of its cases did
not run, so that the summary lists the program under "The following tests did
not run" rather than among the passed ones:

    run_program.py [--own-namespace] [--reason-file FILE] -- PROGRAM [ARGS...]
    run_program.py --tell-reasons FOLDER

The program's output passes through as it comes. It exits as the program
does, but with SKIPPED (ctest's SKIP_RETURN_CODE) when the program passed
while saying that a case was skipped (GoogleTest, Python's unittest and
node's test runner each say so in their own words).

ctest shows nothing of a program that did not run but its name, so the runner
writes why into --reason-file (the skipped cases with the reasons the program
gave, where its output tells them), and removes that file when the program
runs whole. --tell-reasons prints the reasons of a folder of such files, one
per program, after ctest's summary.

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

_SKIP_LINES = re.compile(rb"^(\[  SKIPPED \] |OK \(.*\bskipped=\d|# skip(ped)? [1-9])")
# The lines that name a skipped case, with the reason where the line holds it.
_GTEST_SKIP_FROM = re.compile(r"^.*:\d+: Skipped$")
_GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")
_GTEST_RUN = re.compile(r"^\[ RUN      \] ")
_UNITTEST_SKIPPED = re.compile(r"^(.+?) \.\.\. skipped (['\"])(.*)\2$")
_UNITTEST_NAME = re.compile(r"^(\w+) \(([\w.]+)\)$")  # "test_a (m.C)", or "test_a (m.C.test_a)" from 3.11 on
_TAP_SKIPPED = re.compile(r"^\s*ok \d+ - (.+?) # SKIP\b\s*(.*)$", re.IGNORECASE)
# GoogleTest writes a skip's message on the lines after "Skipped"; the first few are kept.
_MOST_REASON_LINES = 3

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


class SkippedCases:
    """The cases that a program's output says it skipped, each as "name" or
    "name: reason"."""

    def __init__(self):
        self.cases = []
        self._gtest_reason = None  # the lines after GoogleTest's "Skipped", until the case's end

    def take(self, line):
        text = line.decode(errors="replace").rstrip("\r\n")
        if _GTEST_RUN.match(text):
            self._gtest_reason = None
        elif _GTEST_SKIP_FROM.match(text):
            self._gtest_reason = []
        elif _GTEST_SKIPPED.match(text):
            reason = " ".join(part.strip() for part in self._gtest_reason or [] if part.strip())
            self._add(_GTEST_SKIPPED.match(text).group(1), reason)
            self._gtest_reason = None
        elif self._gtest_reason is not None:
            if len(self._gtest_reason) < _MOST_REASON_LINES:
                self._gtest_reason.append(text)
        else:
            unittest_case = _UNITTEST_SKIPPED.match(text)
            tap_case = _TAP_SKIPPED.match(text)
            if unittest_case:
                self._add(_unittest_name(unittest_case.group(1)), unittest_case.group(3))
            elif tap_case:
                self._add(tap_case.group(1), tap_case.group(2))

    def _add(self, name, reason):
        self.cases.append(name + ": " + reason if reason else name)


def _unittest_name(text):
    """The dotted name of a case as unittest -v tells it; its docstring's first line when it has one."""
    parts = _UNITTEST_NAME.match(text)
    if not parts:
        return text
    method, where = parts.groups()
    return where if where.endswith("." + method) else where + "." + method


def run(command):
    """Runs the command with its output passed through; its exit status and,
    when it passed but told of a skipped case, SKIPPED with the reason."""
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    skipped = False
    cases = SkippedCases()
    out = sys.stdout.buffer
    for line in iter(child.stdout.readline, b""):
        out.write(line)
        out.flush()
        skipped = skipped or bool(_SKIP_LINES.match(line))
        cases.take(line)
    status = child.wait()
    if status < 0:
        # Dies of the same signal, so that ctest names it.
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    if status == 0 and (skipped or cases.cases):
        if cases.cases:
            return SKIPPED, "passed, but with cases that did not run here:\n" + "".join(
                "  %s\n" % case for case in cases.cases)
        return SKIPPED, "passed, but with cases that did not run here (its output names them)\n"
    return status, None


def tell_reasons(folder):
    """Prints the reasons written into the folder, one program a file, by name."""
    try:
        names = sorted(os.listdir(folder))
    except FileNotFoundError:
        return
    if names:
        print("\nThe tests that did not run, and why:")
    for name in names:
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            print("%s: %s" % (name, f.read()), end="", flush=True)


def main(argv):
    if len(argv) == 2 and argv[0] == "--tell-reasons":
        tell_reasons(argv[1])
        return 0
    own_namespace = argv[:1] == ["--own-namespace"]
    if own_namespace:
        argv = argv[1:]
    reason_file = None
    if argv[:1] == ["--reason-file"] and len(argv) > 1:
        reason_file, argv = argv[1], argv[2:]
    if argv[:1] != ["--"] or len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    # A reason from an earlier run is stale whatever this one does.
    if reason_file and os.path.exists(reason_file):
        os.remove(reason_file)
    why = enter_own_namespace() if own_namespace and os.geteuid() != 0 else None
    if why:
        status, reason = SKIPPED, "not run here, as it needs a namespace of its own when not root: %s\n" % why
    else:
        status, reason = run(argv[1:])
    if reason:
        print("run_program.py: " + reason, end="", flush=True)
        if reason_file:
            os.makedirs(os.path.dirname(reason_file) or ".", exist_ok=True)
            with open(reason_file, "w", encoding="utf-8") as f:
                f.write(reason)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
