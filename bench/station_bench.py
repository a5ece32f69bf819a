#!/usr/bin/env python3
"""The whole station under a synthetic sky, side by side: each build runs with the web side, the receiver's
location, the Zovar-E table and the recording on (`--web --location --globes --db`), is fed the same Beast stream
of N aircraft (bench/beast_feed.py, 7.2 frames per aircraft per second) over loopback, and has its Beast
output read by a consumer that counts every frame. The builds run by turns, case by case, in one run; the table
gives the figures and the ratio after/before.

    bench/station_bench.py [--binary build/src/orvane] [--compare-to OLDER] [--peer 'COMMAND TEMPLATE']
                           [--aircraft 100,1000,10000,30000] [--cases cpu,latency,flights,pages,stalls,recording]
                           [--pages-cells 1000x100,10000x10,10000x100,30000x10,30000x100] [--quick]

Cases:
  cpu        per N of --aircraft: CPU time per frame (the process's user + system time from /proc, every thread)
             at the real rate (N x 7.2 frames/s, after a warm-up in which every aircraft became known) and at
             saturation (the feeder keeps a window of frames ahead of the consumer, so that frames/s counts only
             frames delivered); resident memory per aircraft (growth over the idle process / N)
  latency    10,000 aircraft fed at the real rate from the first second: the time from a slice's due time to the
             consumer's having its last frame, p50/p99/max, through start-up, across local midnight (the child's
             TZ is a POSIX zone whose offset puts midnight a few seconds into the run) and while 10 pages poll
             getStats "flights" as pages do; frames lost (sent and never delivered)
  flights    10,000 aircraft at the real rate: full "flights" replies per second over 10 connections, then
             100 pages: answer time p50/p99
  pages      per AIRCRAFTxPAGES of --pages-cells, the aircraft at the real rate: once the relay keeps up with
             the feed, the pages poll for 10 s: polls due (pages x seconds), polls answered, answer time
             p50/p99, polls timed out at 30 s (the page reconnects and goes on). At 10,000 aircraft with 10
             pages also the process's CPU time per frame relayed and % of a core, over 10 s without pages and
             then over the polling: what the pages cost
  stalls     1,000 aircraft at the real rate, 40 s measured after 10 s of warm-up: the slices whose latency
             (as in the latency case) is over 25 ms although the feeder began their write within 3 ms of their
             due time; the slices the feeder itself sent late; latency p50/p99/max
  recording  a burst of 30,000 new aircraft: Aircraft and Flights rows once the recording settles; SIGTERM:
             seconds to exit, flights left without an end time; then a second run on the same file

A page behaves as the real page does: it POSTs {"req":"getStats","data":{"statsType":"flights","id":EPOCH}} to
/json on a 1 s clock of its own, skipping the ticks that come while its poll is unanswered; EPOCH is the "epoch" of
its own last reply (0 at first); it accepts gzip, and reads the epoch from the first compressed
bytes of the body, the rest dropped unread into scratch space.

A slice is 10 ms of feed time; the feeder sends it at its due time (the real rate) in one write. Latencies are
measured from that due time, so a program that lets its input back up is charged for the wait.

The peer (--peer): a program that someone runs side by side on their own machine; it is started once per case
from the template, split like a shell line (no shell; the template must start the program itself, whose CPU time
and memory are read from /proc of that process), with these fields filled in:
  {beast_in_port}   a TCP port on which the peer must listen for the Beast input
  {beast_out_port}  a TCP port on which the peer must serve its Beast output (every frame, unreduced)
  {http_port}       a TCP port for its web side, when it has one
  {lat} {lon}       the receiver's location
  {workdir}         an empty folder for its files, also its working directory
The runner waits until both Beast ports listen. It measures the cpu and latency cases (without the "flights"
polling unless --peer-poll-path names a path that the runner GETs on {http_port} in its place) and the flights
case only with --peer-poll-path; never the recording. Frames are matched by count, so the peer's output must
carry every input frame once, in order.
"""

import argparse
import bisect
import contextlib
import itertools
import math
import multiprocessing
import os
import re
import shlex
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import beast_feed as bf  # noqa: E402
import orvane_harness as h  # noqa: E402
from web_load_bench import post_json  # noqa: E402

LOCATION = bf.DEFAULT_LOCATION
PIECES = 100  # slices per feed second
WINDOW_FRAMES = 40_000  # saturation: frames ahead of the consumer
FLIGHTS_REQUEST = '{"req":"getStats","data":{"statsType":"flights","id":%d}}'


# ---------------------------------------------------------------------------
# The program under test

