"""The aircraft on the map's canvas, seen as the user sees them: drawn at their places, picked by a click and by the
pointer, callsigns that never overlap (the selected aircraft and emergencies first), and a page whose DOM does not
grow with the number of aircraft. The aircraft are replies shaped as the program's, handed to the page's own
handler, so that their places are known to the pixel. And the map under the wheel: a notch of a mouse is one level,
a flick of a free-spinning wheel or a trackpad's swipe a few, never back on the way, and the place under the pointer
stays there."""

import json
import shutil
import tempfile
import unittest

import browser_harness
from browser_harness import Browser
from orvane_harness import free_port
from test_webapp import start_orvane

setUpModule = browser_harness.require_browser

# Hands the page n aircraft in a square of `spread` degrees around 51 N 0 E, the map centred there at zoom 9.
# extra: objects merged into the aircraft of the same index.
INJECT = """(args) => {
    const flights = [];
    for (let i = 0; i < args.n; i++) {
        const side = Math.ceil(Math.sqrt(args.n));
        flights.push(Object.assign({I: (0x500000 + i).toString(16), CS: 'TST' + String(i).padStart(4, '0'),
            LA: String(51 + args.spread * (Math.floor(i / side) / side - 0.5)),
            LO: String(args.spread * (i % side / side - 0.5)), T: String(i * 37 % 360)}, args.extra[i] || {}));
    }
    orvane.applyFlights({M: false, epoch: 900, flights}, false);
    orvane.map.setView([51, 0], 9, {animate: false});
    return true;
}"""
# The page point of each aircraft drawn, with whether the canvas has ink there.
DRAWN = """() => {
    const canvas = document.querySelector('.orv-aircraft-canvas');
    const box = canvas.getBoundingClientRect(), map = orvane.map.getContainer().getBoundingClientRect();
    const ctx = canvas.getContext('2d');
    return orvane.aircraftLayer.drawn().map((d) => {
        const at = orvane.map.latLngToContainerPoint([d.lat, d.lng]);
        const px = Math.round((map.left + at.x - box.left) * canvas.width / box.width);
        const py = Math.round((map.top + at.y - box.top) * canvas.height / box.height);
        const ink = ctx.getImageData(px - 3, py - 3, 7, 7).data.some((v, i) => i % 4 === 3 && v > 0);
        return Object.assign(d, {pageX: map.left + at.x, pageY: map.top + at.y, atX: at.x, atY: at.y, ink});
    });
}"""

# Waits until the wheel's zoom has nothing left to do and the map has held still for a few frames; answers the zoom
# and where the place that was under the page point (x, y) lies now, in pixels of the map's container, beside the
# point itself.
WHEEL_SETTLED = """async (args) => {
    const m = orvane.map, w = orvane.mapLayer.wheelZoom, frame = () => new Promise((r) => requestAnimationFrame(r));
    const idle = () => !w.gesture.waiting && w.gesture.goal === null && w.asked === null && !w.frame &&
        !m._animatingZoom;
    for (let still = 0; still < 5; still = idle() ? still + 1 : 0) await frame();
    const point = m.mouseEventToContainerPoint({clientX: args.x, clientY: args.y});
    const at = m.latLngToContainerPoint(args.place);
    const frames = window.wheelFrames;
    window.wheelFrames = null;
    return {zoom: m.getZoom(), dx: at.x - point.x, dy: at.y - point.y, frames};
}"""
# From now until the wheel has settled, at every animation frame: the zoom that the map shows, and the zoom that it
# is on its way to.
WHEEL_WATCH = """() => {
    const m = orvane.map, frames = window.wheelFrames = [];
    const tick = () => {
        if (window.wheelFrames !== frames) return;
        frames.push([m.getZoom(), m._animatingZoom ? m._animateToZoom : m.getZoom()]);
        requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return true;
}"""
# The map at zoom 7 about 51 N 0 E; answers the place under the page point (x, y).
WHEEL_START = """(args) => {
    const m = orvane.map;
    m.setView([51, 0], 7, {animate: false});
    const place = m.containerPointToLatLng(m.mouseEventToContainerPoint({clientX: args.x, clientY: args.y}));
    return [place.lat, place.lng];
}"""


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


