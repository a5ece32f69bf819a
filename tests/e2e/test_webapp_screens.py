"""The page at the sizes it is read at, phones (narrowest 360 px) to desktops, in headless Chromium against the real
binary fed a replayed recording: every view reachable and nothing cut off (element boxes measured against the
window), a selected aircraft's panel leaving the map in sight, the receiver opening in the map's free part, a
selected aircraft brought where the list and its panel leave it in sight, and canvases drawn at the screen's pixel
density. Screenshots of each size go with the others."""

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

    def test_a_selected_aircraft_is_brought_where_nothing_covers_it(self):
        # A row of the list pans the map to its aircraft; a click on the map selects the aircraft there, where the
        # panel then opens (the bottom sheet on a phone, the right-hand panel on a laptop). Either way the aircraft
        # ends in the middle of the band of map between the list and the panel (a tenth of the band off at most).
        for name, width, height, scale, _ in [s for s in SIZES if s[0] in ("phone", "laptop")]:
            phone = name == "phone"
            for way in ("list", "map"):
                with self.subTest(size=name, way=way):
                    self.open(width, height, scale)
                    # The receiver's zoom has ended (a pan during it ends where the zoom puts the map).
                    self.browser.wait("() => orvane.mapLayer.centred && !orvane.map._animatingZoom && "
                                      "orvane.aircraftLayer.drawn().length > 0")
                    if way == "list":
                        row = '#aircraft-table tbody tr[data-icao]:not(.nopos)'
                        self.browser.wait("() => document.querySelector(%s)" % json.dumps(row), what="a placed aircraft")
                        self.browser.call("click", selector=row)
                    else:
                        at = self.browser.eval("() => (%s)(%s)" % (PUT_UNDER_PANEL, json.dumps(phone)))
                        self.browser.call("mouse", action="click", x=at[0], y=at[1])
                    self.browser.wait("() => orvane.selected && !document.getElementById('aircraft-panel').hidden",
                                      what="a selected aircraft")
                    # Once the map has stopped moving and the canvas shows it.
                    self.browser.eval("""async () => {
                        const m = orvane.map;
                        if (m._panAnim && m._panAnim._inProgress) await new Promise((r) => m.once('moveend', r));
                        for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
                    }""")
                    covered, off_middle = self.browser.eval("() => (%s)(%s)" % (SELECTED_PLACE, json.dumps(phone)))
                    self.assertEqual(covered, "")
                    self.assertLessEqual(off_middle, 0.1)
                    self.browser.call("click", selector="#ac-close")


# Moves the map so that an aircraft sits where the panel will open (the lower part of the map on a phone, its right-hand
# part on a laptop) but in sight now; answers its page point.
PUT_UNDER_PANEL = """async (phone) => {
    const m = document.getElementById('map').getBoundingClientRect();
    const want = phone ? [m.width / 2, m.height * 0.8] : [m.width - 150, m.height / 2];
    const icao = orvane.aircraftLayer.drawn()[0].icao;
    const a = orvane.aircraftLayer.get(icao), at = orvane.map.latLngToContainerPoint([a.lat, a.lng]);
    orvane.map.panBy([at.x - want[0], at.y - want[1]], {animate: false});
    for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
    const d = orvane.aircraftLayer.drawn().find((d) => d.icao === icao);
    return [m.left + d.x, m.top + d.y];
}"""

# Where the selected aircraft is drawn: [what hides it ("" when nothing does: the map's edge, the list or the panel),
# its distance from the middle of the band between the list and the panel as a share of the band's size]. The band
# runs across the map on a phone (list above, panel below), down it on a laptop (list left, panel right).
SELECTED_PLACE = """(phone) => {
    const d = orvane.aircraftLayer.drawn().find((d) => d.icao === orvane.selected);
    if (!d) return ['the selected aircraft is not drawn', 1];
    const m = document.getElementById('map').getBoundingClientRect();
    const x = m.left + d.x, y = m.top + d.y;
    const where = ' at ' + Math.round(x) + ',' + Math.round(y);
    const list = document.getElementById('list-panel').getBoundingClientRect();
    const panel = document.getElementById('aircraft-panel').getBoundingClientRect();
    const band = phone ? [list.bottom, panel.top, y] : [list.right, panel.left, x];
    const offMiddle = Math.abs(band[2] - (band[0] + band[1]) / 2) / (band[1] - band[0]);
    if (x < m.left || x > Math.min(m.right, innerWidth) || y < m.top || y > Math.min(m.bottom, innerHeight)) {
        return ['off the map' + where, offMiddle];
    }
    for (const [id, r] of [['list-panel', list], ['aircraft-panel', panel]]) {
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return ['under #' + id + where, offMiddle];
    }
    const top = document.elementFromPoint(x, y);
    return [top && top.closest('#map') ? '' : 'under ' + (top ? top.tagName + '#' + top.id : 'nothing') + where,
            offMiddle];
}"""


if __name__ == "__main__":
    unittest.main()
