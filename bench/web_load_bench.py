#!/usr/bin/env python3
"""The web side under hostile load, end to end against the real binary (not run by ctest). Prints one line per
case, so that two binaries (before and after a change) can be compared in one run:

  pipeline   a client sends N pipelined requests in one write and never reads: how much the process grows
             (resident memory before, after the server has settled, and at its peak), on the web port (an
             embedded file, a larger one, "tracks" of getStats with a synthetic feed) and on the Zovar-E port
             (the table with the same feed); then many such clients at once; then a client that reads
             gets every reply, in order (count, time);
  descriptors  with a descriptor limit of 1024 (soft and hard) and 1,100 slow web connections: whether a new
             Beast consumer connects and gets frames, and how many of 50 aircraft first heard meanwhile are
             recorded in the BaseStation file;
  silhouette N requests for one 4,000 x 4,000 BMP (48 MB) on one connection; then 43 requests from clients that
             have gone, and how long a page request behind them waits.

    bench/web_load_bench.py [--binary build/src/orvane] [--aircraft 2000] [--only pipeline,descriptors,silhouette]
"""

import argparse
import os
import resource
import shutil
import socket
import sqlite3
import struct
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import orvane_harness as h  # noqa: E402
import synthetic_feed  # noqa: E402

MIB = 1024 * 1024


def mib(kib):
    return kib / 1024.0


def settle(pid, quiet=2.0, limit=120.0):
    """Waits until the resident size has stayed within 1 MiB for `quiet` seconds; answers it in KiB."""
    samples = []
    end = time.monotonic() + limit
    while time.monotonic() < end:
        samples.append((time.monotonic(), h.rss_kib(pid)))
        recent = [kib for at, kib in samples if at >= samples[-1][0] - quiet]
        if samples[-1][0] - samples[0][0] >= quiet and max(recent) - min(recent) < 1024:
            return samples[-1][1]
        time.sleep(0.25)
    return samples[-1][1]


def get(path):
    return ("GET %s HTTP/1.1\r\nHost: bench\r\n\r\n" % path).encode()


