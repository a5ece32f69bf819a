"""The page's layout where room is short, in headless Chromium against the real binary: a laptop with a busy list and
a selected aircraft keeps its header on one row, the panel's values without scrolling and a good part of the map in
sight; on a phone the error bar sits under the header, the icon font is there before the server can go, and the
bottom sheet shows the values. Dates read the same whatever the browser's language, and the range outline runs only
over bearings with data while data is sparse."""

import json
import shutil
import tempfile
import unittest

import browser_harness
from browser_harness import Browser
from orvane_harness import free_port
from synthetic_feed import Feed
from test_webapp import LOCATION, ReplayedProgram, start_orvane
from test_webapp_screens import MAP_IN_SIGHT

setUpModule = browser_harness.require_browser

# The header's figures at their widest (ten thousand aircraft, tens of thousands of messages a second), set and
# measured in one go before the next poll writes them again: [the bar's children on one row, the pills' boxes].
HEADER_AT_ITS_WIDEST = """() => {
    const set = (id, text) => { document.getElementById(id).textContent = text; };
    set('pill-aircraft', '10000'); set('pill-adsb', '9400'); set('pill-mlat', '450'); set('pill-modes', '150');
    set('pill-rate', '48250'); set('pill-pos', '12480');
    const parts = [...document.querySelector('.orv-bar').children].map((el) => el.getBoundingClientRect())
        .filter((r) => r.width > 0);
    const oneRow = Math.max(...parts.map((r) => r.top)) < Math.min(...parts.map((r) => r.bottom));
    const pills = [...document.querySelectorAll('.orv-pill')].map((el) => {
        const r = el.getBoundingClientRect();
        return [r.left, r.top, r.right, r.bottom];
    });
    return [oneRow, pills];
}"""

BOX = """(selector) => {
    const r = document.querySelector(selector).getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
}"""

# The values of the selected aircraft's panel (its main grid) that are wholly in sight without scrolling.
VALUES_IN_SIGHT = """() => {
    const body = document.querySelector('.orv-ac-body').getBoundingClientRect();
    const bottom = Math.min(body.bottom, innerHeight);
    return [...document.querySelectorAll('#ac-main > div')].filter((el) => {
        const r = el.getBoundingClientRect();
        return r.height > 0 && r.top >= body.top - 0.5 && r.bottom <= bottom + 0.5;
    }).length;
}"""


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


