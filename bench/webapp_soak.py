#!/usr/bin/env python3
"""Measures the web page under a synthetic feed of many aircraft (not run by ctest): the time the page needs
to apply each "flights" reply (its own timing, from the reply's arrival to the list and map being updated), the
round trip, and the page's JavaScript heap and DOM size over the run.

    bench/webapp_soak.py [--aircraft 500] [--minutes 10] [--binary build/src/orvane]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))] if ordered else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--aircraft", type=int, default=500)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "src", "orvane"))
    args = parser.parse_args()
    os.environ["ORVANE_BIN"] = os.path.abspath(args.binary)

    import browser_harness
    from orvane_harness import Orvane, free_port, wait_for
    from synthetic_feed import Feed
    from test_webapp import listening

    reason = browser_harness.missing()
    if reason:
        sys.exit(reason)
    work = tempfile.mkdtemp()
    web, feed_port = free_port(), free_port()
    orvane = Orvane("--web", str(web), "--inServer", str(feed_port), "--location", "51.0:0.0", cwd=work)
    feed = Feed(feed_port, args.aircraft, centre=(51.0, 0.0)).start()
    browser = browser_harness.Browser()
    try:
        wait_for(lambda: listening(web), what="the web server")
        browser.open("http://127.0.0.1:%d/" % web)
        browser.wait("() => window.orvane && Object.keys(orvane.aircraft).length >= %d" % int(args.aircraft * 0.95),
                     deadline=120, what="the synthetic aircraft in the page")
        print("minute  aircraft  markers  apply ms (median / p95 / max)  round trip ms (median / p95)  heap MB  DOM nodes")
        begin = time.time()
        samples = []
        while time.time() - begin < args.minutes * 60:
            time.sleep(min(30, max(1, args.minutes * 60 - (time.time() - begin))))
            s = browser.eval("""() => {
                const f = orvane.perf.flights.splice(0);
                return {apply: f.map(x => x.applyMs), trip: f.map(x => x.roundTripMs),
                        aircraft: Object.keys(orvane.aircraft).length, markers: orvane.aircraftLayer.drawn().length,
                        heap: performance.memory ? performance.memory.usedJSHeapSize : 0,
                        nodes: document.getElementsByTagName('*').length};
            }""")
            samples.append(s)
            print("%6.1f  %8d  %7d  %8.1f / %5.1f / %5.1f          %8.1f / %5.1f           %7.1f  %9d" % (
                (time.time() - begin) / 60, s["aircraft"], s["markers"], statistics.median(s["apply"] or [0]),
                percentile(s["apply"], 0.95), max(s["apply"] or [0]), statistics.median(s["trip"] or [0]),
                percentile(s["trip"], 0.95), s["heap"] / 1e6, s["nodes"]), flush=True)
        applies = [v for s in samples for v in s["apply"]]
        print("all: %d replies, apply median %.1f ms, p95 %.1f ms, max %.1f ms; heap %.1f MB -> %.1f MB" % (
            len(applies), statistics.median(applies), percentile(applies, 0.95), max(applies),
            samples[0]["heap"] / 1e6, samples[-1]["heap"] / 1e6))
    finally:
        browser.close()
        feed.stop()
        orvane.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