def post_json(body):
    return ("POST /json HTTP/1.1\r\nHost: bench\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)).encode()


class Run:
    """One orvane with a web port, a Zovar-E port and (optionally) a synthetic feed of many aircraft."""

    def __init__(self, aircraft=0, warm=0.0):
        self.folder = tempfile.mkdtemp(prefix="orvane-web-bench-")
        self.web, self.globes, self.feed_port = h.free_port(), h.free_port(), h.free_port()
        self.orvane = h.Orvane("--web", str(self.web), "--globes", "%d:table:XY1" % self.globes,
                               "--inServer", str(self.feed_port), "--location", "51.0:0.0", "--log-level", "2",
                               *h.OPEN_FILTER, cwd=self.folder)
        h.wait_listening(self.web)
        h.wait_listening(self.globes)
        self.feed = None
        if aircraft:
            self.feed = synthetic_feed.Feed(self.feed_port, aircraft).start()
            h.wait_for(lambda: self.aircraft_count() >= aircraft * 0.95, 60, "the synthetic aircraft")
            time.sleep(warm)

    def aircraft_count(self):
        body = h.http_request(self.globes, "GET", "/table").body
        return body.count(b"\r\n")

    def close(self):
        if self.feed:
            self.feed.stop()
        self.orvane.stop(deadline=30)
        self.orvane.__exit__(None, None, None)
        shutil.rmtree(self.folder)


def reply_size(port, payload):
    with h.WebClient(port, deadline=60) as client:
        client.send(payload)
        return len(client.read_reply().raw)


def pipeline_case(label, aircraft, port_of, payload, count, clients=1, warm=0.0):
    run = Run(aircraft, warm)
    try:
        port = port_of(run)
        size = reply_size(port, payload)
        pid = run.orvane.proc.pid
        before = settle(pid, quiet=1.0)
        sockets = [h.never_reading_client(port, payload * count) for _ in range(clients)]
        after = settle(pid)
        peak = h.peak_rss_kib(pid)
        print("%-44s reply %7.1f KiB  RSS %6.1f -> %6.1f MiB (+%6.1f), peak %6.1f MiB (+%6.1f)"
              % (label, size / 1024.0, mib(before), mib(after), mib(after - before), mib(peak), mib(peak - before)),
              flush=True)
        for sock in sockets:
            sock.close()
    finally:
        run.close()


def reading_case(count):
    run = Run()
    try:
        payload = get("/js/app.js")
        with h.WebClient(run.web, deadline=60) as client:
            client.send(payload)
            size = len(client.read_reply().body)
        with h.WebClient(run.web, deadline=60) as client:
            begin = time.monotonic()
            client.send(payload * count + get("/index.html"))
            replies = [client.read_reply() for _ in range(count + 1)]
            took = time.monotonic() - begin
        whole = sum(r.status == 200 and len(r.body) == size for r in replies[:count])
        last_is_page = replies[-1].header("Content-Type") == "text/html"
        print("%-44s %d of %d replies whole, the last one the page: %s, %.2f s"
              % ("reading client, %d pipelined app.js" % count, whole, count, last_is_page, took), flush=True)
    finally:
        run.close()


def pipeline(args):
    pipeline_case("web: 1000 pipelined /js/app.js", 0, lambda r: r.web, get("/js/app.js"), 1000)
    pipeline_case("web: 1000 pipelined richmarker-compiled.js", 0, lambda r: r.web,
                  get("/js/richmarker-compiled.js"), 1000)
    pipeline_case("globes: 1000 pipelined tables, %d aircraft" % args.aircraft, args.aircraft, lambda r: r.globes,
                  get("/table"), 1000)
    pipeline_case("web: 500 pipelined tracks, %d aircraft" % args.aircraft, args.aircraft, lambda r: r.web,
                  post_json('{"req":"getStats","data":{"statsType":"tracks"}}'), 500, warm=10)
    pipeline_case("web: 100 clients x 100 pipelined app.js", 0, lambda r: r.web, get("/js/app.js"), 100,
                  clients=100)
    pipeline_case("globes: 100 clients x 20 tables, %d aircraft" % args.aircraft, args.aircraft,
                  lambda r: r.globes, get("/table"), 20, clients=100)
    reading_case(1000)


# ---------------------------------------------------------------------------

def limit_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))


def descriptors(args):
    folder = tempfile.mkdtemp(prefix="orvane-fd-bench-")
    db = os.path.join(folder, "basestation.sqb")
    h.make_db(db)
    web, feed_port, beast = h.free_port(), h.free_port(), h.free_port()
    slow = []
    try:
        with h.Orvane("--web", str(web), "--inServer", str(feed_port), "--outServer", "beast:%d" % beast,
                      "--db", db, "--log-level", "5", *h.OPEN_FILTER, cwd=folder,
                      preexec_fn=limit_descriptors) as orvane:
            h.wait_listening(web)
            orvane.wait_line("Open DB session")
            feeder = h.consume(orvane, "inServer(%d)" % feed_port, feed_port, read=False)
            feeder.send(synthetic_feed.new_aircraft_lines(0x400000, 5))
            for _ in range(1100):
                sock = socket.create_connection(("127.0.0.1", web), timeout=10)
                sock.sendall(b"GET / HTTP/1.1\r\n")  # a head that never ends
                slow.append(sock)
            time.sleep(1.0)
            pid = orvane.proc.pid
            used = h.open_descriptors(pid)
            consumer_ok, frames = False, 0
            try:
                consumer = h.Consumer(beast)
                consumer_ok = True
            except OSError:
                consumer = None
            page = "no answer"
            try:
                with socket.create_connection(("127.0.0.1", web), timeout=2) as page_sock:
                    page_sock.settimeout(2)
                    page_sock.sendall(get("/"))
                    page = "answered" if page_sock.recv(100).startswith(b"HTTP/1.1 200") else "no answer"
            except OSError:
                pass
            feeder.send(synthetic_feed.new_aircraft_lines(0x480000, 50))
            time.sleep(3.0)
            if consumer:
                frames = consumer.size()
            orvane.stop(deadline=30)
            recorded = sqlite3.connect(db).execute(
                "SELECT COUNT(*) FROM Aircraft WHERE ModeS >= '480000' AND ModeS < '480032'").fetchone()[0]
            errors = [m for m in orvane.messages() if m.startswith("ERROR")]
            refused = [m for m in orvane.messages() if "accepting" in m or "descriptor" in m.lower()]
            print("descriptors: limit 1024, 1100 slow web connections: %d descriptors in use; new Beast consumer %s, "
                  "%d bytes of frames; page %s; %d of 50 new aircraft recorded; %d ERROR lines%s"
                  % (used, "connected" if consumer_ok else "refused", frames, page, recorded, len(errors),
                     (" (first: %s)" % errors[0]) if errors else ""), flush=True)
            for line in refused[:4]:
                print("    log: " + line)
            if consumer:
                consumer.close()
    finally:
        for sock in slow:
            sock.close()
        shutil.rmtree(folder)


