#!/usr/bin/env python3
"""Resident memory per aircraft of the whole station (--web --location --globes --db), end to end against the
real binary (not run by ctest). A synthetic feed (tests/e2e/synthetic_feed.py: DF17 identification, both
positions and velocity once a second per aircraft) brings N aircraft in; the resident size once it has settled
with them, less the size before the feed, divided by N, is the figure; it is taken again after a while of
flying (whatever grows with time shows there), and once more after one "tracks" reply of every aircraft with its
track (what the reply leaves behind in the allocator). The feed flies straight lines, so tracks hardly grow: the
bytes per stored track point are measured by bench/MemoryPerAircraftBench.cpp.

    bench/memory_bench.py [--binary build/src/orvane] [--aircraft 10000] [--fly 120] [--compare-to OLDER_BINARY]

With --compare-to both builds run one after the other in the same run, and the table gives the ratio.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import orvane_harness as h  # noqa: E402
import synthetic_feed  # noqa: E402
from web_load_bench import settle  # noqa: E402


def request(port, method, path, body=b""):
    with h.WebClient(port, deadline=120) as client:
        return client.request(method, path, (), body).body


def track_points(web_port):
    body = json.dumps({"req": "getStats", "data": {"statsType": "tracks", "id": 0}})
    reply = request(web_port, "POST", "/json", body.encode())
    flights = json.loads(reply)["stats"]["flights"] or []
    return sum(len(f.get("TRACK", [])) for f in flights)


def measure(binary, aircraft, fly):
    h.BINARY = os.path.abspath(binary)
    folder = tempfile.mkdtemp(prefix="orvane-memory-bench-")
    db = os.path.join(folder, "basestation.sqb")
    h.make_db(db)
    web, globes, feed_port = h.free_port(), h.free_port(), h.free_port()
    orvane = h.Orvane("--web", str(web), "--globes", "%d:table:XY1" % globes, "--inServer", str(feed_port),
                      "--location", "51.0:0.0", "--db", db, "--log-level", "2", *h.OPEN_FILTER, cwd=folder)
    feed = None
    try:
        h.wait_listening(web)
        h.wait_listening(globes)
        pid = orvane.proc.pid
        empty = settle(pid, quiet=3.0, limit=180.0)
        feed = synthetic_feed.Feed(feed_port, aircraft).start()

        def heard():
            return request(globes, "GET", "/table").count(b"\r\n") >= aircraft * 0.99

        h.wait_for(heard, 120, "the synthetic aircraft")
        full = settle(pid, quiet=3.0, limit=180.0)
        time.sleep(fly)
        flown = settle(pid, quiet=3.0, limit=180.0)
        points = track_points(web)
        replied = settle(pid, quiet=3.0, limit=180.0)
        return {
            "empty": empty,
            "per_aircraft": (full - empty) * 1024.0 / aircraft,
            "flown": (flown - empty) * 1024.0 / aircraft,
            "replied": (replied - empty) * 1024.0 / aircraft,
            "points": points,
        }
    finally:
        if feed:
            feed.stop()
        orvane.stop(deadline=60)
        orvane.__exit__(None, None, None)
        shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=h.BINARY)
    parser.add_argument("--compare-to")
    parser.add_argument("--aircraft", type=int, default=10000)
    parser.add_argument("--fly", type=float, default=120.0, help="seconds of flight for the track figure")
    args = parser.parse_args()
    runs = [("this", args.binary)] + ([("older", args.compare_to)] if args.compare_to else [])
    results = {}
    for name, binary in runs:
        results[name] = measure(binary, args.aircraft, args.fly)
        r = results[name]
        print("%-6s RSS empty %6.1f MiB; bytes per aircraft: %6.0f with %d aircraft, %6.0f after %.0f s of flight, "
              "%6.0f after one \"tracks\" reply (%d points)"
              % (name, r["empty"] / 1024.0, r["per_aircraft"], args.aircraft, r["flown"], args.fly, r["replied"],
                 r["points"]), flush=True)
    if args.compare_to:
        for key, what in (("per_aircraft", "with the aircraft"), ("flown", "after the flight"),
                          ("replied", "after the reply")):
            print("bytes per aircraft %s, this / older: %.2f" % (what, results["this"][key] / results["older"][key]))


if __name__ == "__main__":
    main()
