"""The aircraft on the map's canvas, seen as the user sees them: drawn at their places, picked by a click and by the
pointer, callsigns that never overlap (the selected aircraft and emergencies first), and a page whose DOM does not
grow with the number of aircraft. The aircraft are replies shaped as the program's, handed to the page's own
handler, so that their places are known to the pixel."""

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
        self.browser.wait("() => window.orvane && orvane.mapReady")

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


if __name__ == "__main__":
    unittest.main()
