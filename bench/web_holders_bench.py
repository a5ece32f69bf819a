#!/usr/bin/env python3
"""Web clients that hold the server without reading, or trickle their request heads, against the real binary (not
run by ctest). For each binary, in one run:

  holders    a sky of N aircraft (10,000: a "flights" reply of about 4 MB) fed to a Beast input; first a client
             alone asks the whole list 40 times, a new connection each time, and reads it as fast as it can (time to
             the first byte, and from the first byte to the last); then a client that reads 512 KiB of the list,
             stops reading for 20 s (--pause) and reads on: whether the reply came whole; then H clients that each ask "flights" with an
             epoch of their own ("0", "1", ...), so each needs a reply of its own, and never read, a fresh batch of
             H every 25 s; meanwhile, from a process of its own, a fresh client (a new connection each time) asks
             "ver" every 0.25 s, and a page polls "flights" as the real page does (the epoch of its own last reply,
             gzip accepted, on a clock of its own once a second): their answer times p50/p99/max, how long each
             batch of holders stays connected (seen from the server's side of the sockets, in /proc/net/tcp), and
             the program's resident memory before the first batch, at its peak, and 30 s after the last holder has
             gone;
  slowheads  under a descriptor limit of 1024 (soft and hard), 950 connections to one port that send a request head
             one byte every 8 s and connect again when closed; meanwhile a new client every 0.25 s asks that port
             for something small: the time from its connect to the first byte of the answer, p50/p99 (5 s for one
             that got none), for the web port ("ver") and for the Zovar-E port (the table);
  resets     on the same sky, two clients with 4 KiB receive buffers that never read, one that pipelines 400
             "GET /js/app.js" and one that asks the whole aircraft list (uncompressed): when the server resets each
             (at most --reset-wait s); meanwhile readers with 64 KiB receive buffers that read 512 KiB of the list,
             stop reading for each of --pauses s and read on: whether the reply came whole;
  pages      100 pages that poll "flights" once a second, each with the epoch of its own last reply: their answer
             times p50/p99/max;
  cap        for each of --cap-holders (1,100 and 5,000: more than the port's 1,024 connections), that many clients
             with 4 KiB receive buffers that each ask "flights" with an epoch of their own and never read, all at
             once and again a minute later, each dropped one gone (an attacker who reconnects every minute);
             meanwhile a fresh client asks "ver" every 0.25 s: the probes answered, their times and the longest
             time with none answered.

    bench/web_holders_bench.py [--binary build/src/orvane] [--compare-to OLDER_BINARY ...] [--aircraft 10000]
                               [--holders 7,50,500] [--only holders,slowheads,resets,pages,cap]
                               [--pause 20] [--pauses 20,59] [--cap-holders 1100,5000]

On a shared machine only figures taken in the same run compare.
"""

import argparse
import multiprocessing
import os
import random
import resource
import select
import shutil
import socket
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import orvane_harness as h  # noqa: E402
import beast_traffic  # noqa: E402
from flights_poll_bench import BATCHES_PER_SECOND, Station, run_pages  # noqa: E402
from station_bench import POLL_TIMEOUT, page_thread, percentile, post_json, read_reply  # noqa: E402

VER = post_json('{"req":"getStats","data":{"statsType":"ver"}}')
BATCH_SECONDS = 25


def flights(epoch_text):
    return post_json('{"req":"getStats","data":{"statsType":"flights","id":"%s"}}' % epoch_text)