class WebappCanvas(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        port = free_port()
        cls.orvane = start_orvane(port, cwd=cls.work)
        cls.url = "http://127.0.0.1:%d/" % port
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.orvane.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.browser.open(self.url)
        # After the page's first full redraw, which would drop the aircraft handed to it before.
        self.browser.wait("() => window.orvane && orvane.mapReady && orvane.perf.tracks.length > 0")

    def inject(self, n, spread, extra=None):
        self.browser.eval("() => (%s)(%s)" % (INJECT, json.dumps({"n": n, "spread": spread, "extra": extra or {}})))

    def drawn(self, count):
        return self.browser.wait("() => { const d = (%s)(); return d.length === %d && d; }" % (DRAWN, count),
                                 what="%d aircraft drawn" % count)

    def test_aircraft_are_drawn_at_their_places_and_picked_by_click_and_pointer(self):
        self.inject(4, 0.5)
        drawn = self.drawn(4)
        for d in drawn:
            with self.subTest(icao=d["icao"]):
                self.assertAlmostEqual(d["x"], d["atX"], delta=0.5)
                self.assertAlmostEqual(d["y"], d["atY"], delta=0.5)
                self.assertTrue(d["ink"], "nothing drawn at the aircraft's place")
                self.assertTrue(d["label"].startswith("TST"))
        self.browser.screenshot("map-canvas.png")
        # A click on an aircraft selects it; a click beside every aircraft drops the selection.
        target = drawn[2]
        self.browser.call("mouse", action="click", x=target["pageX"], y=target["pageY"])
        self.browser.wait("() => orvane.selected === %s && !document.getElementById('aircraft-panel').hidden"
                          % json.dumps(target["icao"]), what="the clicked aircraft selected")
        # The pointer over an aircraft marks it and asks for a click.
        other = drawn[1]
        self.browser.call("mouse", action="move", x=other["pageX"] + 4, y=other["pageY"] - 3)
        self.browser.wait("() => orvane.aircraftLayer.hovered === %s && orvane.map.getContainer().style.cursor === "
                          "'pointer'" % json.dumps(other["icao"]), what="the aircraft under the pointer")
        self.browser.call("mouse", action="move", x=other["pageX"] + 60, y=other["pageY"] + 60)
        self.browser.wait("() => orvane.aircraftLayer.hovered === null && !orvane.map.getContainer().style.cursor")
        self.browser.call("mouse", action="click", x=other["pageX"] + 60, y=other["pageY"] + 60)
        self.browser.wait("() => orvane.selected === null", what="the selection dropped")

    def test_callsigns_never_overlap_and_the_selected_and_emergencies_come_first(self):
        # 400 aircraft in a tenth of a degree: most callsigns must give way. The emergency and the selected
        # aircraft have the last addresses, which would otherwise be placed last.
        self.inject(400, 0.1, {398: {"SQ": "7700"}})
        self.browser.eval("() => orvane.select('50018F', false)")
        drawn = self.drawn(400)
        labelled = [d for d in drawn if d["label"]]
        self.assertLess(len(labelled), 200)
        self.assertGreater(len(labelled), 5)
        for i, a in enumerate(labelled):
            for b in labelled[i + 1:]:
                self.assertFalse(overlap(a["box"], b["box"]), "%s and %s overlap" % (a["label"], b["label"]))
        shown = {d["icao"] for d in labelled}
        self.assertIn("50018F", shown)
        self.assertIn("50018E", shown)
        self.browser.screenshot("map-dense-labels.png")
        # The aircraft under the pointer shows its callsign, even where another one stood.
        hidden = next(d for d in drawn if not d["label"])
        self.browser.call("mouse", action="move", x=hidden["pageX"], y=hidden["pageY"])
        self.browser.wait("() => { const d = orvane.aircraftLayer.drawn().find(d => d.icao === %s); "
                          "return orvane.aircraftLayer.hovered === d.icao && d.label; }" % json.dumps(hidden["icao"]),
                          what="the pointed aircraft's callsign")

    def test_the_page_does_not_grow_with_the_aircraft(self):
        # Counted once the page has shown a frame with them all.
        # The page's own poll may answer between the injection and the count: inject again until a frame shows
        # all n.
        count = """async (n) => {
            if (Object.keys(orvane.aircraft).length !== n) (%s)({n, spread: 2.0, extra: {}});
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const held = Object.keys(orvane.aircraft).length;
            return held === n && document.getElementsByTagName('*').length;
        }""" % INJECT
        few = self.browser.wait("() => (%s)(100)" % count, what="100 aircraft shown")
        many = self.browser.wait("() => (%s)(2000)" % count, what="2000 aircraft shown")
        self.assertLessEqual(many - few, 5)

    def test_the_wheel_zooms_by_notches_and_by_a_swipes_distance_about_the_pointer(self):
        # A quick two-finger swipe on a trackpad: twelve events of 90 down to 20 pixels, 16 ms apart. It covers 660
        # pixels; counted as notches it zoomed six levels and more.
        swipe = [-90 + 70 * i / 11 for i in range(12)]
        # Flings of some 2,000 and 4,000 pixels: large events in pairs of one size (taken for notches, they zoomed to
        # the end), and 60 events that decay.
        paired = [-px for px in range(120, 40, -10) for _ in range(2)] + [-20] * 20
        decaying = [-250 * 0.94 ** n for n in range(60)]
        # A spin of nine notches 16 ms apart on a busy page, which merged two pairs of them into one event each.
        merged = [-120, -120, -120, -240, -120, -120, -240]
        cases = [
            # (what, wheel events of dy pixels, ms between them, least and most levels gained)
            ("a quick swipe", swipe, 16, 1.5, 3.0),
            ("a fling whose large events come in pairs", paired, 16, 2, 4),
            ("a decaying fling", decaying, 16, 2, 4),
            ("a slow stroke of 20 small steps", [-4] * 20, 16, 0.75, 0.85),
            ("one notch of a mouse in", [-100], 0, 1, 1),
            ("one notch out", [120], 0, -1, -1),
            ("three notches of a fast spin", [-100] * 3, 30, 3, 3),
            ("three notches 200 ms apart", [-120] * 3, 200, 3, 3),
            # A free-spinning wheel flicked: notches faster than a hand turns a notched wheel.
            ("ten notches 8 ms apart in", [-120] * 10, 8, 2, 4),
            ("ten notches 8 ms apart out", [120] * 10, 8, -4, -2),
            ("ten notches 16 ms apart out", [120] * 10, 16, -4, -2),
            # A hand's deliberate spin.
            ("six notches 60 ms apart", [-120] * 6, 60, 6, 6),
            ("a spin with merged notches in", merged, 16, 2, 4),
            ("a spin with merged notches out", [-dy for dy in merged], 16, -4, -2),
            ("the same spin unmerged in", [-120] * 9, 12, 2, 4),
            ("the same spin unmerged out", [120] * 9, 12, -4, -2),
        ]
        point = {"x": 1000, "y": 400}
        gains = {}
        for what, dys, ms, least, most in cases:
            with self.subTest(what):
                # The events carry the times they were meant for, however late a loaded machine sends them.
                place = self.browser.eval("() => (%s)(%s)" % (WHEEL_START, json.dumps(point)))
                settled = "() => (%s)(%s)" % (WHEEL_SETTLED, json.dumps(dict(point, place=place)))
                self.browser.eval(settled)
                self.browser.eval(WHEEL_WATCH)
                self.browser.call("wheels", x=point["x"], y=point["y"], dys=dys, ms=ms)
                after = self.browser.eval(settled)
                gained = gains[what] = after["zoom"] - 7
                self.assertTrue(least - 1e-6 <= gained <= most + 1e-6, "%.2f levels, %s" % (gained, after))
                # Every event goes one way, and so does the map at every frame: the zoom shown and the one it is
                # on its way to.
                way = 1 if least > 0 else -1
                for shown in (0, 1):
                    zooms = [7] + [f[shown] for f in after["frames"]]
                    back = [(a, b) for a, b in zip(zooms, zooms[1:]) if way * (b - a) < -1e-9]
                    self.assertFalse(back, "zoomed back: %s" % zooms)
                # The place under the pointer stays under it.
                self.assertLessEqual(abs(after["dx"]), 2, after)
                self.assertLessEqual(abs(after["dy"]), 2, after)
        # Two notches merged into one event count as two.
        for way in ("in", "out"):
            self.assertLessEqual(abs(gains["a spin with merged notches " + way] - gains["the same spin unmerged " + way]),
                                 1, gains)


if __name__ == "__main__":
    unittest.main()