# ---------------------------------------------------------------------------

def big_bmp(width, height):
    """A silhouette-like 24-bit BMP: white with a dark ellipse."""
    row_size = (width * 3 + 3) // 4 * 4
    white = b"\xff" * row_size
    rows = []
    for y in range(height):
        dy = (y - height / 2) / (height / 4)
        if abs(dy) < 1:
            half = int(width / 2.5 * (1 - dy * dy) ** 0.5)
            left, right = width // 2 - half, width // 2 + half
            row = b"\xff\xff\xff" * left + b"\x20\x30\x40" * (right - left) + b"\xff\xff\xff" * (width - right)
            rows.append(row + bytes(row_size - width * 3))
        else:
            rows.append(white)
    pixels = b"".join(rows)
    head = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    head += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return head + pixels


def silhouette(args):
    folder = tempfile.mkdtemp(prefix="orvane-bmp-bench-")
    silhouettes = os.path.join(folder, "silhouettes")
    os.makedirs(silhouettes)
    with open(os.path.join(silhouettes, "BIG.bmp"), "wb") as f:
        f.write(big_bmp(4000, 4000))
    size = os.path.getsize(os.path.join(silhouettes, "BIG.bmp"))
    web = h.free_port()
    try:
        with h.Orvane("--web", str(web), "--silhouettes", silhouettes, cwd=folder) as orvane:
            h.wait_listening(web)
            with h.WebClient(web, deadline=600) as client:
                times = []
                for _ in range(args.requests):
                    begin = time.monotonic()
                    reply = client.request("GET", "/img/silhouettes/BIG.bmp")
                    times.append(time.monotonic() - begin)
                    assert reply.header("Content-Type") == "image/png", reply.status_line
            print("silhouette: %d requests for one %.1f MB BMP on one connection: %.2f s in all, first %.2f s, "
                  "the others %.3f s on average (PNG %d bytes)"
                  % (args.requests, size / 1e6, sum(times), times[0], sum(times[1:]) / max(1, len(times) - 1),
                     len(reply.body)), flush=True)
        with h.Orvane("--web", str(web), "--silhouettes", silhouettes, cwd=folder) as orvane:
            h.wait_listening(web)
            gone = []
            for _ in range(43):
                sock = socket.create_connection(("127.0.0.1", web))
                sock.sendall(get("/img/silhouettes/BIG.bmp"))
                gone.append(sock)
            for sock in gone:
                sock.close()
            begin = time.monotonic()
            with h.WebClient(web, deadline=300) as client:
                page = client.request("GET", "/")
            took = time.monotonic() - begin
            print("silhouette: page behind 43 requests from clients that have gone: status %d after %.2f s"
                  % (page.status, took), flush=True)
    finally:
        shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=h.BINARY)
    parser.add_argument("--aircraft", type=int, default=2000)
    parser.add_argument("--requests", type=int, default=50)
    parser.add_argument("--only", default="pipeline,descriptors,silhouette")
    args = parser.parse_args()
    h.BINARY = os.path.abspath(args.binary)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # this script holds 1,100 connections itself
    print("binary: %s" % h.BINARY, flush=True)
    for name in args.only.split(","):
        {"pipeline": pipeline, "descriptors": descriptors, "silhouette": silhouette}[name](args)


if __name__ == "__main__":
    main()
