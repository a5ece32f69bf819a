"""The map in the user's hand, under a synthetic feed of 1,000 aircraft: one zoom level per wheel notch and
fractions for finer steps, about the pointer; callsigns that stay where they are from one reply to the next and
never lie over another aircraft or under the list and the panel; canvases that keep up with a long drag; and a
selected aircraft that the map keeps in sight as it flies."""

import json
import re
import shutil
import tempfile
import unittest

import browser_harness
from browser_harness import Browser
from orvane_harness import free_port
from synthetic_feed import Feed
from test_webapp import start_orvane

setUpModule = browser_harness.require_browser

COUNT = 1000
RECEIVER = (51.0, 0.0)
# The feed's replies over which the callsigns are watched. Aircraft that cross each other take the places of
# callsigns, a few at a time: over ten replies, how many did depended on which seconds of the feed's flights they
# were (later ones on a busy machine, whose set-up takes longer); over thirty, it hardly does.
LABEL_REPLIES = 30
# The feed's fastest aircraft: 479 kt, heading 282.5.
FAST = 23

# Waits until the map holds still (no zoom or pan running, the same view for a few frames) and answers its zoom.
SETTLED = """async () => {
    const m = orvane.map, frame = () => new Promise((r) => requestAnimationFrame(r));
    let last = null, same = 0;
    for (let i = 0; i < 600 && same < 8; i++) {
        await frame();
        const now = m.getZoom() + ',' + m.getCenter().lat + ',' + m.getCenter().lng;
        const busy = m._animatingZoom || (m._panAnim && m._panAnim._inProgress);
        same = !busy && now === last ? same + 1 : 0;
        last = now;
    }
    return m.getZoom();
}"""
# The receiver's place in the page and in the map's container.
RECEIVER_AT = """() => {
    const at = orvane.map.latLngToContainerPoint(%s), box = orvane.map.getContainer().getBoundingClientRect();
    return {x: at.x, y: at.y, pageX: box.left + at.x, pageY: box.top + at.y};
}""" % json.dumps(RECEIVER)
# The callsigns drawn after each of the next `n` replies of the feed: [{icao: label box}], with the aircraft drawn
# and the boxes, in the map's container, of the list and the panel.
LABELS_PER_REPLY = """async (n) => {
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const map = orvane.map.getContainer().getBoundingClientRect();
    const out = [];
    for (let i = 0; i < n; i++) {
        const replies = orvane.perf.flights.length;
        while (orvane.perf.flights.length === replies) await new Promise((r) => setTimeout(r, 20));
        await frames();
        const labels = {};
        const drawn = orvane.aircraftLayer.drawn();
        for (const d of drawn) if (d.label) labels[d.icao] = d.box;
        const panels = [...document.querySelectorAll('#list-panel, #aircraft-panel')].filter((el) => !el.hidden)
            .map((el) => { const r = el.getBoundingClientRect();
                           return [r.left - map.left, r.top - map.top, r.width, r.height]; });
        out.push({labels, icons: drawn.map((d) => [d.icao, d.x, d.y, d.icao === orvane.selected]), panels,
                  view: [0, 0, map.width, map.height]});
    }
    return out;
}"""
# Whether each canvas of the map (the base map's and the aircraft's) covers the map's container.
COVERED = """() => {
    const map = orvane.map.getContainer().getBoundingClientRect();
    return [...document.querySelectorAll('#map canvas')].map((c) => {
        const r = c.getBoundingClientRect();
        return r.left <= map.left && r.top <= map.top && r.right >= map.right && r.bottom >= map.bottom;
    });
}"""


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def icon_box(x, y, selected):
    # The plane's ink within its image of 30 pixels (34 for the selected one).
    side = 30 if selected else 26
    return [x - side / 2, y - side / 2, side, side]


