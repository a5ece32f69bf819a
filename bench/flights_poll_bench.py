#!/usr/bin/env python3
"""The map's aircraft list under load, end to end against the real binary (not run by ctest): a sky of many aircraft
(7 frames a second each) fed to a Beast input, the web port polled for "flights", and the relay timed meanwhile.

For each binary, in one run, it prints:

  full       "flights" replies in full (client epoch 0) per second, over 10 keep-alive connections that ask again as
             soon as a reply has come, and the relay's latency meanwhile;
  pages      100 pages that poll "flights" once a second, each with the epoch of its own last reply: the answer
             time (request sent -> whole reply read) p50/p99/max, the polls made, and the relay's latency meanwhile;
  relay      the relay's latency (a marked frame sent to the input -> the same frame read on a Beast output)
             p50/p99/max while 10 such pages poll, and with no poller at all.

    bench/flights_poll_bench.py [--binary build/src/orvane] [--compare-to OLDER_BINARY ...] [--aircraft 10000]
                                [--seconds 15]

Replies are asked without gzip, as a tool would; the pollers run in processes of their own, so that the bench's
reading keeps up with the program. On a shared machine only figures taken in the same run compare.
"""

import argparse
import multiprocessing
import os
import socket
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import orvane_harness as h  # noqa: E402
import beast_traffic  # noqa: E402
from station_bench import EPOCH, page_request, percentile, read_reply  # noqa: E402

BATCHES_PER_SECOND = 100


def full_worker(port, until, queue):
    """Asks for the whole list again and again; reports (replies, bytes)."""
    sock = socket.create_connection(("127.0.0.1", port))
    scratch = bytearray(1 << 20)
    replies, size = 0, 0
    request = page_request(port, None, 0, False)
    while time.time() < until:
        sock.sendall(request)
        _, _, body_size = read_reply(sock, scratch)
        replies += 1
        size += body_size
    sock.close()
    queue.put((replies, size))


def pages_worker(port, pages, start, until, queue):
    """`pages` pages that poll once a second from their own moment on, each with its last epoch; reports the
    answer times in seconds."""
    times = []
    lock = threading.Lock()

    def page(offset):
        sock = socket.create_connection(("127.0.0.1", port))
        scratch = bytearray(1 << 20)
        epoch = 0
        due = start + offset
        while True:
            now = time.time()
            if now < due:
                time.sleep(due - now)
            if time.time() >= until:
                break
            sent = time.time()
            sock.sendall(page_request(port, None, epoch, False))
            first, _, _ = read_reply(sock, scratch)
            taken = time.time() - sent
            match = EPOCH.search(first)
            if match:
                epoch = int(match.group(1))
            with lock:
                times.append(taken)
            due += 1.0
            if due < time.time():
                due = time.time()
        sock.close()

    threads = [threading.Thread(target=page, args=(offset,), daemon=True) for offset in pages]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    queue.put(times)


class Station:
    """One running program fed by the sky, with a Beast consumer that times the marked frames."""

    def __init__(self, binary, sky, batches):
        self.folder = tempfile.mkdtemp(prefix="orvane-flights-bench-")
        self.web, self.feed_port, self.out_port = h.free_port(), h.free_port(), h.free_port()
        h.BINARY = binary
        self.orvane = h.Orvane("--web", str(self.web), "--inServer", str(self.feed_port),
                               "--outServer", "beast:%d" % self.out_port, "--location", "51.0:0.0",
                               "--log-level", "2", *h.OPEN_FILTER, cwd=self.folder)
        h.wait_listening(self.web)
        h.wait_listening(self.out_port)
        h.wait_listening(self.feed_port)
        self.consumer = socket.create_connection(("127.0.0.1", self.out_port))
        self.feeder = socket.create_connection(("127.0.0.1", self.feed_port))
        self.feeder.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sky = sky
        self.batches = batches
        self.sent = {}  # mark -> monotonic time sent
        self.latencies = []  # (monotonic time received, seconds)
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.lost_frames = 0
        self.threads = [threading.Thread(target=self._feed, daemon=True),
                        threading.Thread(target=self._read, daemon=True)]
        for t in self.threads:
            t.start()

    def _feed(self):
        sequence = 0
        step = 1.0 / BATCHES_PER_SECOND
        due = time.monotonic()
        while not self.stopping.is_set():
            for second in self.batches:
                for batch in second:
                    if self.stopping.is_set():
                        return
                    now = time.monotonic()
                    if now < due:
                        time.sleep(due - now)
                    due += step
                    sequence += 1
                    marked = self.sky.marked(sequence)
                    with self.lock:
                        self.sent[sequence] = time.monotonic()
                    try:
                        self.feeder.sendall(batch + marked)
                    except OSError:
                        return

    def _read(self):
        data = b""
        start = 0
        while not self.stopping.is_set():
            try:
                chunk = self.consumer.recv(1 << 18)
            except OSError:
                return
            if not chunk:
                return
            now = time.monotonic()
            data = data[start:] + chunk
            marks, start = beast_traffic.find_marks(data)
            with self.lock:
                for mark in marks:
                    sent = self.sent.pop(mark, None)
                    if sent is not None:
                        self.latencies.append((now, now - sent))

    def relay_between(self, begin, end):
        with self.lock:
            return [lat for at, lat in self.latencies if begin <= at <= end]

    def aircraft(self):
        try:
            counters = h.stats_of(self.web, "counters")["counters"]
        except Exception:  # noqa: BLE001 - the web thread may be too busy to answer yet
            return 0
        return sum(int(counters.get(k, 0)) for k in ("FLIGHTS_MODES", "FLIGHTS_ADSB", "FLIGHTS_MLAT"))

    def stop(self):
        self.stopping.set()
        self.feeder.close()
        self.consumer.close()
        self.orvane.stop(deadline=60)


