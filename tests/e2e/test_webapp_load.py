"""The page under a synthetic feed of 500 aircraft: every one of them on the map at its place."""

import shutil
import tempfile
import time
import unittest

import browser_harness
from browser_harness import Browser
from orvane_harness import free_port
from synthetic_feed import Feed
from test_webapp import start_orvane


setUpModule = browser_harness.require_browser


class WebappManyAircraft(unittest.TestCase):
    def test_five_hundred_aircraft_are_all_on_the_map_at_their_places(self):
        work = tempfile.mkdtemp()
        web, feed_port = free_port(), free_port()
        orvane = start_orvane(web, "--inServer", str(feed_port), "--location", "51.0:0.0", cwd=work)
        feed = Feed(feed_port, 500, centre=(51.0, 0.0)).start()
        browser = Browser()
        try:
            browser.open("http://127.0.0.1:%d/" % web)
            browser.wait("() => window.orvane && orvane.aircraftLayer && "
                         "orvane.aircraftLayer.drawn().length === 500", deadline=60, what="500 aircraft on the map")
            at = time.time()
            markers = browser.eval("""() => {
                const out = {};
                orvane.aircraftLayer.drawn().forEach(d => { out[d.icao] = {lat: d.lat, lng: d.lng}; });
                return out;
            }""")
            for ac in feed.aircraft:
                icao = "%06X" % ac["icao"]
                lat, lon, _, _ = feed.state(ac, at)
                with self.subTest(icao=icao):
                    self.assertIn(icao, markers)
                    self.assertAlmostEqual(markers[icao]["lat"], lat, delta=0.02)
                    self.assertAlmostEqual(markers[icao]["lng"], lon, delta=0.02)
            browser.screenshot("map-500.png")
            applied = browser.eval("() => orvane.perf.flights.map(f => f.applyMs)")
            print("\n500 aircraft: %d flights replies applied, slowest %.1f ms" % (len(applied), max(applied)))
        finally:
            browser.close()
            feed.stop()
            orvane.stop()
            shutil.rmtree(work, ignore_errors=True)



if __name__ == "__main__":
    unittest.main()
