"""The page at the sizes it is read at, phones (narrowest 360 px) to desktops, in headless Chromium against the real
binary fed a replayed recording: every view reachable and nothing cut off (element boxes measured against the
window), a selected aircraft's panel leaving the map in sight, the receiver opening in the map's free part, and
canvases drawn at the screen's pixel density. Screenshots of each size go with the others."""

import json
import unittest

import browser_harness
from test_webapp import LOCATION, ReplayedProgram

# name, width, height, device pixel ratio, the part of the map that stays in sight beside the list and a selected
# aircraft's panel.
SIZES = [
    ("phone", 390, 844, 2, 0.25),
    ("narrow-phone", 360, 740, 2, 0.25),
    ("laptop", 1366, 768, 1, 0.45),
    ("desktop", 1920, 1080, 1, 0.5),
]
RECEIVER = [float(v) for v in LOCATION.split(":")]

# Elements of `selector` whose box leaves the window (`across`: only the width counts, the view scrolls down) or, when
# `within` is given, leaves that element's box. Hidden elements are not looked at.
CUT_OFF = """(args) => {
    const [selector, across, within] = args;
    const out = [];
    for (const el of document.querySelectorAll(selector)) {
        const r = el.getBoundingClientRect();
        if (!r.width || !r.height || getComputedStyle(el).visibility === 'hidden') continue;
        const host = within ? el.closest(within).getBoundingClientRect()
            : {left: 0, top: 0, right: innerWidth, bottom: innerHeight};
        if (r.left < host.left - 0.5 || r.right > host.right + 0.5 ||
            (!across && (r.top < host.top - 0.5 || r.bottom > host.bottom + 0.5))) {
            out.push(selector + ' "' + (el.id || el.textContent.trim().slice(0, 24)) + '" at ' +
                [r.left, r.top, r.right, r.bottom].map(Math.round).join(',') + ' beyond ' +
                [host.left, host.top, host.right, host.bottom].map(Math.round).join(','));
        }
    }
    return out;
}"""

# What each view shows, as [selector, across only, within]: all of it must be in sight.
VIEW_PARTS = {
    "map": [["#list-panel", False, None], ["#aircraft-table th", False, ".orv-table-wrap"],
            ["#aircraft-table tbody tr:not(.orv-spacer) td", True, ".orv-table-wrap"]],
    "stats": [[".orv-counter", True, None], ["#view-stats .orv-card", True, None],
              ["#view-stats .orv-card canvas", True, ".orv-card"]],
    "log": [[".orv-log-card", False, None]],
    "weather": [["#station-form > *", True, None], ["#view-weather .orv-card", True, None]],
}

# The part of the map in sight: the share of a grid of points over it where the map itself is on top.
MAP_IN_SIGHT = """() => {
    const m = document.getElementById('map').getBoundingClientRect();
    let seen = 0, n = 0;
    for (let i = 0.5; i < 24; i++) for (let j = 0.5; j < 24; j++) {
        const x = m.left + m.width * i / 24, y = m.top + m.height * j / 24;
        if (x >= innerWidth || y >= innerHeight) continue;
        n++;
        const el = document.elementFromPoint(x, y);
        if (el && el.closest('#map')) seen++;
    }
    return n ? seen / n : 0;
}"""

setUpModule = browser_harness.require_browser