def run_full(port, seconds):
    queue = multiprocessing.Queue()
    until = time.time() + seconds
    workers = [multiprocessing.Process(target=full_worker, args=(port, until, queue)) for _ in range(10)]
    begin = time.monotonic()
    for w in workers:
        w.start()
    results = [queue.get(timeout=seconds + 120) for _ in workers]
    for w in workers:
        w.join()
    elapsed = time.monotonic() - begin
    replies = sum(r for r, _ in results)
    size = sum(s for _, s in results)
    return replies / elapsed, size / max(replies, 1)


def run_pages(port, pages, seconds, processes=10):
    queue = multiprocessing.Queue()
    start = time.time() + 1.0
    until = start + seconds
    offsets = [(i * 0.61803) % 1.0 for i in range(pages)]  # their own moments in the second
    groups = [offsets[k::processes] for k in range(processes) if offsets[k::processes]]
    workers = [multiprocessing.Process(target=pages_worker, args=(port, g, start, until, queue)) for g in groups]
    for w in workers:
        w.start()
    times = []
    for _ in workers:
        times += queue.get(timeout=seconds + 600)
    for w in workers:
        w.join()
    return times


def fmt_ms(seconds):
    return "%8.1f" % (seconds * 1000.0)


def measure(binary, sky, batches, args):
    station = Station(binary, sky, batches)
    result = {}
    try:
        h.wait_for(lambda: station.aircraft() >= args.aircraft * 0.95, 120, "the aircraft")
        time.sleep(3)
        begin = time.monotonic()
        time.sleep(args.seconds / 2)
        result["relay idle"] = station.relay_between(begin, time.monotonic())

        begin = time.monotonic()
        result["full"] = run_full(station.web, args.seconds)
        result["relay full"] = station.relay_between(begin, time.monotonic())

        begin = time.monotonic()
        result["pages"] = run_pages(station.web, 100, args.seconds)
        result["relay pages"] = station.relay_between(begin, time.monotonic())

        time.sleep(2)
        begin = time.monotonic()
        result["pages10"] = run_pages(station.web, 10, args.seconds)
        result["relay pages10"] = station.relay_between(begin, time.monotonic())
        with station.lock:
            result["marks unseen"] = len([s for s, at in station.sent.items() if at < time.monotonic() - 5])
    finally:
        station.stop()
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "src", "orvane"))
    parser.add_argument("--compare-to", action="append", default=[])
    parser.add_argument("--aircraft", type=int, default=10000)
    parser.add_argument("--seconds", type=float, default=15)
    args = parser.parse_args()

    made = time.monotonic()
    sky = beast_traffic.Sky(args.aircraft)
    batches = sky.batches(BATCHES_PER_SECOND)
    print("sky: %d aircraft, %d frames a second, made in %.1f s" % (
        args.aircraft, len(sky.seconds[0]), time.monotonic() - made), flush=True)

    binaries = args.compare_to + [args.binary]
    results = {}
    for binary in binaries:
        print("running %s" % binary, flush=True)
        results[binary] = measure(binary, sky, batches, args)

    print()
    print("%-34s" % "" + "".join("%28s" % os.path.relpath(b)[-28:] for b in binaries))

    def row(label, values):
        print("%-34s" % label + "".join("%28s" % v for v in values))

    row("full replies/s (10 connections)", ["%.1f" % results[b]["full"][0] for b in binaries])
    row("full reply size, MB", ["%.2f" % (results[b]["full"][1] / 1e6) for b in binaries])
    for key, label in (("pages", "100 pages"), ("pages10", "10 pages")):
        row("%s: polls answered" % label, [str(len(results[b][key])) for b in binaries])
        row("%s: answer p50/p99/max ms" % label, ["%s/%s/%s" % (
            fmt_ms(percentile(results[b][key], 50)).strip(), fmt_ms(percentile(results[b][key], 99)).strip(),
            fmt_ms(max(results[b][key], default=float("nan"))).strip()) for b in binaries])
    for key, label in (("relay idle", "relay, no poller"), ("relay full", "relay, 10 full pollers"),
                       ("relay pages", "relay, 100 pages"), ("relay pages10", "relay, 10 pages")):
        row("%s p50/p99/max ms" % label, ["%s/%s/%s" % (
            fmt_ms(percentile(results[b][key], 50)).strip(), fmt_ms(percentile(results[b][key], 99)).strip(),
            fmt_ms(max(results[b][key], default=float("nan"))).strip()) for b in binaries])
        row("%s marks" % label, [str(len(results[b][key])) for b in binaries])
    row("marked frames never seen", [str(results[b]["marks unseen"]) for b in binaries])


if __name__ == "__main__":
    main()