class Station:
    """One running build (or the peer) with a Beast input, a Beast output, the web side and the recording."""

    def __init__(self, name, binary=None, peer=None, db=None, tz=None):
        self.name = name
        self.folder = tempfile.mkdtemp(prefix="orvane-station-")
        self.in_port, self.out_port, self.web_port, self.globes_port = (h.free_port() for _ in range(4))
        env = dict(os.environ)
        if tz:
            env["TZ"] = tz
        self.orvane = None
        if peer:
            args = shlex.split(peer.format(beast_in_port=self.in_port, beast_out_port=self.out_port,
                                           http_port=self.web_port, lat=LOCATION[0], lon=LOCATION[1],
                                           workdir=self.folder))
            self.proc = subprocess.Popen(args, cwd=self.folder, env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            h.wait_listening(self.in_port, 30)
            h.wait_listening(self.out_port, 30)
        else:
            h.BINARY = binary
            args = ["--web", str(self.web_port), "--location", "%s:%s" % LOCATION,
                    "--globes", "%d:table:XY1" % self.globes_port, "--inServer", str(self.in_port),
                    "--outServer", "beast:%d" % self.out_port, *h.OPEN_FILTER]
            if db:
                args += ["--db", db]
            self.orvane = h.Orvane(*args, cwd=self.folder, env=env)
            self.proc = self.orvane.proc
            self.orvane.wait_line("inServer(%d) started" % self.in_port, 30)
            if db:
                self.orvane.wait_line("Open DB session", 30)
            h.wait_listening(self.web_port, 30)
        self.pid = self.proc.pid

    def connect(self, progress):
        """The consumer, then the feeder; both sessions running when this returns."""
        consumer = FrameConsumer(self.out_port, progress)
        feeder = socket.create_connection(("127.0.0.1", self.in_port))
        feeder.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        # A slice leaves when it is written: with Nagle's wait a slice could sit in this process until the
        # build acknowledges the one before, a delay of the runner's that would be charged to the build.
        feeder.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.orvane:
            self.orvane.wait_line("outServer(beast:%d) 127.0.0.1:%d connected" % (self.out_port, consumer.local_port))
            self.orvane.wait_line("inServer(%d) 127.0.0.1:%d connected" % (self.in_port, feeder.getsockname()[1]))
        else:
            # A peer logs nothing that the runner reads: give its sessions a moment to start.
            time.sleep(1.0)
        return consumer, feeder

    def cpu(self):
        return h.cpu_seconds(self.pid)

    def rss_kib(self):
        return h.rss_kib(self.pid)

    def stop(self, deadline=120):
        """SIGTERM; the seconds until the process has ended (None when it had to be killed)."""
        begin = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(deadline)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        return time.monotonic() - begin

    def close(self):
        if self.proc.poll() is None:
            self.stop(30)
        if self.orvane:
            self.orvane.__exit__(None, None, None)
        shutil.rmtree(self.folder, ignore_errors=True)


class FrameConsumer:
    """Reads the Beast output as fast as it comes; keeps (time, frames so far) after every read."""

    def __init__(self, port, progress):
        self.progress = progress
        self.peer = h.Consumer(port, receive_buffer=4 << 20, read=False)
        self.sock = self.peer.sock
        self.local_port = self.peer.local_port
        self.counter = bf.BeastFrameCounter()
        self.frames = 0
        self.times, self.counts = [], []
        self.closed = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        buffer = bytearray(1 << 20)
        view = memoryview(buffer)
        while True:
            try:
                n = self.sock.recv_into(view)
            except OSError:
                n = 0
            if n == 0:
                with self.progress:
                    self.closed = True
                    self.progress.notify_all()
                return
            frames = self.counter.add(view[:n])
            now = time.monotonic()
            with self.progress:
                self.frames = frames
                self.times.append(now)
                self.counts.append(frames)
                self.progress.notify_all()

    def when_reached(self, frames):
        """The time of the read that brought the count to `frames`, or None."""
        at = bisect.bisect_left(self.counts, frames)
        return self.times[at] if at < len(self.times) else None

    def wait_frames(self, frames, deadline):
        with self.progress:
            self.progress.wait_for(lambda: self.frames >= frames or self.closed, deadline)
            return self.frames

    def close(self):
        self.peer.close()


def feed_paced(feeder, slices, start, stop_at=None, stopped=None, began=None, repeat=False):
    """Sends each slice at its due time (start + its feed time), in order. Returns the due time of every slice
    sent and the cumulative frames after each; stops at monotonic time `stop_at`, or once the event `stopped`
    is set, when given. `began`, a list, gets the time at which each slice's write began. With `repeat` the
    slices come round again until stopped (a few seconds' jump back in the aircraft's flight changes nothing
    that is measured)."""
    due_times, ends, total = [], [], 0
    first = slices[0][2]
    length = len(slices) / PIECES
    for round_ in itertools.count():
        for data, frames, at in slices:
            due = start + round_ * length + (at - first)
            if (stop_at is not None and due >= stop_at) or (stopped is not None and stopped.is_set()):
                return due_times, ends
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            if began is not None:
                began.append(time.monotonic())
            feeder.sendall(data)
            total += frames
            due_times.append(due)
            ends.append(total)
        if not repeat:
            return due_times, ends


def wait_kept_up(consumer, slices, start, limit):
    """Seconds from `start` (the paced feed's start) until the consumer is less than a second behind the feed,
    after its first second; None when that did not come within `limit` seconds."""
    frames_due = list(itertools.accumulate(f for _, f, _ in slices))
    while time.monotonic() - start < limit:
        due_index = int((time.monotonic() - start - 1.0) * PIECES)
        rounds, index = divmod(due_index, len(frames_due))
        if due_index >= PIECES and consumer.frames >= rounds * frames_due[-1] + frames_due[index]:
            return time.monotonic() - start
        time.sleep(0.2)
    return None


def feed_saturated(feeder, consumer, slices, budget, already):
    """Sends slices as fast as the consumer keeps within WINDOW_FRAMES, for `budget` seconds; returns the frames
    sent (counted on from `already`)."""
    sent = already
    end = time.monotonic() + budget
    # The slices come round again until the budget is spent: a few aircraft would otherwise end too soon to
    # measure, and a few seconds' jump back in their flight changes nothing that is measured.
    for data, frames, _ in itertools.cycle(slices):
        if time.monotonic() >= end:
            break
        with consumer.progress:
            consumer.progress.wait_for(lambda: sent - consumer.frames < WINDOW_FRAMES or consumer.closed, 30)
        if consumer.closed:
            break
        feeder.sendall(data)
        sent += frames
    return sent


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(math.ceil(p / 100.0 * len(ordered))) - 1)]


