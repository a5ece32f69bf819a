#!/usr/bin/env python3
"""Measures the map under a synthetic feed (not run by ctest): the first load of the page (requests and bytes),
then at each aircraft count 1 s drags of the map (30 pointer moves each; the slowest of four, there and back), the
selection of an aircraft (the map pans to it), the long tasks of each, and the page's DOM size. Several binaries
take turns at each aircraft count, `--rounds` times, so that an old build and a new one are compared in one run on
the same machine's ups and downs.

    bench/webapp_drag.py [--aircraft 1000 3000] [--rounds 3] [--binary build/src/orvane [--binary old/orvane]]
"""

import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

# Long tasks as the page reports them, collected from before the measured step.
OBSERVE = """() => {
    window.__longTasks = [];
    new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__longTasks.push(e.duration); })
        .observe({type: 'longtask'});
    return true;
}"""
TAKE = "() => { const t = window.__longTasks.splice(0); return {count: t.length, max: Math.max(0, ...t)}; }"
FIRST_LOAD = """() => {
    const entries = [performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')]
        .filter((e) => !e.name.includes('/json'));
    return {requests: entries.length, bytes: entries.reduce((n, e) => n + e.decodedBodySize, 0)};
}"""
SELECT = """async () => {
    // The aircraft farthest from the map's middle, so that selecting it moves the map.
    const m = orvane.map, c = m.getCenter();
    let far = null, best = -1;
    for (const icao in orvane.aircraft) {
        const f = orvane.aircraft[icao].f;
        const d = Math.abs(+f.LA - c.lat) + Math.abs(+f.LO - c.lng);
        if (f.LA !== undefined && d > best) { best = d; far = icao; }
    }
    const begin = performance.now();
    orvane.select(far, true);
    await new Promise((r) => m.once('moveend', r));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - begin;
}"""


def measure(binary, counts):
    import browser_harness
    import orvane_harness
    from orvane_harness import Orvane, free_port, wait_for
    orvane_harness.BINARY = os.path.abspath(binary)
    from synthetic_feed import Feed
    from test_webapp import listening

    rows = []
    for count in counts:
        work = tempfile.mkdtemp()
        web, feed_port = free_port(), free_port()
        orvane = Orvane("--web", str(web), "--inServer", str(feed_port), "--location", "51.0:0.0", cwd=work)
        feed = Feed(feed_port, count, centre=(51.0, 0.0)).start()
        browser = browser_harness.Browser()
        try:
            wait_for(lambda: listening(web), what="the web server")
            browser.open("http://127.0.0.1:%d/" % web)
            load = browser.eval(FIRST_LOAD)
            browser.wait("() => window.orvane && Object.keys(orvane.aircraft).length >= %d" % int(count * 0.98),
                         deadline=180, what="the synthetic aircraft in the page")
            # Two more replies, so that the page holds and shows them all.
            replies = browser.eval("() => orvane.perf.flights.length")
            browser.wait("() => orvane.perf.flights.length >= %d" % (replies + 2), deadline=60)
            # One drag there and back unmeasured (the page's first seconds are busier), then two measured: the
            # slowest drag and the longest task count.
            there, back = {"from": [800, 450], "to": [500, 300]}, {"from": [500, 300], "to": [800, 450]}
            for way in (there, back):
                browser.call("drag", moves=30, ms=1000, **way)
            browser.eval(OBSERVE)
            drag_ms = max(browser.call("drag", moves=30, ms=1000, **way) for way in (there, back, there, back))
            drag_tasks = browser.eval(TAKE)
            nodes = browser.eval("() => document.getElementsByTagName('*').length")
            select_ms = browser.eval(SELECT)
            select_tasks = browser.eval(TAKE)
            rows.append((binary, count, load, drag_ms, drag_tasks, select_ms, select_tasks, nodes))
        finally:
            browser.close()
            feed.stop()
            orvane.stop()
            shutil.rmtree(work, ignore_errors=True)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--aircraft", type=int, nargs="+", default=[1000, 3000])
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--binary", action="append")
    args = parser.parse_args()
    binaries = args.binary or [os.path.join(HERE, "..", "build", "src", "orvane")]
    # The browser driver comes from the first binary's build tree (or ORVANE_NODE_MODULES).
    os.environ.setdefault("ORVANE_BIN", os.path.abspath(binaries[0]))
    import browser_harness
    reason = browser_harness.missing()
    if reason:
        sys.exit(reason)
    rows = [row for count in args.aircraft for _ in range(args.rounds) for binary in binaries
            for row in measure(binary, [count])]
    print("| binary | aircraft | first load (requests, KB) | slowest drag ms | drag long tasks (n, max ms) "
          "| select+pan ms | select long tasks (n, max ms) | DOM nodes |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for binary, count, load, drag, dt, select, st, nodes in rows:
        print("| %s | %d | %d, %.0f | %d | %d, %.0f | %.0f | %d, %.0f | %d |" % (
            binary, count, load["requests"], load["bytes"] / 1000, drag, dt["count"], dt["max"], select,
            st["count"], st["max"], nodes))


if __name__ == "__main__":
    main()
