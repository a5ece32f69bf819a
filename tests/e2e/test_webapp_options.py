"""The page with the program's options: the web log switched off, Basic authentication, and a restart of the
program under an open page."""

import json
import shutil
import tempfile
import time
import unittest

import browser_harness
from browser_harness import Browser
from orvane_harness import free_port, wait_for
from test_webapp import Replay, get, start_orvane


setUpModule = browser_harness.require_browser


class WebappOptions(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.browser = Browser()
        self.orvane = None

    def tearDown(self):
        self.browser.close()
        if self.orvane:
            self.orvane.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def test_the_incremental_aircraft_protocol(self):
        # Replies shaped as the program's, handed to the page's own handler: removals and track resets are rare
        # in a short recording, and numbers where texts were meant come only from some addresses and squawks.
        port = free_port()
        self.orvane = start_orvane(port, cwd=self.work)
        self.browser.open("http://127.0.0.1:%d/" % port)
        self.browser.wait("() => window.orvane && orvane.mapReady")
        steps = self.browser.eval("""() => {
            const seen = () => ({
                rows: [...document.querySelectorAll('#aircraft-table tbody tr[data-icao]')].map(r => r.textContent),
                markers: orvane.aircraftLayer.drawn().map(d => [d.icao, d.lat, d.lng]),
                track: orvane.selected && orvane.aircraft[orvane.selected] ? orvane.aircraft[orvane.selected].track.length : null,
                line: orvane.trackLine ? orvane.trackLine.getLatLngs().flat().length : 0,
            });
            const apply = (flights, trackOf) => {
                orvane.applyFlights({M: false, epoch: 900, flights}, false, trackOf);
                orvane.map.setView([51.5, 0.25], 8, {animate: false});
                orvane.aircraftLayer.draw();
                return seen();
            };
            const out = [];
            out.push(apply([{SQ: 7700, A: '35000', LA: '51.5', LO: '0.25', T: '90', CS: 1234, I: 484021},
                            {CS: 'NOI'}]));
            out.push(apply([{A: '', I: '484021'}]));
            orvane.select('484021');
            out.push(apply([{TRACK: [['51.4', '0.1', '35000'], ['51.45', '0.2', '35000', 'U']], I: '484021'}], '484021'));
            out.push(apply([{FSYNC: true, TRACK: [['51.5', '0.25', '35000']], I: '484021'}], '484021'));
            out.push(apply([{LA: '', LO: '', I: '484021'}], '484021'));
            out.push(apply([{R: true, I: '484021'}]));
            return out;
        }""")
        added, cancelled, tracked, reset, unpositioned, removed = steps
        self.assertEqual(added["markers"], [["484021", 51.5, 0.25]])
        # The cells run together: address, callsign, altitude, track, squawk (the object without "I" is ignored).
        self.assertEqual(added["rows"], ["484021" "1234" "35000" "90" "7700"])
        self.assertEqual(cancelled["rows"], ["484021" "1234" "90" "7700"])
        self.assertEqual((tracked["track"], tracked["line"]), (2, 3))
        self.assertEqual((reset["track"], reset["line"]), (1, 2))
        self.assertEqual(unpositioned["markers"], [])
        self.assertEqual(len(unpositioned["rows"]), 1)
        self.assertEqual((removed["rows"], removed["markers"], removed["track"]), ([], [], None))

    def test_a_map_key_offers_the_online_map_without_loading_it(self):
        port = free_port()
        self.orvane = start_orvane(port, "--google-key", "KEY123", cwd=self.work)
        self.browser.open("http://127.0.0.1:%d/" % port)
        self.browser.wait("() => window.orvane && orvane.mapReady")
        labels = self.browser.eval("() => [...document.querySelectorAll('.leaflet-control-layers-base label')]"
                                   ".map(l => l.textContent.trim())")
        self.assertEqual(labels, ["Embedded map", "Online map"])
        # The wall screen may be offline: nothing outside is asked for until the owner picks the online map.
        self.browser.wait("() => document.querySelector('.leaflet-overlay-pane canvas')", what="the drawn base map")
        self.assertEqual(self.browser.call("events")["failed"], [])
        # The switcher's images (its style sheet's, normal and high-density screens) are served.
        images = self.browser.eval("""async () => {
            const toggle = document.querySelector('.leaflet-control-layers-toggle');
            const sheet = [...document.styleSheets].find(s => [...s.cssRules].some(r => /layers-2x/.test(r.cssText)));
            const urls = [getComputedStyle(toggle).backgroundImage.replace(/^url\\("?|"?\\)$/g, '')];
            for (const rule of sheet.cssRules) for (const m of rule.cssText.matchAll(/url\\("?([^")]+)"?\\)/g)) urls.push(m[1]);
            return Promise.all(urls.map(u => fetch(u).then(r => [u, r.status, r.headers.get('Content-Type')])));
        }""")
        self.assertGreaterEqual(len(images), 4)
        for url, status, kind in images:
            with self.subTest(url=url):
                self.assertEqual((status, kind), (200, "image/png"))
        self.assertEqual(self.browser.call("events")["statuses"], [])

    def test_the_online_map_out_of_reach_is_said_and_the_embedded_map_returns(self):
        port = free_port()
        self.orvane = start_orvane(port, "--google-key", "KEY123", cwd=self.work)
        self.browser.open("http://127.0.0.1:%d/" % port)
        self.browser.wait("() => window.orvane && orvane.mapReady")
        # The browser of these tests reaches no host but the program: the tiles fail as they would offline.
        self.browser.call("hover", selector=".leaflet-control-layers")
        self.browser.call("click", selector=".leaflet-control-layers-base label:nth-child(2) input")
        text = self.browser.wait("() => !document.getElementById('error-bar').hidden && "
                                 "document.getElementById('error-text').textContent", what="the message")
        self.assertIn("online map cannot be reached", text)
        checked = self.browser.eval("() => [...document.querySelectorAll('.leaflet-control-layers-base label')]"
                                    ".filter(l => l.querySelector('input').checked).map(l => l.textContent.trim())")
        self.assertEqual(checked, ["Embedded map"])
        self.browser.screenshot("online-map-unreachable.png")

    def test_log_panel_says_when_the_web_log_is_disabled(self):
        port = free_port()
        self.orvane = start_orvane(port, "--disable-web-log", cwd=self.work)
        self.browser.open("http://127.0.0.1:%d/#log" % port)
        text = self.browser.wait("() => document.querySelector('#log-table tbody') && "
                                 "document.querySelector('#log-table tbody').textContent", what="the log line")
        self.assertIn("Web Log Disabled.", text)

    def test_a_restart_of_the_program_is_noticed_and_redrawn(self):
        web, feed = free_port(), free_port()
        self.orvane = start_orvane(web, "--inServer", str(feed), cwd=self.work)
        replay = Replay(feed)
        try:
            self.browser.open("http://127.0.0.1:%d/" % web)
            first = self.browser.wait("() => orvane.startTime !== null && Object.keys(orvane.aircraft).length && "
                                      "orvane.startTime", deadline=40, what="aircraft from the first run")
            redraws = self.browser.eval("() => orvane.perf.tracks.length")
            self.orvane.stop()
            # The statistics' start time is in whole seconds: the second run must begin in a later one.
            wait_for(lambda: int(time.time()) > int(first) + 1, deadline=5)
            self.orvane = start_orvane(web, "--inServer", str(feed), cwd=self.work)
            self.browser.wait("() => String(orvane.startTime) !== %s && orvane.perf.tracks.length > %d"
                              % (json.dumps(str(first)), redraws), deadline=30, what="the redraw after the restart")
            self.browser.wait("() => Object.keys(orvane.aircraft).length > 0", deadline=40,
                              what="aircraft from the second run")
        finally:
            replay.stop()


    def test_error_texts_of_failed_requests(self):
        port = free_port()
        self.orvane = start_orvane(port, cwd=self.work)
        self.browser.open("http://127.0.0.1:%d/" % port)
        texts = self.browser.wait("""async () => {
            if (!window.Rpc) return null;
            const text = p => p.then(() => 'accepted', e => e);
            return [
                Rpc.replyError({status: 'OK'}),
                Rpc.replyError({status: 'ERROR', message: 'No such thing'}),
                Rpc.replyError({status: 'ERROR'}),
                Rpc.replyError({message: 'no status'}),
                await text(Rpc.stats('no such type')),
                await text(Rpc.call('googleKey', {})),
                await (() => { Rpc.url = '/json-nowhere'; return text(Rpc.stats('ver')); })(),
            ];
        }""")
        self.assertEqual(texts, [None, "Error: No such thing", "Error: Error without message", "Unexpected response.",
                                 "Error: Invalid stats type", "Error: No Google Maps API key provided",
                                 "Error ajax request"])

    def test_authentication_is_asked_and_works(self):
        port = free_port()
        self.orvane = start_orvane(port, "--web-auth", "owner:s3cret", cwd=self.work)
        self.assertEqual(get(port, "/")[0], 401)
        self.assertEqual(get(port, "/", auth="owner:wrong")[0], 401)
        self.assertEqual(get(port, "/", auth="owner:s3cret")[0], 200)
        self.assertEqual(self.browser.open("http://127.0.0.1:%d/" % port, user="owner", password="s3cret"), 200)
        self.browser.wait("() => window.orvane && orvane.mapReady", what="the map key's reply")
        events = self.browser.call("events")
        self.assertEqual((events["errors"], events["failed"], events["statuses"]), ([], [], []))


if __name__ == "__main__":
    unittest.main()