# ---------------------------------------------------------------------------
# Web clients, on processes of their own so that the measuring process keeps its time for the consumer.

def more(sock, buffer):
    data = sock.recv(65536)
    if not data:
        raise ConnectionError("closed")
    return buffer + data


def read_reply(sock, scratch):
    """Reads one HTTP reply with a chunked or sized body; answers the body's first bytes (for the epoch; the
    compressed bytes of a gzip body), whether it is gzip, and the body's size."""
    buffer = b""
    while b"\r\n\r\n" not in buffer:
        buffer = more(sock, buffer)
    head, _, rest = buffer.partition(b"\r\n\r\n")
    lower = head.lower()
    gzipped = b"content-encoding: gzip" in lower
    # Enough compressed bytes to hold the reply's first few hundred bytes of text.
    keep = 1024 if gzipped else 256
    first = b""
    total = 0
    if b"transfer-encoding: chunked" in lower:
        while True:
            while b"\r\n" not in rest:
                rest = more(sock, rest)
            size_line, _, rest = rest.partition(b"\r\n")
            size = int(size_line.split(b";")[0], 16)
            total += size
            need = size + 2
            while len(first) < keep and len(rest) < min(need, keep - len(first)):
                rest = more(sock, rest)
            if len(first) < keep:
                first += rest[:min(size, keep - len(first))]
            if len(rest) >= need:
                rest = rest[need:]
                if size == 0:
                    return first, gzipped, total
                continue
            # The rest of a large chunk is read into scratch space and dropped.
            need -= len(rest)
            rest = b""
            view = memoryview(scratch)
            while need > 0:
                n = sock.recv_into(view, min(need, len(scratch)))
                if n == 0:
                    raise ConnectionError("closed")
                need -= n
    match = re.search(rb"content-length: *(\d+)", lower)
    size = int(match.group(1)) if match else 0
    while len(rest) < size:
        rest = more(sock, rest)
    return rest[:keep], gzipped, size


def page_request(port, poll_path, epoch, gzip):
    """The request of a poll. The real page POSTs the JSON through jQuery, and its browser accepts gzip."""
    if poll_path:
        return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n" % (
            poll_path, port, "Accept-Encoding: gzip, deflate\r\n" if gzip else "")).encode()
    if not gzip:
        return post_json(FLIGHTS_REQUEST % epoch)
    body = FLIGHTS_REQUEST % epoch
    return ("POST /json HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept: application/json, text/javascript, */*; q=0.01\r\n"
            "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\nX-Requested-With: XMLHttpRequest\r\n"
            "Accept-Encoding: gzip, deflate\r\nContent-Length: %d\r\n\r\n%s" % (port, len(body), body)).encode()


EPOCH = re.compile(rb'"epoch":"?(\d+)')
POLL_TIMEOUT = 30.0  # a page gives a poll up after this long, reconnects and goes on


def epoch_of(first, gzipped):
    """The reply's epoch, read from its first bytes; None when they do not hold it."""
    if gzipped:
        try:
            first = zlib.decompressobj(wbits=31).decompress(first, 4096)
        except zlib.error:
            return None
    match = EPOCH.search(first)
    return int(match.group(1)) if match else None


