#!/usr/bin/env python3
"""How long a large outside answer stops the relay (run as root: the stand-in
service listens on 127.0.0.21 port 443).

A Beast feed goes through the program at one frame every 2 ms while the "api"
command fetches 4 MiB JSON answers from a loopback stand-in; the figure is the
largest gap between the frames a Beast consumer receives, in four phases:
quiet, one answer, 8 answers at once, then 8 cache hits of an answer one after
another (with how long each hit took to answer). Also the program's peak
memory.

    bench/proxy_gap_bench.py [--binary build/src/orvane] [--compare-to OLDER_BINARY]
                             [--shapes records,numbers]

With --compare-to, both builds run in turn in the same run. Shapes: "records",
small objects ({"id":N,"r":"5B-ABC","v":[1,2.5,true]}); "numbers", an array
of single digits, the most values per byte.
"""

import argparse
import http.client
import json
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/e2e"))
import orvane_harness as h  # noqa: E402
from relay_gaps import RelayGaps  # noqa: E402

SERVICE = "127.0.0.21"
LIMIT = 4 * 1024 * 1024  # the client's limit of a body


def answer(shape):
    parts = []
    size = 1
    n = 0
    while True:
        part = ('{"id":%d,"r":"5B-ABC","v":[1,2.5,true]}' % n) if shape == "records" else str(n % 10)
        if size + len(part) + 1 > LIMIT:
            break
        parts.append(part)
        size += len(part) + 1
        n += 1
    return ("[" + ",".join(parts) + "]").encode()


def ask(port, q):
    """The reply's bytes (b"" when the connection ended without one) and how long it took."""
    begin = time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    try:
        connection.request("POST", "/json", json.dumps({"req": "api", "data": {"api": "image", "q": q}}))
        reply = connection.getresponse().read()
    except (OSError, http.client.HTTPException):
        reply = b""
    finally:
        connection.close()
    return reply, time.monotonic() - begin


def run(binary, body):
    h.BINARY = binary
    folder = tempfile.mkdtemp(prefix="orvane-gap-bench-")
    h.make_authority(folder)
    service = h.TlsStandin(folder, SERVICE, body=body)
    in_port, out_port, web = h.free_port(), h.free_port(), h.free_port()
    env = dict(os.environ, SSL_CERT_FILE=os.path.join(folder, "ca.pem"), ORVANE_INFO_HOST=SERVICE)
    figures = {}
    try:
        with h.Orvane(*h.OPEN_FILTER, "--inServer", str(in_port), "--outServer", "beast:%d" % out_port,
                      "--web", str(web), cwd=folder, env=env) as orvane:
            h.wait_listening(web)
            gaps = RelayGaps(orvane, in_port, out_port)
            time.sleep(0.5)

            begin = time.monotonic()
            time.sleep(1.0)
            figures["quiet"] = (gaps.largest_gap(begin, time.monotonic()), None)

            def phase(name, action):
                begin = time.monotonic()
                result = action()
                time.sleep(0.3)
                figures[name] = (gaps.largest_gap(begin, time.monotonic()), result)

            def one():
                reply, took = ask(web, "A00001")
                if not reply.startswith(b'{"data":['):
                    return "no reply after %.0f ms" % (took * 1e3)
                return "%.0f ms to answer" % (took * 1e3)

            def eight():
                replies = []
                threads = [threading.Thread(target=lambda q=q: replies.append(ask(web, q))) for q in
                           ("B%05d" % n for n in range(8))]
                begin = time.monotonic()
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
                ok = sum(r.startswith(b'{"data":[') for r, _ in replies)
                return "%d answered in %.0f ms" % (ok, (time.monotonic() - begin) * 1e3)

            def hits():
                # The first answer of the phase before is cached by now (or,
                # when it went unanswered, this asks once more).
                before = service.request_count()
                times = []
                answered = 0
                for _ in range(8):
                    reply, took = ask(web, "B00000")
                    answered += reply.startswith(b'{"data":[')
                    times.append(took)
                return "%d answered, each hit %.0f ms at most, %d reached the service" % (
                    answered, max(times[1:]) * 1e3, service.request_count() - before)

            phase("one answer", one)
            phase("8 at once", eight)
            phase("8 cache hits", hits)
            figures["peak MiB"] = (h.peak_rss_kib(orvane.proc.pid) / 1024, None)
            gaps.close()
            orvane.stop()
    finally:
        service.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=h.BINARY)
    parser.add_argument("--compare-to", metavar="BINARY", help="an older build, run in turn in the same run")
    parser.add_argument("--shapes", default="records,numbers")
    options = parser.parse_args()
    builds = []
    if options.compare_to:
        builds.append(("before", os.path.abspath(options.compare_to)))
    builds.append(("after" if options.compare_to else "this", os.path.abspath(options.binary)))
    for shape in options.shapes.split(","):
        body = answer(shape)
        print("%s: a %d-byte JSON answer" % (shape, len(body)))
        for label, binary in builds:
            figures = run(binary, body)
            for name, (value, note) in figures.items():
                if name == "peak MiB":
                    print("  %-6s %-14s %6.0f MiB" % (label, name, value))
                else:
                    print("  %-6s %-14s largest gap %6.1f ms%s" % (label, name, value * 1e3,
                                                                  "  (%s)" % note if note else ""))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