class WebappScreens(ReplayedProgram):
    def open(self, width, height, scale, hash=""):
        self.browser.open("http://127.0.0.1:%d/%s" % (self.web, hash), width=width, height=height, scale=scale)
        self.browser.wait("() => window.orvane && document.querySelectorAll('#aircraft-table tbody tr[data-icao]')"
                          ".length >= 3", deadline=40, what="aircraft in the list")

    def cut_off(self, selector, across=False, within=None):
        return self.browser.call("eval", js="() => (%s)(%s)" % (CUT_OFF, json.dumps([selector, across, within])))

    def test_every_view_is_reachable_and_in_sight(self):
        for name, width, height, scale, _ in SIZES:
            with self.subTest(size=name):
                self.open(width, height, scale)
                self.assertLessEqual(self.browser.eval("() => document.documentElement.scrollWidth"), width)
                self.assertEqual(self.cut_off(".orv-tabs a") + self.cut_off(".orv-pill"), [])
                for view, parts in VIEW_PARTS.items():
                    tab = 'a[data-view="%s"]' % view
                    # A tap lands on the tab itself, not on whatever the window cut it to.
                    self.assertTrue(self.browser.eval("""() => {
                        const r = document.querySelector('%s').getBoundingClientRect();
                        const el = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
                        return !!el && !!el.closest('%s');
                    }""" % (tab, tab)), view + " tab under a tap")
                    self.browser.call("click", selector=tab)
                    self.browser.wait("() => orvane.view === %s" % json.dumps(view))
                    if view == "stats":
                        self.browser.wait("() => document.querySelectorAll('#view-stats .orv-chart canvas').length >= 6 "
                                          "&& orvane.statistics.chartData", what="the charts")
                    if view == "log":
                        self.browser.wait("() => document.querySelector('#log-table tbody tr')", what="log lines")
                    for selector, across, within in parts:
                        self.assertEqual(self.cut_off(selector, across, within), [], view)
                    if view == "map":
                        shown = self.browser.eval("""() => [...document.querySelectorAll('#aircraft-table th')]
                            .filter(th => th.getBoundingClientRect().width > 0).map(th => th.dataset.sort)""")
                        for column in ("icao", "callsign", "altitude", "speed"):
                            self.assertIn(column, shown)
                    if view == "stats":
                        self.check_canvases(scale)
                        self.check_whole_ticks()
                    self.browser.screenshot("%s-%s.png" % (name, view))
                    if view == "stats":
                        self.browser.eval("() => document.querySelector('.orv-stats-grid').scrollIntoView()")
                        self.browser.screenshot("%s-stats-charts.png" % name)

    def check_canvases(self, scale):
        """Every chart's backing store holds one pixel per device pixel: its CSS size times the pixel ratio."""
        sizes = self.browser.eval("""() => [...document.querySelectorAll('#view-stats canvas')].map(c =>
            [c.id || c.parentNode.className, c.width, c.height, c.getBoundingClientRect().width,
             c.getBoundingClientRect().height, devicePixelRatio])""")
        self.assertGreaterEqual(len(sizes), 8)
        for name, w, h, css_w, css_h, ratio in sizes:
            self.assertEqual(ratio, scale)
            self.assertLessEqual(abs(w - css_w * ratio), 1.5, name)
            self.assertLessEqual(abs(h - css_h * ratio), 1.5, name)

    def check_whole_ticks(self):
        """Hours, downlink formats, type codes and distance bins are counted in whole steps."""
        splits = self.browser.eval("""() => Object.fromEntries(['hours', 'df', 'adsb', 'distances'].map(n =>
            [n, orvane.statistics.charts[n].axes[0]._splits]))""")
        for chart, ticks in splits.items():
            self.assertTrue(ticks, chart)
            self.assertEqual([t for t in ticks if t != int(t)], [], chart)

    def test_a_selected_aircraft_leaves_the_map_in_sight(self):
        for name, width, height, scale, share in SIZES:
            with self.subTest(size=name):
                self.open(width, height, scale)
                icao = self.browser.eval("() => document.querySelector('#aircraft-table tbody tr[data-icao]').dataset.icao")
                self.browser.call("click", selector='#aircraft-table tbody tr[data-icao="%s"]' % icao)
                self.browser.wait("() => !document.getElementById('aircraft-panel').hidden && "
                                  "document.getElementById('ac-icao').textContent === %s" % json.dumps(icao))
                self.assertEqual(self.cut_off("#aircraft-panel") + self.cut_off("#ac-close"), [])
                self.assertGreaterEqual(self.browser.eval(MAP_IN_SIGHT), share)
                self.browser.screenshot("%s-selected.png" % name)
                self.browser.call("click", selector="#ac-close")

    def test_the_receiver_opens_in_the_free_part_of_the_map(self):
        for name, width, height, scale, _ in SIZES:
            with self.subTest(size=name):
                self.open(width, height, scale)
                self.browser.wait("() => orvane.mapLayer.centred")
                # Well clear of the list: its nearest edge at least 100 px away.
                clearance = self.browser.eval("""() => {
                    const m = document.getElementById('map').getBoundingClientRect();
                    const p = orvane.map.latLngToContainerPoint(%s);
                    const x = m.left + p.x, y = m.top + p.y;
                    const r = document.getElementById('list-panel').getBoundingClientRect();
                    const dx = Math.max(r.left - x, x - r.right, 0), dy = Math.max(r.top - y, y - r.bottom, 0);
                    return Math.hypot(dx, dy);
                }""" % json.dumps(RECEIVER))
                self.assertGreaterEqual(clearance, 100)


if __name__ == "__main__":
    unittest.main()