def page_thread(port, poll_path, interval, until, own_epoch, gzip, results):
    """One page: asks at `interval` (0: back to back) until wall time `until`; appends (sent, answer time, outcome),
    outcome "ok", "timeout" or "failed". Like the real page it asks on a clock of its own and skips the ticks
    that come while a poll is still unanswered; with `own_epoch` each poll asks from its last reply's epoch."""
    scratch = bytearray(1 << 20)
    epoch = 0
    sock = None
    began = time.time()
    next_at = began
    while time.time() < until:
        if interval:
            wait = next_at - time.time()
            if wait > 0:
                time.sleep(wait)
            if next_at >= until:
                break
            next_at = began + interval * (math.floor((time.time() - began) / interval) + 1)
        sent = time.time()
        try:
            if sock is None:
                sock = socket.create_connection(("127.0.0.1", port), timeout=POLL_TIMEOUT)
            sock.sendall(page_request(port, poll_path, epoch if own_epoch else 0, gzip))
            first, gzipped, _ = read_reply(sock, scratch)
            results.append((sent, time.time() - sent, "ok"))
            if own_epoch:
                epoch = epoch_of(first, gzipped) or epoch
        except OSError as error:
            timeout = isinstance(error, socket.timeout)
            results.append((sent, time.time() - sent, "timeout" if timeout else "failed"))
            if not timeout:
                print("  page: %s" % error, file=sys.stderr)
            if sock is not None:
                sock.close()
            sock = None
            if not interval:
                break
    if sock is not None:
        sock.close()


def pages_process(port, poll_path, pages, interval, start, until, own_epoch, gzip, queue):
    results = []
    threads = []
    for k in range(pages):
        wait = start + (interval or 0) * k / max(1, pages) - time.time()
        if wait > 0:
            time.sleep(wait)
        thread = threading.Thread(target=page_thread,
                                  args=(port, poll_path, interval, until, own_epoch, gzip, results))
        thread.start()
        threads.append(thread)
    for thread in threads:
        thread.join()
    queue.put(results)


class Pages:
    """`pages` pages polling between wall times `start` and `until`, spread over `processes` processes."""

    def __init__(self, port, poll_path, pages, interval, start, until, own_epoch=True, gzip=True, processes=1):
        context = multiprocessing.get_context("spawn")
        self.queue = context.Queue()
        self.procs = []
        for p in range(processes):
            share = pages // processes + (1 if p < pages % processes else 0)
            proc = context.Process(target=pages_process, daemon=True,
                                   args=(port, poll_path, share, interval, start, until, own_epoch, gzip,
                                         self.queue))
            proc.start()
            self.procs.append(proc)

    def results(self, deadline):
        out = []
        for _ in self.procs:
            out += self.queue.get(timeout=deadline)
        for proc in self.procs:
            proc.join(5)
        return out


# ---------------------------------------------------------------------------
# The cases. Each answers {row label: value}.

class Feeds:
    """The feeds, made once and shared by every build."""

    def __init__(self, jobs):
        self.jobs = jobs
        self.made = {}

    def get(self, aircraft, seconds):
        key = (aircraft, seconds)
        if key not in self.made:
            begin = time.monotonic()
            self.made[key] = bf.generate(aircraft, seconds, LOCATION, PIECES, self.jobs)
            print("  (feed of %d aircraft, %d s: %d frames, made in %.1f s)" % (
                aircraft, seconds, sum(f for _, f, _ in self.made[key]), time.monotonic() - begin), flush=True)
        return self.made[key]


def fresh_db(folder):
    path = os.path.join(folder, "basestation.sqb")
    h.make_db(path)
    return path


