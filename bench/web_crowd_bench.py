#!/usr/bin/env python3
"""Crowds at the connection bound of the web and Zovar-E ports, against the real binary (not run by ctest). For each
binary, in one run, and each crowd:

  quiet         N connections (1,100: more than a port's 1,024) to the web port that send nothing;
  idle          N connections to the web port that each ask "ver", take the reply whole, then sit idle (kept alive);
  globes-quiet  N connections to the Zovar-E port that send nothing;

each connection the server closes opened again at once, from a process of its own, for --seconds (90). Meanwhile,
from another process, a fresh client (a new connection each time) asks the port for something small every 0.25 s
("ver", or the table): the probes answered, their times and the longest time with none answered; and the program's
lines about clients it disconnected, its resident memory and its open descriptors at their peak.

    bench/web_crowd_bench.py [--binary build/src/orvane] [--compare-to OLDER_BINARY ...] [--crowd 1100]
                             [--seconds 90] [--only quiet,idle,globes-quiet]

The program runs with `--web` alone (or `--globes` alone). On a shared machine only figures taken in the same run
compare.
"""

import argparse
import errno
import multiprocessing
import os
import resource
import selectors
import socket
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import orvane_harness as h  # noqa: E402
from web_holders_bench import VER, fresh_ver, longest_unanswered, spread  # noqa: E402

TABLE = b"GET /table HTTP/1.1\r\nHost: localhost\r\n\r\n"
CASES = ("quiet", "idle", "globes-quiet")
# What the program says when it disconnects a client to keep its bounds or make room.
DROPPED = (": reset a client", ": shed a client", ": closed a client")


def crowd(port, count, ask, until, queue):
    """`count` connections to `port`, each opened again as soon as the server closes it. With `ask`, each sends it
    once connected and reads the reply to its end, then sits idle. Reports (connections made, connects refused)."""
    selector = selectors.DefaultSelector()
    made = refused = 0
    state = {}

    def open_one():
        nonlocal made
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        result = sock.connect_ex(("127.0.0.1", port))
        if result not in (0, errno.EINPROGRESS):
            sock.close()
            return False
        made += 1
        state[sock] = ["connecting", b""]
        selector.register(sock, selectors.EVENT_WRITE)
        return True

    def drop(sock):
        selector.unregister(sock)
        del state[sock]
        sock.close()

    for _ in range(count):
        while not open_one() and time.time() < until:
            time.sleep(0.01)
    while time.time() < until:
        for key, _ in selector.select(0.25):
            sock = key.fileobj
            phase, reply = state[sock]
            if phase == "connecting":
                if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    refused += 1
                    drop(sock)
                    open_one()
                    continue
                if ask:
                    try:
                        sock.send(ask)
                    except OSError:
                        drop(sock)
                        open_one()
                        continue
                state[sock][0] = "reading" if ask else "sitting"
                selector.modify(sock, selectors.EVENT_READ)
                continue
            try:
                data = sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                drop(sock)
                open_one()
            elif phase == "reading":
                reply += data
                # Every reply of the web port ends with the terminating chunk.
                state[sock] = ["sitting" if reply.endswith(b"\r\n0\r\n\r\n") else "reading", reply]
    for sock in list(state):
        sock.close()
    queue.put((made, refused))


def prober(port, request, until, queue):
    probes = []  # (asked at, seconds, answered)
    while time.time() < until:
        begin = time.monotonic()
        took, answered = fresh_ver(port, request=request)
        probes.append((time.time() - took, took, answered))
        time.sleep(max(0.0, 0.25 - (time.monotonic() - begin)))
    queue.put(probes)


def run_case(binary, case, count, seconds):
    port = h.free_port()
    args = ("--globes", "%d:table:BENCH" % port) if case.startswith("globes") else ("--web", str(port))
    request = TABLE if case.startswith("globes") else VER
    h.BINARY = binary
    with h.Orvane(*args) as orvane:
        h.wait_listening(port)
        pid = orvane.proc.pid
        rss_most, fds_most = h.rss_kib(pid), h.open_descriptors(pid)
        context = multiprocessing.get_context("spawn")
        crowd_queue, probe_queue = context.Queue(), context.Queue()
        begin = time.time()
        until = begin + seconds
        crowding = context.Process(target=crowd, args=(port, count, VER if case == "idle" else None, until,
                                                        crowd_queue), daemon=True)
        probing = context.Process(target=prober, args=(port, request, until, probe_queue), daemon=True)
        crowding.start()
        probing.start()
        while time.time() < until:
            rss_most = max(rss_most, h.rss_kib(pid))
            fds_most = max(fds_most, h.open_descriptors(pid))
            time.sleep(0.25)
        probes = probe_queue.get(timeout=60)
        made, refused = crowd_queue.get(timeout=60)
        probing.join(10)
        crowding.join(10)
        orvane.stop()
    lines = [m for m in orvane.messages() if any(d in m for d in DROPPED)]
    answered = [took for _, took, ok in probes if ok]
    return {"asked": len(probes), "answered": answered, "gap": longest_unanswered(probes, begin, until),
            "lines": lines, "rss": rss_most, "fds": fds_most, "made": made, "refused": refused}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "src", "orvane"))
    parser.add_argument("--compare-to", action="append", default=[])
    parser.add_argument("--crowd", type=int, default=1100)
    parser.add_argument("--seconds", type=float, default=90)
    parser.add_argument("--only", default=",".join(CASES))
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < args.crowd + 1000:
        sys.exit("the hard limit of open descriptors (%d) is too low for a crowd of %d" % (hard, args.crowd))
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    binaries = [os.path.abspath(b) for b in args.compare_to + [args.binary]]
    cases = [c for c in CASES if c in args.only.split(",")]
    results = {}
    for case in cases:
        for binary in binaries:
            print("%s: running %s" % (case, binary), flush=True)
            results[case, binary] = run_case(binary, case, args.crowd, args.seconds)

    print()
    width = 30
    print("%-44s" % "" + "".join("%*s" % (width, os.path.relpath(b)[-width + 2:]) for b in binaries))

    def row(label, values):
        print("%-44s" % label + "".join("%*s" % (width, v) for v in values))

    for case in cases:
        r = [results[case, b] for b in binaries]
        row("%s %d: probes answered" % (case, args.crowd),
            ["%d of %d (%.1f %%)" % (len(x["answered"]), x["asked"], 100.0 * len(x["answered"]) / max(1, x["asked"]))
             for x in r])
        row("%s %d: answered p50/p99/max ms" % (case, args.crowd), [spread(x["answered"]) for x in r])
        row("%s %d: longest time, none answered" % (case, args.crowd), ["%.1f s" % x["gap"] for x in r])
        row("%s %d: lines on disconnected clients" % (case, args.crowd), [str(len(x["lines"])) for x in r])
        row("%s %d: resident MiB, peak" % (case, args.crowd), ["%.0f" % (x["rss"] / 1024.0) for x in r])
        row("%s %d: open descriptors, peak" % (case, args.crowd), [str(x["fds"]) for x in r])
        row("%s %d: crowd connections (refused)" % (case, args.crowd),
            ["%d (%d)" % (x["made"], x["refused"]) for x in r])
    for case in cases:
        for binary in binaries:
            for line in results[case, binary]["lines"]:
                print("%s, %s: %s" % (case, os.path.relpath(binary), line))


if __name__ == "__main__":
    main()