class WebappMapView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        web, feed_port = free_port(), free_port()
        cls.orvane = start_orvane(web, "--inServer", str(feed_port), "--location", "%s:%s" % RECEIVER, cwd=cls.work)
        cls.feed = Feed(feed_port, COUNT, centre=RECEIVER).start()
        cls.url = "http://127.0.0.1:%d/" % web
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.feed.stop()
        cls.orvane.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def open(self, width=1600, height=900):
        self.browser.open(self.url, width=width, height=height)
        self.browser.wait("() => window.orvane && orvane.mapReady && orvane.aircraftLayer.aircraft.size >= %d"
                          % (COUNT * 0.98), deadline=60, what="the feed's aircraft on the map")
        # The page's own first move to the receiver, animated, would swallow the test's.
        self.browser.wait("() => orvane.mapLayer.centred", what="the map on the receiver")
        self.browser.eval(SETTLED)

    def view(self, zoom, centre=RECEIVER):
        self.browser.eval("() => { orvane.map.setView(%s, %s, {animate: false}); return true; }"
                          % (json.dumps(centre), zoom))
        return self.browser.eval(SETTLED)

    def test_a_wheel_notch_zooms_one_level_and_finer_steps_by_fractions_about_the_pointer(self):
        self.open()
        self.assertEqual(self.view(7), 7)
        start = self.browser.eval(RECEIVER_AT)
        cases = [
            # (wheel events of dy pixels, zoom after them)
            ("one notch in", [-100], 8),
            ("three notches out", [120, 120, 120], 5),
            ("a trackpad's ten small steps in", [-6] * 10, 5.6),
            ("one notch in from a fraction: the next whole level", [-100], 6),
        ]
        for what, steps, zoom in cases:
            with self.subTest(what):
                for dy in steps:
                    self.browser.call("wheel", x=start["pageX"], y=start["pageY"], dy=dy)
                self.assertAlmostEqual(self.browser.eval(SETTLED), zoom, delta=0.05)
                # The point under the pointer (the receiver) stays put.
                at = self.browser.eval(RECEIVER_AT)
                self.assertAlmostEqual(at["x"], start["x"], delta=1.5)
                self.assertAlmostEqual(at["y"], start["y"], delta=1.5)
        # A wheel counted in lines (three a notch, as some browsers send it) is a notch as well.
        self.browser.eval("""() => orvane.map.getContainer().dispatchEvent(new WheelEvent('wheel',
            {deltaY: 3, deltaMode: 1, clientX: %(pageX)s, clientY: %(pageY)s, bubbles: true, cancelable: true}))"""
                          % start)
        self.assertAlmostEqual(self.browser.eval(SETTLED), 5, delta=0.001)

    def test_callsigns_stay_from_reply_to_reply_beside_their_aircraft_and_off_the_panels(self):
        self.open()
        self.browser.call("click", selector="#list-hide")
        self.view(9)
        # The pointer away from the map: the aircraft under it would take a place of its own.
        self.browser.call("mouse", action="move", x=800, y=5)
        replies = self.browser.eval("() => (%s)(%d)" % (LABELS_PER_REPLY, LABEL_REPLIES + 1))[1:]
        # The labels of the aircraft well inside the map in every reply (at its edges aircraft come and go).
        inside = set.intersection(*({icao for icao, x, y, _ in r["icons"]
                                     if 100 < x < r["view"][2] - 100 and 100 < y < r["view"][3] - 100}
                                    for r in replies))
        shown = [len(inside & set(r["labels"])) for r in replies]
        # Whether each label is shown, reply by reply ('#' shown, '.' not), of those that came or went.
        states = {icao: "".join("#" if icao in r["labels"] else "." for r in replies) for icao in inside}
        changed = {icao: s for icao, s in states.items() if "#" in s and "." in s}
        blinking = sorted(icao for icao, s in changed.items() if re.search(r"#\.{1,2}#|\.#{1,2}\.", s))
        print("\nlabels shown %s; %d came or went, %d of them back within two replies"
              % (shown, len(changed), len(blinking)))
        self.assertGreater(min(shown), 50)
        # Aircraft move a pixel or so a second at this zoom: a label comes or goes where that frees or takes its
        # place, and does not come back or go again within seconds (but one in fifty in ten seconds).
        self.assertLessEqual(len(blinking), min(shown) * 0.02 * LABEL_REPLIES / 10,
                             "labels that blink: %s" % blinking)
        last = replies[-1]
        over_icons = [icao for icao, box in last["labels"].items()
                      if any(other != icao and overlap(box, icon_box(x, y, selected))
                             for other, x, y, selected in last["icons"])]
        self.assertEqual(over_icons, [], "callsigns over another aircraft")

        # With the list and a selected aircraft's panel over the map, the panel whole: its profile chart, drawn when
        # the track's reply comes, makes it taller, and the callsigns give way at the next reply of the feed.
        self.browser.call("click", selector="#list-show")
        self.browser.eval("() => orvane.select('%06X', false)" % self.feed.aircraft[0]["icao"])
        self.browser.wait("() => orvane.profile.chart && document.querySelector('#ac-profile canvas')",
                          what="the selected aircraft's profile")
        last = self.browser.eval("() => (%s)(2)" % LABELS_PER_REPLY)[-1]
        self.browser.screenshot("map-labels-1000.png")
        self.assertTrue(last["panels"])
        under_panels = [icao for icao, box in last["labels"].items() if any(overlap(box, p) for p in last["panels"])]
        self.assertEqual(under_panels, [], "callsigns under the list or the panel")
        # The selected aircraft's callsign shows whatever lies beside it.
        chosen = self.browser.eval("() => orvane.selected")
        self.assertIn(chosen, last["labels"])

    def test_the_canvases_keep_up_with_a_long_drag(self):
        self.open()
        self.view(8)
        self.assertEqual(self.browser.eval(COVERED), [True, True])
        # Two fifths of the map's width and a third of its height, the button held: far beyond the tenth of the view
        # that the canvases reach beyond each side.
        self.browser.call("mouse", action="move", x=1100, y=600)
        self.browser.call("mouse", action="down")
        for i in range(1, 21):
            self.browser.call("mouse", action="move", x=1100 - 32 * i, y=600 - 15 * i)
        try:
            self.browser.wait("() => (%s)().every((c) => c)" % COVERED, 
                              what="the canvases over the whole map during the drag")
            self.browser.screenshot("map-long-drag.png")
        finally:
            self.browser.call("mouse", action="up")

    def test_the_map_keeps_a_selected_aircraft_in_sight_at_zoom_11(self):
        # On a phone, where the free part of the map is smallest.
        self.open(390, 844)
        icao = "%06X" % self.feed.aircraft[FAST]["icao"]
        self.view(11, self.browser.eval("() => [orvane.aircraftLayer.get('%s').lat, "
                                        "orvane.aircraftLayer.get('%s').lng]" % (icao, icao)))
        self.browser.eval("() => { orvane.select('%s', true); return true; }" % icao)
        self.browser.eval(SETTLED)
        where = """() => {
            const a = orvane.aircraftLayer.get('%s'), at = orvane.map.latLngToContainerPoint([a.lat, a.lng]);
            const free = orvane.freePart();
            // The share of the free part's width and height between the aircraft and the nearer edge.
            return {x: Math.min(at.x - free.left, free.right - at.x) / (free.right - free.left),
                    y: Math.min(at.y - free.top, free.bottom - at.y) / (free.bottom - free.top)};
        }""" % icao
        first = self.browser.eval(where)
        self.assertGreater(min(first["x"], first["y"]), 0.4, "the selected aircraft is not put in the middle")
        # 30 s at 479 kt is 150 pixels at this zoom.
        self.browser.eval("() => new Promise((r) => setTimeout(r, 30000))")
        later = self.browser.eval(where)
        self.browser.screenshot("phone-follow-selected.png")
        print("\nselected aircraft from the nearer edge: %s then %s" % (first, later))
        self.assertGreater(min(later["x"], later["y"]), 0.25, "the selected aircraft drifts out of the middle")


if __name__ == "__main__":
    unittest.main()