def established_peers(port):
    """The remote ports of the connections to `port` that the server side holds established."""
    peers = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as lines:
                next(lines)
                for line in lines:
                    fields = line.split()
                    local, remote, state = fields[1], fields[2], fields[3]
                    if state == "01" and int(local.rsplit(":", 1)[1], 16) == port:
                        peers.add(int(remote.rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return peers


def tcp_memory():
    """The machine's TCP memory in MiB and its orphaned sockets (closed by their program, still sending), from
    /proc/net/sockstat: what clients that never read cost the kernel."""
    with open("/proc/net/sockstat") as lines:
        for line in lines:
            if line.startswith("TCP:"):
                fields = line.split()
                values = dict(zip(fields[1::2], (int(v) for v in fields[2::2])))
                return values.get("mem", 0) * os.sysconf("SC_PAGE_SIZE") / (1024.0 * 1024.0), values.get("orphan", 0)
    return 0.0, 0


def wait_orphans_gone(limit=120):
    """Waits (at most `limit` s) until the orphaned sockets of the last case are gone, so that they weigh on no other."""
    end = time.monotonic() + limit
    while time.monotonic() < end and tcp_memory()[1] > 20:
        time.sleep(1)


def ms(seconds):
    return "%.0f" % (seconds * 1000)


def spread(values):
    if not values:
        return "-"
    return "%s/%s/%s (%d)" % (ms(percentile(values, 50)), ms(percentile(values, 99)), ms(max(values)), len(values))


# ---------------------------------------------------------------------------

def fresh_ver(port, limit=30.0, request=VER):
    """A new client's "ver" (or another request): seconds from its connect to the whole answer (the limit when it got
    none), and whether it got one."""
    begin = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=limit) as sock:
            sock.sendall(request)
            read_reply(sock, bytearray(65536))
    except (OSError, ValueError):
        return limit, False
    return time.monotonic() - begin, True


def measurer(port, until, queue):
    """In a process of its own, so that the holders' bookkeeping takes none of its time: a fresh client asks "ver"
    every 0.25 s, and a page polls "flights" once a second. Reports (ver seconds, page poll seconds)."""
    polls = []
    page = threading.Thread(target=page_thread, args=(port, None, 1.0, until, True, True, polls), daemon=True)
    page.start()
    ver = []  # (asked at, wall time, seconds, answered)
    while time.time() < until:
        begin = time.monotonic()
        took, answered = fresh_ver(port)
        ver.append((time.time() - took, took, answered))
        time.sleep(max(0.0, 0.25 - (time.monotonic() - begin)))
    page.join(POLL_TIMEOUT + 10)
    queue.put((ver, [took for _, took, _ in polls]))


def longest_unanswered(ver, begin, end):
    """The longest time between `begin`, the answers to the probes and `end` (wall times) with no answer."""
    answers = sorted(asked + took for asked, took, answered in ver if answered)
    marks = [begin] + answers + [end]
    return max(b - a for a, b in zip(marks, marks[1:]))


def holders_case(station, count, seconds):
    pid = station.orvane.proc.pid
    wait_orphans_gone()
    rss_before = h.rss_kib(pid)
    rss_most = rss_before
    tcp_most = tcp_memory()[0]
    context = multiprocessing.get_context("spawn")
    queue = context.Queue()
    until = time.time() + seconds
    measuring = context.Process(target=measurer, args=(station.web, until, queue), daemon=True)
    measuring.start()
    batches = []  # (start, sockets, closed after s or None)
    next_batch = time.monotonic()
    serial = 0
    while time.time() < until:
        rss_most = max(rss_most, h.rss_kib(pid))
        tcp_most = max(tcp_most, tcp_memory()[0])
        now = time.monotonic()
        if now >= next_batch:
            sockets = []
            for _ in range(count):
                sock = socket.create_connection(("127.0.0.1", station.web), timeout=10)
                sock.sendall(flights(str(serial)))
                serial += 1
                sockets.append(sock)
            batches.append([now, sockets, None])
            next_batch += BATCH_SECONDS
        open_peers = established_peers(station.web)
        for batch in batches:
            if batch[2] is None and not any(s.getsockname()[1] in open_peers for s in batch[1]):
                batch[2] = time.monotonic() - batch[0]
        time.sleep(0.25)
    ver, polls = queue.get(timeout=POLL_TIMEOUT + 60)
    ver = [took for _, took, _ in ver]
    measuring.join(10)
    closes = ["%.1f s" % b[2] if b[2] is not None else "open after %.0f s" % (time.monotonic() - b[0])
              for b in batches]
    # The holders still connected go now; the memory is read 30 s after the server has let the last one go.
    ports = set()
    for batch in batches:
        for sock in batch[1]:
            ports.add(sock.getsockname()[1])
            sock.close()
    h.wait_for(lambda: not ports & established_peers(station.web), 60, "the holders to go")
    gone = time.monotonic() + 30
    while time.monotonic() < gone:
        rss_most = max(rss_most, h.rss_kib(pid))
        tcp_most = max(tcp_most, tcp_memory()[0])
        time.sleep(0.25)
    rss_after = h.rss_kib(pid)
    return {"ver": ver, "page": polls, "closes": closes, "rss": (rss_before, rss_most, rss_after),
            "tcp": (tcp_most,) + tcp_memory()}


def timed_reply(port, request):
    """A new client's reply, read as fast as it comes: (seconds to its first byte, seconds from its first byte to
    its last, bytes). The reply is chunked; its last chunk ends it."""
    scratch = bytearray(1 << 22)
    view = memoryview(scratch)
    with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
        sock.sendall(request)
        begin = time.monotonic()
        total = sock.recv_into(view)
        first = time.monotonic()
        tail = bytes(scratch[:total])[-16:]
        while total and not tail.endswith(b"\r\n0\r\n\r\n"):
            n = sock.recv_into(view)
            if n == 0:
                raise ConnectionError("closed")
            total += n
            tail = (tail + bytes(scratch[max(0, n - 16):n]))[-16:]
        return first - begin, time.monotonic() - first, total


def reader_case(station, count=40):
    """A client alone, that reads as fast as it can: the whole aircraft list (about 4 MB), `count` times."""
    times = [timed_reply(station.web, flights("0")) for _ in range(count)]
    return {"first": [t[0] for t in times], "rest": [t[1] for t in times], "bytes": times[-1][2]}


def with_receive_buffer(port, size, timeout):
    """A connection to `port` whose receive buffer is `size` bytes (set before the connect, so the window fits it)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, size)
    sock.settimeout(timeout)
    sock.connect(("127.0.0.1", port))
    return sock


def paused_case(station, before, pause, receive_buffer=None):
    """A new client reads `before` bytes of the aircraft list, stops reading for `pause` s, then reads on: (bytes
    read, whether the reply came whole, how it ended). With `receive_buffer`, its socket's receive buffer: small,
    the reply waits for it in the program and the system instead of in its buffer."""
    scratch = bytearray(1 << 16)
    total, tail, ended = 0, b"", "whole"
    if receive_buffer:
        sock = with_receive_buffer(station.web, receive_buffer, pause + 60)
    else:
        sock = socket.create_connection(("127.0.0.1", station.web), timeout=pause + 60)
    with sock:
        sock.sendall(flights("0"))
        paused = False
        while not tail.endswith(b"\r\n0\r\n\r\n"):
            if not paused and total >= before:
                time.sleep(pause)
                paused = True
            try:
                n = sock.recv_into(scratch)
            except ConnectionResetError:
                ended = "reset"
                break
            if n == 0:
                ended = "closed"
                break
            total += n
            tail = (tail + bytes(scratch[max(0, n - 16):n]))[-16:]
    return {"bytes": total, "ended": ended}


def reset_after(sock, begin, limit):
    """Seconds from `begin` until the server resets `sock`, which never reads (None when it has not within
    `limit` s): a reset shows as an error on the socket, without a byte read."""
    poller = select.poll()
    poller.register(sock, select.POLLRDHUP)
    end = begin + limit
    while time.monotonic() < end:
        for _, events in poller.poll(250):
            if events & (select.POLLERR | select.POLLHUP | select.POLLRDHUP):
                return time.monotonic() - begin
    return None


def resets_case(station, limit):
    """Two clients with 4 KiB receive buffers that never read: one pipelines 400 "GET /js/app.js", one asks the
    whole aircraft list; when the server resets each."""
    requests = {"pipelined": b"GET /js/app.js HTTP/1.1\r\nHost: b\r\n\r\n" * 400, "list": flights("0")}
    results = {}

    def one(name):
        with with_receive_buffer(station.web, 4096, 10) as sock:
            begin = time.monotonic()
            sock.sendall(requests[name])
            results[name] = reset_after(sock, begin, limit)

    threads = [threading.Thread(target=one, args=(name,)) for name in requests]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def cap_case(station, count, seconds, again=60):
    """`count` clients with 4 KiB receive buffers ask "flights" with epochs of their own and never read, all at once
    and again every `again` s (those dropped are gone; the others stay); a fresh client asks "ver" every 0.25 s."""
    wait_orphans_gone()
    pid = station.orvane.proc.pid
    rss_most = h.rss_kib(pid)
    context = multiprocessing.get_context("spawn")
    queue = context.Queue()
    begin = time.time()
    until = begin + seconds
    measuring = context.Process(target=measurer, args=(station.web, until, queue), daemon=True)
    measuring.start()
    holding, serial, refused = [], 0, 0
    next_batch = time.time()
    while time.time() < until:
        if time.time() >= next_batch:
            for _ in range(count):
                try:
                    sock = with_receive_buffer(station.web, 4096, 10)
                    sock.sendall(flights(str(serial)))
                    holding.append(sock)
                except OSError:
                    refused += 1
                serial += 1
            next_batch += again
        rss_most = max(rss_most, h.rss_kib(pid))
        time.sleep(0.25)
    ver, _ = queue.get(timeout=POLL_TIMEOUT + 60)
    measuring.join(10)
    for sock in holding:
        sock.close()
    answered = [took for _, took, ok in ver if ok]
    return {"asked": len(ver), "answered": answered, "gap": longest_unanswered(ver, begin, until),
            "rss": rss_most, "connects": serial, "refused": refused}


def holders(binary, args, only, sky, batches):
    station = Station(binary, sky, batches)
    results = {}
    try:
        h.wait_for(lambda: station.aircraft() >= args.aircraft * 0.95, 120, "the aircraft")
        time.sleep(3)
        with h.WebClient(station.web, deadline=60) as client:
            client.send(flights("0"))
            results["reply"] = len(client.read_reply().body)
        if "holders" in only:
            results["reader"] = reader_case(station)
            if args.pause > 0:
                results["paused"] = paused_case(station, 512 * 1024, args.pause)
            for count in args.holders:
                results[count] = holders_case(station, count, 2 * BATCH_SECONDS)
        if "resets" in only:
            # The pausing readers run meanwhile: the two never-reading clients hold nothing they need.
            resetting = {}
            thread = threading.Thread(target=lambda: resetting.update(resets_case(station, args.reset_wait)))
            thread.start()
            results["pauses"] = {pause: paused_case(station, 512 * 1024, pause, 64 * 1024) for pause in args.pauses}
            thread.join()
            results["resets"] = resetting
        if "pages" in only:
            results["pages"] = run_pages(station.web, 100, args.seconds)
        for count in args.cap_holders if "cap" in only else []:
            results["cap %d" % count] = cap_case(station, count, args.cap_seconds)
    finally:
        station.stop()
    return results


# ---------------------------------------------------------------------------

def limit_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))


class Trickler:
    """`count` connections that each send a request head one byte every `interval` seconds, and connect again once
    the server has closed them."""

    HEAD = b"GET / HTTP/1.1\r\nX-Slow: " + b"a" * 100000

    def __init__(self, port, count, interval=8.0):
        self.port, self.interval = port, interval
        self.stopping = threading.Event()
        self.reconnects = 0
        now = time.monotonic()
        self.conns = [self._connect(now + random.uniform(0, interval)) for _ in range(count)]
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _connect(self, due):
        try:
            sock = socket.create_connection(("127.0.0.1", self.port), timeout=2)
            sock.setblocking(False)
        except OSError:
            sock = None
        return [sock, 0, due]

    def _run(self):
        while not self.stopping.is_set():
            now = time.monotonic()
            for conn in self.conns:
                sock, sent, due = conn
                if now < due:
                    continue
                try:
                    if sock is None:
                        raise OSError
                    # Anything the server sent (its close) ends this one.
                    readable, _, _ = select.select([sock], [], [], 0)
                    if readable and not sock.recv(4096):
                        raise OSError
                    sock.send(self.HEAD[sent:sent + 1])
                    conn[1] = sent + 1
                    conn[2] = now + self.interval
                except OSError:
                    if sock is not None:
                        sock.close()
                    self.reconnects += 1
                    conn[:] = self._connect(now + self.interval)
                    if conn[0] is not None:
                        try:
                            conn[0].send(self.HEAD[:1])
                            conn[1] = 1
                        except OSError:
                            pass
            self.stopping.wait(0.05)

    def stop(self):
        self.stopping.set()
        self.thread.join(10)
        for sock, _, _ in self.conns:
            if sock is not None:
                sock.close()


def first_byte_after_connect(port, request, limit=5.0):
    begin = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=limit) as sock:
            sock.sendall(request)
            sock.settimeout(max(0.01, limit - (time.monotonic() - begin)))
            if sock.recv(1):
                return time.monotonic() - begin
    except OSError:
        pass
    return None


def slowheads_case(binary, which, seconds):
    folder = tempfile.mkdtemp(prefix="orvane-slowheads-bench-")
    web, globes = h.free_port(), h.free_port()
    h.BINARY = binary
    try:
        with h.Orvane("--web", str(web), "--globes", "%d:table:XY1" % globes, "--log-level", "2", *h.OPEN_FILTER,
                      cwd=folder, preexec_fn=limit_descriptors) as orvane:
            h.wait_listening(web)
            h.wait_listening(globes)
            port, request = (web, VER) if which == "web" else (globes, b"GET /table HTTP/1.1\r\nHost: b\r\n\r\n")
            trickler = Trickler(port, 950)
            time.sleep(10)
            times = []
            until = time.monotonic() + seconds
            while time.monotonic() < until:
                begin = time.monotonic()
                times.append(first_byte_after_connect(port, request))
                time.sleep(max(0.0, 0.25 - (time.monotonic() - begin)))
            reconnects = trickler.reconnects
            trickler.stop()
            orvane.stop(deadline=30)
    finally:
        shutil.rmtree(folder)
    answered = [t for t in times if t is not None]
    filled = [t if t is not None else 5.0 for t in times]
    return {"answered": len(answered), "asked": len(times), "times": filled, "reconnects": reconnects}


# ---------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "src", "orvane"))
    parser.add_argument("--compare-to", action="append", default=[])
    parser.add_argument("--aircraft", type=int, default=10000)
    parser.add_argument("--holders", default="7,50,500")
    parser.add_argument("--only", default="holders,slowheads")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--pause", type=float, default=20, help="the pausing reader's pause, s (0: none)")
    parser.add_argument("--pauses", default="20,59", help="the pauses of the readers beside the resets, s")
    parser.add_argument("--reset-wait", type=float, default=150, help="how long a never-reading client is watched, s")
    parser.add_argument("--cap-holders", default="1100,5000")
    parser.add_argument("--cap-seconds", type=float, default=90)
    args = parser.parse_args()
    args.holders = [int(n) for n in args.holders.split(",")]
    args.pauses = [float(n) for n in args.pauses.split(",")]
    args.cap_holders = [int(n) for n in args.cap_holders.split(",")]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    # This script holds up to twice the largest number of holders itself, and the program inherits the limit.
    if hard != resource.RLIM_INFINITY and hard < 2 * max(args.cap_holders) + 1000:
        sys.exit("the hard limit of open descriptors (%d) is too low for %d holders" % (hard, max(args.cap_holders)))
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    binaries = [os.path.abspath(b) for b in args.compare_to + [args.binary]]
    results = {b: {} for b in binaries}
    only = args.only.split(",")

    on_sky = [case for case in ("holders", "resets", "pages", "cap") if case in only]
    if on_sky:
        sky = beast_traffic.Sky(args.aircraft)
        batches = sky.batches(BATCHES_PER_SECOND)
        for binary in binaries:
            print("%s: running %s" % (",".join(on_sky), binary), flush=True)
            results[binary]["holders"] = holders(binary, args, only, sky, batches)
    if "slowheads" in only:
        for binary in binaries:
            for which in ("web", "globes"):
                print("slowheads (%s): running %s" % (which, binary), flush=True)
                results[binary]["slowheads " + which] = slowheads_case(binary, which, args.seconds)

    print()
    width = 30
    print("%-44s" % "" + "".join("%*s" % (width, os.path.relpath(b)[-width + 2:]) for b in binaries))

    def row(label, values):
        print("%-44s" % label + "".join("%*s" % (width, v) for v in values))

    if on_sky:
        row("flights reply, full, bytes", [str(results[b]["holders"]["reply"]) for b in binaries])
    if "resets" in only:
        for name, label in (("pipelined", "400 pipelined app.js"), ("list", "the aircraft list")):
            row("never reads %s: reset after" % label,
                ["%.1f s" % r if r is not None else "open after %.0f s" % args.reset_wait
                 for r in (results[b]["holders"]["resets"][name] for b in binaries)])
        for pause in args.pauses:
            row("64 KiB reader pausing %.0f s: bytes, end" % pause,
                ["%d, %s" % (results[b]["holders"]["pauses"][pause]["bytes"],
                             results[b]["holders"]["pauses"][pause]["ended"]) for b in binaries])
    if "pages" in only:
        row("100 pages: poll p50/p99/max ms (polls)", [spread(results[b]["holders"]["pages"]) for b in binaries])
    for count in args.cap_holders if "cap" in only else []:
        key = "cap %d" % count
        row("%d holders: ver answered" % count,
            ["%d of %d" % (len(results[b]["holders"][key]["answered"]), results[b]["holders"][key]["asked"])
             for b in binaries])
        row("%d holders: ver answered p50/p99/max ms" % count,
            [spread(results[b]["holders"][key]["answered"]) for b in binaries])
        row("%d holders: longest time, none answered" % count,
            ["%.1f s" % results[b]["holders"][key]["gap"] for b in binaries])
        row("%d holders: connections (connect or ask failed)" % count,
            ["%d (%d)" % (results[b]["holders"][key]["connects"], results[b]["holders"][key]["refused"])
             for b in binaries])
        row("%d holders: resident MiB, peak" % count,
            ["%.0f" % (results[b]["holders"][key]["rss"] / 1024.0) for b in binaries])
    if "holders" in only:
        row("alone: list, first byte p50/p99/max ms", [spread(results[b]["holders"]["reader"]["first"])
                                                              for b in binaries])
        row("alone: list, 1st to last byte p50/p99/max ms",
            [spread(results[b]["holders"]["reader"]["rest"]) for b in binaries])
        row("alone: list, MB/s 1st to last byte, p50",
            ["%.0f" % (results[b]["holders"]["reader"]["bytes"] / 1e6 /
                       max(1e-6, percentile(results[b]["holders"]["reader"]["rest"], 50))) for b in binaries])
        if args.pause > 0:
            row("reader pausing %.0f s after 512 KiB: bytes, end" % args.pause,
                ["%d, %s" % (results[b]["holders"]["paused"]["bytes"], results[b]["holders"]["paused"]["ended"])
                 for b in binaries])
        for count in args.holders:
            row("%d holders: fresh ver p50/p99/max ms (answers)" % count,
                [spread(results[b]["holders"][count]["ver"]) for b in binaries])
            row("%d holders: page poll p50/p99/max ms (polls)" % count,
                [spread(results[b]["holders"][count]["page"]) for b in binaries])
            row("%d holders: batches closed after" % count,
                [", ".join(results[b]["holders"][count]["closes"]) for b in binaries])
            row("%d holders: resident MiB before/peak/30 s after" % count,
                ["%.0f/%.0f/%.0f" % tuple(kib / 1024.0 for kib in results[b]["holders"][count]["rss"])
                 for b in binaries])
            row("%d holders: machine's TCP MiB peak/30 s after" % count,
                ["%.0f/%.0f" % results[b]["holders"][count]["tcp"][:2] for b in binaries])
            row("%d holders: orphaned sockets 30 s after" % count,
                [str(results[b]["holders"][count]["tcp"][2]) for b in binaries])
            row("%d holders: MiB kept 30 s after" % count,
                ["%+.0f" % ((results[b]["holders"][count]["rss"][2] - results[b]["holders"][count]["rss"][0]) / 1024.0)
                 for b in binaries])
    if "slowheads" in only:
        for which in ("web", "globes"):
            key = "slowheads " + which
            row("950 slow heads, %s: answered" % which,
                ["%d of %d" % (results[b][key]["answered"], results[b][key]["asked"]) for b in binaries])
            row("950 slow heads, %s: first byte p50/p99 ms" % which,
                ["%s/%s" % (ms(percentile(results[b][key]["times"], 50)), ms(percentile(results[b][key]["times"], 99)))
                 for b in binaries])
            row("950 slow heads, %s: slow ones reconnected" % which,
                [str(results[b][key]["reconnects"]) for b in binaries])


if __name__ == "__main__":
    main()