class BusyPage(unittest.TestCase):
    """The program fed three hundred synthetic aircraft (a list longer than any window), no register and no picture
    service, and one browser."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.web, feed_port = free_port(), free_port()
        cls.orvane = start_orvane(cls.web, "--inServer", str(feed_port), "--location", "51.0:0.0", cwd=cls.work)
        cls.feed = Feed(feed_port, 300, centre=(51.0, 0.0)).start()
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.feed.stop()
        cls.orvane.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def open_and_select(self, width, height, scale):
        self.browser.open("http://127.0.0.1:%d/" % self.web, width=width, height=height, scale=scale)
        self.browser.wait("() => window.orvane && orvane.aircraft && Object.keys(orvane.aircraft).length >= 250",
                          deadline=60, what="the aircraft in the page")
        row = '#aircraft-table tbody tr[data-icao]:not(.nopos)'
        icao = self.browser.wait("() => { const tr = document.querySelector(%s); return tr && tr.dataset.icao; }"
                                 % json.dumps(row), what="a placed aircraft in the list")
        self.browser.call("click", selector='#aircraft-table tbody tr[data-icao="%s"]' % icao)
        self.browser.wait("() => !document.getElementById('aircraft-panel').hidden && "
                          "document.getElementById('ac-icao').textContent === %s && "
                          "document.querySelectorAll('#ac-main > div').length >= 12" % json.dumps(icao),
                          what="the selected aircraft's panel")
        # The profile chart takes its place in the panel once its first reply is in.
        self.browser.wait("() => document.querySelector('#ac-profile canvas')", what="the flight profile")

    def test_a_laptop_keeps_its_map_beside_a_busy_list_and_a_selection(self):
        for name, width, height in (("laptop", 1366, 768), ("desktop", 1920, 1080)):
            with self.subTest(size=name):
                self.open_and_select(width, height, 1)
                one_row, _ = self.browser.eval(HEADER_AT_ITS_WIDEST)
                self.assertTrue(one_row, "the header takes more than one row")
                # With no picture its place is a line, and the panel's values need no scrolling.
                photo = self.browser.eval("() => (%s)('.orv-ac-photo')" % BOX)
                self.assertLessEqual(photo[3] - photo[1], 30, "the picture's place without a picture")
                scroll, client = self.browser.eval("() => { const b = document.querySelector('.orv-ac-body'); "
                                                   "return [b.scrollHeight, b.clientHeight]; }")
                self.assertLessEqual(scroll, client + 1, "the panel scrolls")
                legend = self.browser.eval("() => (%s)('.orv-legend')" % BOX)
                for panel in ("#list-panel", "#aircraft-panel"):
                    self.assertFalse(overlap(legend, self.browser.eval("() => (%s)(%s)" % (BOX, json.dumps(panel)))),
                                     "the legend lies under " + panel)
                self.assertGreaterEqual(self.browser.eval(MAP_IN_SIGHT), 0.4)
                self.browser.screenshot("%s-busy-selected.png" % name)

    def test_a_phone_shows_the_error_under_the_header_and_the_values_in_its_sheet(self):
        for name, width, height in (("phone", 390, 844), ("narrow-phone", 360, 740)):
            with self.subTest(size=name):
                self.open_and_select(width, height, 2)
                # The icon font is in before anything goes wrong: the error bar's icon needs it when the server
                # may already be gone.
                self.browser.wait("() => [...document.fonts].some((f) => /Glyphicons/.test(f.family) && "
                                  "f.status === 'loaded')", deadline=10, what="the icon font loaded with the page")
                self.assertGreaterEqual(self.browser.eval(VALUES_IN_SIGHT), 9, "rows of values in the sheet")
                self.browser.eval("() => orvane.showError('Error ajax request')")
                _, pills = self.browser.eval(HEADER_AT_ITS_WIDEST)
                bar = self.browser.eval("() => (%s)('.orv-bar')" % BOX)
                error = self.browser.eval("() => (%s)('#error-bar')" % BOX)
                self.assertGreaterEqual(error[1], bar[3] - 0.5, "the error bar reaches into the header")
                self.assertEqual([p for p in pills if overlap(p, error)], [])
                self.assertTrue(0 <= error[0] and error[2] <= width, "the error bar leaves the window")
                self.browser.screenshot("%s-busy-selected-error.png" % name)


class SparsePage(ReplayedProgram):
    """The replayed recording: a handful of aircraft, so the range outline has data on a few bearings only."""

    def test_the_range_outline_runs_only_over_bearings_with_data(self):
        self.browser.open("http://127.0.0.1:%d/" % self.web, width=1366, height=768)
        # Every stroked line turns about the receiver by a degree or so from one point to the next (no chord across
        # bearings without data), and every filled shape holds the receiver.
        faults = self.browser.wait("""() => {
            const layer = window.orvane && orvane.mapLayer.rangeLayer;
            const paths = [];
            if (layer) layer.eachLayer((l) => paths.push(l));
            if (!paths.length) return null;
            const rx = %s, k = Math.cos(rx[0] * Math.PI / 180);
            const bearing = (p) => Math.atan2((p.lng - rx[1]) * k, p.lat - rx[0]) * 180 / Math.PI;
            const rings = (l) => { const out = []; (function walk(v) {
                if (v.length && v[0] instanceof L.LatLng) out.push(v); else v.forEach(walk); })(l.getLatLngs());
                return out; };
            const holds = (ring) => { let inside = false;
                for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
                    const a = ring[i], b = ring[j];
                    if (Math.abs(a.lat - rx[0]) + Math.abs(a.lng - rx[1]) < 1e-4) return true;
                    if ((a.lat > rx[0]) !== (b.lat > rx[0]) &&
                        rx[1] < (b.lng - a.lng) * (rx[0] - a.lat) / (b.lat - a.lat) + a.lng) inside = !inside;
                }
                return inside; };
            const faults = [];
            for (const l of paths) {
                const closed = l instanceof L.Polygon;
                for (const ring of rings(l)) {
                    if (l.options.stroke !== false) {
                        const points = closed ? ring.concat([ring[0]]) : ring;
                        for (let i = 1; i < points.length; i++) {
                            const turn = Math.abs(((bearing(points[i]) - bearing(points[i - 1])) %% 360 + 540) %% 360 - 180);
                            if (turn > 2.5) faults.push('a line turns ' + turn.toFixed(1) + ' degrees at once');
                        }
                    }
                    if (closed && l.options.fill !== false && !holds(ring)) faults.push('a filled shape misses the receiver');
                }
            }
            return {faults};
        }""" % json.dumps([float(v) for v in LOCATION.split(":")]), deadline=40, what="the range outline")["faults"]
        self.assertEqual(faults, [])
        self.browser.screenshot("laptop-sparse-range.png")

    def test_dates_read_day_first_in_any_language(self):
        # A month-first language: the page writes its dates as it writes them everywhere else.
        self.browser.open("http://127.0.0.1:%d/#stats" % self.web, width=1366, height=768, locale="en-US")
        since = self.browser.wait("() => { const el = [...document.querySelectorAll('.orv-counter-sub')]"
                                  ".find((e) => /^since /.test(e.textContent)); return el && el.textContent; }",
                                  deadline=30, what="the time the program started")
        self.assertRegex(since,
                         r"^since \d{1,2} [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d server time, UTC[+-]\d+(:\d\d)?$")
        days = self.browser.wait("""() => {
            const chart = window.orvane && orvane.statistics.charts.month;
            if (!chart || !chart.axes[0]._values || !chart.data[0].length) return null;
            chart.setCursor({left: chart.bbox.width / devicePixelRatio / 2, top: 10});
            const legend = chart.root.querySelector('.u-legend .u-series:first-child .u-value');
            return chart.axes[0]._values.concat(legend ? [legend.textContent] : []);
        }""", deadline=30, what="the month's chart")
        for text in days:
            self.assertRegex(text, r"^(\d{1,2} [A-Z][a-z]{2}|--)$")


if __name__ == "__main__":
    unittest.main()