@contextlib.contextmanager
def recording_file(target):
    """A fresh BaseStation file for a build (None for the peer), removed afterwards."""
    if not target.records:
        yield None
        return
    folder = tempfile.mkdtemp(prefix="orvane-station-db-")
    try:
        yield fresh_db(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@contextlib.contextmanager
def running(target, db=None, tz=None):
    """A started station with its consumer and feeder connected; all of it closed on the way out."""
    station = target.start(db=db, tz=tz)
    try:
        consumer, feeder = station.connect(threading.Condition())
        try:
            yield station, consumer, feeder
        finally:
            feeder.close()
            consumer.close()
    finally:
        station.close()


def labelled(out, aircraft):
    return {"%s @ %d aircraft" % (k, aircraft): v for k, v in out.items()}


def cpu_case(target, feeds, aircraft, timing):
    warm, real, saturation_feed, budget = timing
    slices = feeds.get(aircraft, warm + real + saturation_feed)
    per_second = PIECES
    warm_slices = slices[:warm * per_second]
    real_slices = slices[warm * per_second:(warm + real) * per_second]
    saturation_slices = slices[(warm + real) * per_second:]
    out = {}
    with recording_file(target) as db, running(target, db) as (station, consumer, feeder):
        idle = station.rss_kib()
        # Start-up: every aircraft is new; how long the build takes to have delivered the warm-up's frames.
        begin = time.monotonic()
        feed_paced(feeder, warm_slices, begin)
        sent = sum(f for _, f, _ in warm_slices)
        out["start-up: s behind the feed after its first %d s" % warm] = behind(consumer, sent, begin + warm, 60)
        # Real rate: CPU per frame delivered from here until the consumer has every frame sent so far (or 10 s
        # after the window, for a build that falls behind); frames of a start-up backlog count as delivered here.
        cpu0, delivered0, begin = station.cpu(), consumer.frames, time.monotonic()
        _, ends = feed_paced(feeder, real_slices, begin, stop_at=begin + real + 5)
        sent += ends[-1] if ends else 0
        out["real rate: s behind the feed at the end"] = behind(consumer, sent, begin + real, 10)
        cpu1, delivered = station.cpu(), consumer.frames - delivered0
        out["real rate: CPU us/frame"] = (cpu1 - cpu0) / max(1, delivered) * 1e6
        out["real rate: CPU % of a core"] = (cpu1 - cpu0) / (time.monotonic() - begin) * 100
        out["RSS KiB per aircraft"] = (station.rss_kib() - idle) / aircraft
        # Saturation: as fast as every frame still reaches the consumer.
        consumer.wait_frames(sent, 60)
        cpu0, delivered0, begin = station.cpu(), consumer.frames, time.monotonic()
        sent = feed_saturated(feeder, consumer, saturation_slices, budget, sent)
        got = consumer.wait_frames(sent, 60)
        elapsed = time.monotonic() - begin
        cpu1 = station.cpu()
        out["saturation: k frames/s"] = (got - delivered0) / elapsed / 1e3
        out["saturation: CPU us/frame"] = (cpu1 - cpu0) / max(1, got - delivered0) * 1e6
        out["saturation: x the real rate"] = (got - delivered0) / elapsed / (aircraft * bf.FRAMES_PER_SECOND)
        # Well below 100 %: the feeder or the consumer of this script set the pace, not the build.
        out["saturation: CPU % of a core"] = (cpu1 - cpu0) / elapsed * 100
        if got < sent:
            out["saturation: frames lost"] = sent - got
    return labelled(out, aircraft)


def behind(consumer, sent, due, limit):
    """Seconds from `due` (the last frame's due time) until the consumer has `sent` frames; a text past `limit`."""
    if consumer.wait_frames(sent, max(0.0, due + limit - time.monotonic())) < sent:
        return "> %d" % limit
    return max(0.0, time.monotonic() - due)


def midnight_zone(seconds_ahead):
    """A POSIX zone in which local midnight falls `seconds_ahead` seconds from now."""
    utc = (int(time.time()) + seconds_ahead) % 86400
    offset = (86400 - utc) % 86400
    return "XXX-%02d:%02d:%02d" % (offset // 3600, offset // 60 % 60, offset % 60)


def latency_case(target, feeds, aircraft, timing):
    seconds, steady, midnight_at, poll_from, pages = timing
    slices = feeds.get(aircraft, seconds)
    out = {}
    # The zone is fixed before the start; the feed begins about a second later.
    with recording_file(target) as db, \
            running(target, db, midnight_zone(midnight_at + 1)) as (station, consumer, feeder):
        start = time.monotonic()
        wall_start = time.time()
        midnight = None
        poller = None
        if pages and (target.polls or target.poll_path):
            poller = Pages(station.web_port, target.poll_path, pages, 1.0, wall_start + poll_from,
                           wall_start + seconds, own_epoch=True)
        due_times, ends = feed_paced(feeder, slices, start)
        sent = ends[-1]
        got = consumer.wait_frames(sent, 60)
        # The child's zone is not this process's: midnight comes from its offset.
        zone = station.zone_offset
        if zone is not None:
            midnight = (86400 - (int(wall_start) + zone) % 86400) % 86400 - (wall_start - int(wall_start))
        latencies = []
        for due, end in zip(due_times, ends):
            reached = consumer.when_reached(end)
            latencies.append((due - start, (reached - due) if reached is not None else float("inf")))
        phases = [("start-up (0-10 s)", 0, min(10, seconds)), ("steady (%d-%d s)" % steady, *steady)]
        if midnight is not None:
            phases.append(("midnight (-3 s .. +7 s)", midnight - 3, midnight + 7))
            out["midnight at s into the feed"] = midnight
        if poller:
            phases.append(("%d pages polling (%d-%d s)" % (pages, poll_from, seconds), poll_from, seconds))
        phases.append(("whole run", 0, seconds))
        for label, begin, end in phases:
            values = [v * 1e3 for at, v in latencies if begin <= at < end]
            for name, p in (("p50", 50), ("p99", 99), ("max", 100)):
                out["latency ms %s, %s" % (name, label)] = percentile(values, p)
        out["frames not delivered 60 s after the feed"] = sent - got
        if poller:
            outcomes = [outcome for _, _, outcome in poller.results(120)]
            out["polls answered / failed"] = "%d / %d" % (outcomes.count("ok"), len(outcomes) - outcomes.count("ok"))
    return labelled(out, aircraft)


def flights_case(target, feeds, aircraft, timing):
    seconds, warm_limit, full_seconds, page_seconds, pages, connections = timing
    slices = feeds.get(aircraft, seconds)
    out = {}
    with recording_file(target) as db, running(target, db) as (station, consumer, feeder):
        start = time.monotonic()
        stopped = threading.Event()
        feeding = threading.Thread(target=feed_paced, args=(feeder, slices, start, None, stopped), daemon=True)
        feeding.start()
        # The replies are asked once the start-up is over: the consumer less than a second behind the feed.
        caught_up = wait_kept_up(consumer, slices, start, warm_limit)
        out["flights: s until the relay kept up"] = caught_up if caught_up is not None else "> %d" % warm_limit
        with h.WebClient(station.web_port, deadline=60) as client:
            if target.poll_path:
                reply = client.request("GET", target.poll_path)
            else:
                reply = client.request("POST", "/json", body=(FLIGHTS_REQUEST % 0).encode())
        out["flights: full reply KB"] = len(reply.body) / 1e3
        # Back to back over `connections` connections, each on a process of its own.
        full_from = time.time() + 1.0
        full = Pages(station.web_port, target.poll_path, connections, 0, full_from, full_from + full_seconds,
                     own_epoch=False, gzip=False, processes=connections)
        replies = full.results(full_seconds + 120)
        done = [r for r in replies if r[2] == "ok"]
        out["flights: full replies/s over %d connections" % connections] = len(done) / full_seconds
        pages_from = full_from + full_seconds + 0.5
        paging = Pages(station.web_port, target.poll_path, pages, 1.0, pages_from, pages_from + page_seconds,
                       own_epoch=True, processes=4)
        answers = paging.results(page_seconds + 120)
        times = [t * 1e3 for _, t, outcome in answers if outcome == "ok"]
        out["flights: %d pages at 1 Hz, answer ms p50" % pages] = percentile(times, 50)
        out["flights: %d pages at 1 Hz, answer ms p99" % pages] = percentile(times, 99)
        failed = sum(1 for _, _, outcome in answers if outcome != "ok")
        if failed:
            out["flights: %d pages, failed polls" % pages] = failed
        stopped.set()
        feeding.join(60)
    return labelled(out, aircraft)


def pages_case(target, feeds, cell, timing):
    aircraft, pages = cell
    feed_seconds, warm_limit, poll_seconds, cpu_cost = timing
    slices = feeds.get(aircraft, feed_seconds)
    prefix = "pages, %d at %s aircraft: " % (pages, "{:,}".format(aircraft))
    out = {}
    with recording_file(target) as db, running(target, db) as (station, consumer, feeder):
        start = time.monotonic()
        stopped = threading.Event()
        feeding = threading.Thread(target=feed_paced, args=(feeder, slices, start),
                                   kwargs={"stopped": stopped, "repeat": True}, daemon=True)
        feeding.start()
        caught_up = wait_kept_up(consumer, slices, start, warm_limit)
        out["s until the relay kept up"] = caught_up if caught_up is not None else "> %d" % warm_limit

        def cost(label, seconds):
            cpu0, frames0, begin = station.cpu(), consumer.frames, time.monotonic()
            time.sleep(seconds)
            cpu1, frames1, elapsed = station.cpu(), consumer.frames, time.monotonic() - begin
            out["CPU us per frame relayed, %s" % label] = (cpu1 - cpu0) / max(1, frames1 - frames0) * 1e6
            out["CPU %% of a core, %s" % label] = (cpu1 - cpu0) / elapsed * 100

        # The same span without and with the pages; the pages' first second, in which they open one after
        # another, is left out.
        if cpu_cost:
            cost("no pages", poll_seconds - 1.0)
        poll_from = time.time() + 0.5
        paging = Pages(station.web_port, target.poll_path, pages, 1.0, poll_from, poll_from + poll_seconds,
                       own_epoch=True, processes=min(4, pages))
        if cpu_cost:
            time.sleep(max(0.0, poll_from + 1.0 - time.time()))
            cost("with the pages polling", poll_seconds - 1.0)
        answers = paging.results(poll_seconds + POLL_TIMEOUT + 60)
        stopped.set()
        feeding.join(60)
    outcomes = [outcome for _, _, outcome in answers]
    times = [took * 1e3 for _, took, outcome in answers if outcome == "ok"]
    out["polls answered of %d due" % (pages * poll_seconds)] = outcomes.count("ok")
    out["answer ms p50"] = percentile(times, 50)
    out["answer ms p99"] = percentile(times, 99)
    out["polls timed out at %d s" % POLL_TIMEOUT] = outcomes.count("timeout")
    if outcomes.count("failed"):
        out["polls failed"] = outcomes.count("failed")
    return {prefix + k: v for k, v in out.items()}


def stalls_case(target, feeds, aircraft, timing):
    warm, measured, over_ms, on_time_ms = timing
    slices = feeds.get(aircraft, warm + measured)
    prefix = "stalls at %s aircraft, %d s: " % ("{:,}".format(aircraft), measured)
    out = {}
    with recording_file(target) as db, running(target, db) as (station, consumer, feeder):
        start = time.monotonic()
        began = []
        due_times, ends = feed_paced(feeder, slices, start, began=began)
        consumer.wait_frames(ends[-1], 30)
    latencies, stalls, late = [], 0, 0
    for due, write, end in zip(due_times, began, ends):
        if due - start < warm:
            continue
        reached = consumer.when_reached(end)
        latency = (reached - due) * 1e3 if reached is not None else float("inf")
        latencies.append(latency)
        if (write - due) * 1e3 > on_time_ms:
            late += 1
        elif latency > over_ms:
            stalls += 1
    out["slices over %d ms with the feeder on time" % over_ms] = stalls
    out["slices the feeder sent over %d ms late" % on_time_ms] = late
    for name, p in (("p50", 50), ("p99", 99), ("max", 100)):
        out["latency ms %s" % name] = percentile(latencies, p)
    return {prefix + k: v for k, v in out.items()}


def db_count(path, sql):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=30)
    try:
        return db.execute(sql).fetchone()[0]
    finally:
        db.close()


def recording_case(target, feeds, aircraft, timing):
    feed_seconds, settle_limit = timing
    slices = feeds.get(aircraft, feed_seconds)
    out = {}
    with recording_file(target) as db:
        # The second run stops right after the burst, while the recording is still at work.
        for run, settle in (("fresh file", True), ("file holding them, stopped at once", False)):
            aircraft_before = db_count(db, "SELECT COUNT(*) FROM Aircraft")
            flights_before = db_count(db, "SELECT COUNT(*) FROM Flights")
            with running(target, db) as (station, consumer, feeder):
                feed_paced(feeder, slices, time.monotonic())
                # Settled: no new Flights row for 3 s, or the limit.
                last, steady_since, end = -1, time.monotonic(), time.monotonic() + settle_limit
                while settle and time.monotonic() < end:
                    now = db_count(db, "SELECT COUNT(*) FROM Flights")
                    if now != last:
                        last, steady_since = now, time.monotonic()
                    elif time.monotonic() - steady_since >= 3:
                        break
                    time.sleep(0.5)
                out["recording, %s: Aircraft rows added" % run] = \
                    db_count(db, "SELECT COUNT(*) FROM Aircraft") - aircraft_before
                out["recording, %s: Flights rows added" % run] = \
                    db_count(db, "SELECT COUNT(*) FROM Flights") - flights_before
                took = station.stop(settle_limit * 2)
                out["recording, %s: seconds to exit on SIGTERM" % run] = took if took is not None else "killed"
                out["recording, %s: flights without an end time" % run] = db_count(
                    db, "SELECT COUNT(*) FROM Flights WHERE EndTime IS NULL OR EndTime = ''")
    return labelled(out, aircraft)


class Target:
    """A build or the peer, and how it is started."""

    def __init__(self, label, binary=None, peer=None, poll_path=None):
        self.label, self.binary, self.peer = label, binary, peer
        self.records = peer is None  # only the builds have the BaseStation recording
        self.polls = peer is None  # and the getStats API
        self.poll_path = poll_path

    def start(self, db=None, tz=None):
        station = Station(self.label, self.binary, self.peer, db=db, tz=tz)
        station.zone_offset = zone_offset(tz)
        return station


def zone_offset(tz):
    """The UTC offset in seconds of a zone written as midnight_zone writes it."""
    if not tz:
        return None
    match = re.match(r"XXX-(\d\d):(\d\d):(\d\d)$", tz)
    return int(match.group(1)) * 3600 + int(match.group(2)) * 60 + int(match.group(3))


def print_table(results, targets):
    labels = []
    for target in targets:
        for key in results[target.label]:
            if key not in labels:
                labels.append(key)
    names = [t.label for t in targets]
    ratio = "before" in names and "after" in names
    head = "| case | " + " | ".join(names) + (" | after/before |" if ratio else " |")
    print(head)
    print("|---" * (len(names) + 1 + ratio) + "|")
    for key in labels:
        cells = [fmt(results[n].get(key)) for n in names]
        line = "| %s | %s |" % (key, " | ".join(cells))
        if ratio:
            before, after = results["before"].get(key), results["after"].get(key)
            value = "" if not (isinstance(before, (int, float)) and isinstance(after, (int, float))) or not before \
                or math.isinf(before) or math.isinf(after) else "%.2f" % (after / before)
            line += " %s |" % value
        print(line)


def fmt(value):
    if value is None:
        return "-"
    if isinstance(value, float):
        if math.isnan(value):
            return "-"
        if math.isinf(value):
            return "never"
        return "%.3g" % value if abs(value) < 100 else "%.0f" % value
    return str(value)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "src", "orvane"))
    parser.add_argument("--compare-to", metavar="OLDER", help="an older build, run by turns with --binary")
    parser.add_argument("--peer", metavar="TEMPLATE", help="a peer program's command line (see above)")
    parser.add_argument("--peer-poll-path", help="a path the runner GETs on the peer's {http_port} for the polls")
    parser.add_argument("--aircraft", default="100,1000,10000,30000", help="the sizes of the cpu case")
    parser.add_argument("--cases", default="cpu,latency,flights,pages,stalls,recording")
    parser.add_argument("--pages-cells", default="1000x100,10000x10,10000x100,30000x10,30000x100",
                        help="the pages case's AIRCRAFTxPAGES cells")
    parser.add_argument("--quick", action="store_true", help="a smoke run of a few seconds per build")
    parser.add_argument("--jobs", type=int, default=2, help="processes that make the feeds")
    options = parser.parse_args()
    sys.setswitchinterval(0.0005)  # the consumer's thread must not wait long for the feeder's

    targets = []
    if options.compare_to:
        targets.append(Target("before", os.path.abspath(options.compare_to)))
    targets.append(Target("after" if options.compare_to else "build", os.path.abspath(options.binary)))
    if options.peer:
        targets.append(Target("peer", peer=options.peer, poll_path=options.peer_poll_path))

    if options.quick:
        sizes = [100]
        plan = {
            "cpu": [(n, (1, 2, 2, 1.0)) for n in sizes],
            "latency": [(200, (5, (2, 3), 2, 3, 2))],
            "flights": [(200, (8, 4, 1, 1, 5, 2))],
            "pages": [((200, 3), (4, 4, 2, True))],
            "stalls": [(200, (1, 3, 25, 3))],
            "recording": [(300, (2, 10))],
        }
    else:
        sizes = [int(n) for n in options.aircraft.split(",")]
        pages_cells = [tuple(int(n) for n in cell.split("x")) for cell in options.pages_cells.split(",")]
        plan = {
            # warm-up s, real-rate s, saturation feed s, saturation budget s
            "cpu": [(n, (3, 8, 6, 5.0)) for n in sizes],
            # feed s, steady span s, midnight at s, polling from s, pages
            "latency": [(10000, (100, (35, 50), 62, 80, 10))],
            # feed s (at most), wait for the relay to keep up s (at most), back-to-back s, pages s, pages,
            # connections
            "flights": [(10000, (100, 60, 8, 10, 100, 10))],
            # per (aircraft, pages): feed s (repeated), wait for the relay to keep up s (at most), polling s,
            # CPU per frame without and with the pages
            "pages": [(cell, (20, 90, 10, cell == (10000, 10))) for cell in pages_cells],
            # warm-up s, measured s, a stall is over ms, a write on time began within ms of its due time
            "stalls": [(1000, (10, 40, 25, 3))],
            # feed s, settle limit s
            "recording": [(30000, (6, 60))],
        }
    cases = {"cpu": cpu_case, "latency": latency_case, "flights": flights_case, "pages": pages_case,
             "stalls": stalls_case, "recording": recording_case}
    feeds = Feeds(options.jobs)
    results = {t.label: {} for t in targets}
    began = time.monotonic()
    for name in options.cases.split(","):
        for aircraft, timing in plan[name]:
            for target in targets:
                if name == "recording" and not target.records:
                    continue
                if name in ("flights", "pages") and not (target.polls or target.poll_path):
                    continue
                size = "%d aircraft, %d pages" % aircraft if isinstance(aircraft, tuple) else "%d aircraft" % aircraft
                print("%s, %s: %s" % (name, size, target.label), flush=True)
                case_began = time.monotonic()
                results[target.label].update(cases[name](target, feeds, aircraft, timing))
                print("  %.1f s" % (time.monotonic() - case_began), flush=True)
    print()
    print_table(results, targets)
    print()
    for target in targets:
        print("%s: %s" % (target.label, target.binary or target.peer))
    print("%.0f s in all" % (time.monotonic() - began))


if __name__ == "__main__":
    main()
