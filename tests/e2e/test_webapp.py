"""The embedded web application in headless Chromium, against the real binary fed a replayed recording:
its files, the requests it makes, the map, the list, the aircraft panel, the charts, the log, authentication
and a restart of the program."""

import base64
import http.client
import json
import os
import re
import shutil
import socket
import tempfile
import threading
import unittest

import browser_harness
from browser_harness import Browser
from orvane_harness import Orvane, TEST_DATA, free_port, wait_for

WEBAPP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "webapp")
SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
# The recording's aircraft fly over the eastern Mediterranean.
LOCATION = "34.75:32.4"

NAMED_FILES = """index.html
js/app.js js/app-instance.js js/rpc.js js/bootstrap.min.js js/bootstrap-select.min.js js/highcharts-downsample.js
js/jQueryRotateCompressed.2.3.js js/jquery-3.5.1.min.js js/jquery-ui.min.js js/jquery.cookie.js
js/markerwithlabel_packed.js js/richmarker-compiled.js
css/bootstrap.min.css css/bootstrap-select.min.css css/local.css
fonts/glyphicons-halflings-regular.eot fonts/glyphicons-halflings-regular.svg fonts/glyphicons-halflings-regular.ttf
fonts/glyphicons-halflings-regular.woff fonts/glyphicons-halflings-regular.woff2
img/addpoint.png img/addpoint_base.png img/adsb.png img/adsbl.png img/aircraft.jpg img/airplane-mlat.png
img/airplane-selected.png img/airplane.png img/arrow-down.png img/arrow-left.png img/arrow-up.png img/dot2.png
img/dot4.png img/down.png img/favicon.ico img/glyphicons-halflings-white.png img/glyphicons-halflings.png
img/hidelist.png img/left.png img/location.png img/logo.png img/mlat.png img/modeac.png img/modes.png
img/question-mark.png img/showlist.png img/stalk-cross.png img/stalk-line.png img/tower-selected.png img/tower.png
img/up.png""".split()

MIME = {"html": "text/html", "png": "image/png", "jpg": "image/jpeg", "css": "text/css",
        "js": "application/x-javascript"}


def get(port, path, auth=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    headers = {"Authorization": "Basic " + base64.b64encode(auth.encode()).decode()} if auth else {}
    conn.request("GET", path, headers=headers)
    reply = conn.getresponse()
    body = reply.read()
    conn.close()
    return reply.status, reply.getheader("Content-Type"), body


def post_json(port, req, data):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    conn.request("POST", "/json", body=json.dumps({"req": req, "data": data}))
    reply = json.loads(conn.getresponse().read())
    conn.close()
    return reply


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        return True
    except OSError:
        return False


def start_orvane(web_port, *extra, cwd, env=None):
    orvane = Orvane("--web", str(web_port), *extra, cwd=cwd, env=env)
    wait_for(lambda: listening(web_port), what="the web server")
    return orvane


class Replay:
    """Replays the recording's frames as AVR lines into a TCP input, in a loop, at about 250 frames a second."""

    def __init__(self, port, path=os.path.join(TEST_DATA, "modes-go-example1.txt")):
        with open(path) as f:
            self.lines = [("*%s;\r\n" % line.strip().upper()).encode() for line in f if line.strip()]
        self.port = port
        self.stop_event = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop_event.is_set():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as sock:
                    while not self.stop_event.is_set():
                        for i in range(0, len(self.lines), 25):
                            sock.sendall(b"".join(self.lines[i:i + 25]))
                            if self.stop_event.wait(0.1):
                                return
            except OSError:
                self.stop_event.wait(0.2)

    def stop(self):
        self.stop_event.set()
        self.thread.join(10)


setUpModule = browser_harness.require_browser


class WebappFiles(unittest.TestCase):
    def test_every_file_answers_with_its_type(self):
        flags = sorted("img/flags/" + name for name in os.listdir(os.path.join(WEBAPP, "img", "flags")))
        self.assertEqual(len(flags), 400)
        with open(os.path.join(SOURCES, "codec", "CountryTable.cpp")) as f:
            table = re.findall(r'"([^"]+\.bmp)"\}', f.read())
        for name in set(table) | {"Blank.bmp", "NoFlag.bmp", "Not_Allocated.bmp"}:
            self.assertIn("img/flags/" + name, flags)
        paths = NAMED_FILES + flags
        self.assertEqual(len(set(paths)), 452)
        work = tempfile.mkdtemp()
        port = free_port()
        orvane = start_orvane(port, cwd=work)
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            for path in paths:
                conn.request("GET", "/" + path)
                reply = conn.getresponse()
                body = reply.read()
                with self.subTest(path=path):
                    self.assertEqual(reply.status, 200)
                    self.assertEqual(reply.getheader("Content-Type"), MIME.get(path.rsplit(".", 1)[-1], "text/plain"))
                    self.assertGreater(len(body), 0)
                    if path.startswith("img/flags/"):
                        self.assertEqual(body[:2], b"BM")
            # Stale copies of the page are not served.
            for path in ("index.html.orig", "index.html.orig.1"):
                gone = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                gone.request("GET", "/" + path)
                with self.subTest(path=path):
                    self.assertEqual(gone.getresponse().status, 404)
                gone.close()
            conn.close()
        finally:
            orvane.stop()
            shutil.rmtree(work, ignore_errors=True)


class ReplayedProgram(unittest.TestCase):
    """The program at LOCATION fed the replayed recording, with `ARGS` besides and `ENV` as its environment, and one
    browser: a class's tests share them."""

    ARGS = ()
    ENV = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.web, cls.input = free_port(), free_port()
        cls.orvane = start_orvane(cls.web, "--inServer", str(cls.input), "--location", LOCATION, *cls.ARGS,
                                  cwd=cls.work, env=cls.ENV)
        cls.replay = Replay(cls.input)
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.replay.stop()
        cls.orvane.stop()
        shutil.rmtree(cls.work, ignore_errors=True)


class WebappPage(ReplayedProgram):
    """One program, one page: the checks share them, in the order of their names."""

    ARGS = ("--add-reference-point", "34.9:32.0:Tower", "--add-points", "35.0:32.6:Cape")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.browser.open("http://127.0.0.1:%d/" % cls.web)
        cls.browser.wait("() => window.orvane && orvane.aircraftLayer && orvane.aircraftLayer.drawn().length > 0",
                         deadline=40, what="a first aircraft on the map")

    def test_1_asks_the_map_key_then_the_version(self):
        posts = [json.loads(body) for body in self.browser.call("events")["posts"]]
        self.assertEqual(posts[0], {"req": "googleKey", "data": {}})
        self.assertEqual(posts[1], {"req": "getStats", "data": {"statsType": "ver"}})
        version = post_json(self.web, "getStats", {"statsType": "ver"})["stats"]["version"]
        self.browser.wait("() => document.getElementById('pill-version').textContent === %s" % json.dumps(version))

    def test_2_map_and_list_show_every_positioned_aircraft_at_its_place(self):
        # The feed stops first: the page, once it has applied two more replies, must show exactly what the
        # program holds (values stay for 30 s without messages).
        self.replay.stop()
        replies = self.browser.eval("() => orvane.perf.flights.length")
        self.browser.wait("() => orvane.perf.flights.length >= %d" % (replies + 2), what="two more flights replies")
        result = self.browser.wait("""async () => {
            const reply = await Rpc.stats('flights', {id: 0});
            const markers = {};
            orvane.aircraftLayer.drawn().forEach(d => { markers[d.icao] = {lat: d.lat, lng: d.lng}; });
            // The aircraft no longer heard are listed under their folded heading, and are not on the map.
            const rows = [...document.querySelectorAll('#aircraft-table tbody tr[data-icao]:not(.stale)')]
                .map(tr => tr.dataset.icao);
            const heard = Object.values(orvane.aircraft).filter(a => a.f.Y !== true && a.f.Y !== 'true')
                .map(a => a.icao);
            const positioned = (reply.stats.flights || []).filter(f => f.LA !== undefined && f.LA !== '' &&
                f.I !== undefined && f.Y !== true && f.Y !== 'true')
                .map(f => ({icao: String(f.I).toUpperCase().padStart(6, '0'), lat: +f.LA, lon: +f.LO}));
            return positioned.length ? {positioned, markers, rows, held: heard} : null;
        }""", what="positioned aircraft")
        self.assertEqual(sorted(result["rows"]), sorted(result["held"]))
        for ac in result["positioned"]:
            with self.subTest(icao=ac["icao"]):
                self.assertIn(ac["icao"], result["rows"])
                self.assertIn(ac["icao"], result["markers"])
                marker = result["markers"][ac["icao"]]
                self.assertAlmostEqual(marker["lat"], ac["lat"], places=4)
                self.assertAlmostEqual(marker["lng"], ac["lon"], places=4)
        self.browser.screenshot("map.png")
        self.browser.call("click", selector="#list-hide")
        self.browser.screenshot("map-without-list.png")
        self.browser.call("click", selector="#list-show")
        self.browser.screenshot("list.png")

    def test_3_a_track_line_follows_the_selected_aircraft(self):
        icao = self.browser.eval("() => { const d = orvane.aircraftLayer.drawn()[0]; return d && d.icao; }")
        self.browser.call("click", selector='#aircraft-table tbody tr[data-icao="%s"]' % icao)
        line = self.browser.wait("""() => {
            if (!orvane.trackLine || orvane.selected !== %s) return null;
            const ac = orvane.aircraft[orvane.selected];
            const points = orvane.trackLine.getLatLngs().flat();
            const at = orvane.aircraftLayer.drawn().find(d => d.icao === orvane.selected);
            return at && points.length >= 2 ? {points, at: {lat: at.lat, lng: at.lng}, held: ac.track.length} : null;
        }""" % json.dumps(icao), what="the selected aircraft's track")
        self.assertGreaterEqual(line["held"], 1)
        self.assertEqual(line["points"][-1], line["at"])
        self.assertFalse(self.browser.eval("() => document.getElementById('aircraft-panel').hidden"))
        self.assertEqual(self.browser.eval("() => document.getElementById('ac-icao').textContent"), icao)
        # The panel moves by its head: the page makes it draggable only when jQuery UI's script has done its part.
        self.assertTrue(self.browser.eval("() => document.getElementById('aircraft-panel').classList.contains('ui-draggable')"))
        self.browser.wait("() => document.querySelector('#ac-profile canvas')", what="the flight profile chart")
        self.browser.screenshot("aircraft-panel.png")

    def test_3_every_path_of_the_map_is_on_its_canvas(self):
        # The browser rasters an SVG layer anew, tile by tile, each time the view settles: the range rings, the range
        # outline and the track are drawn on the map's canvas instead.
        paths = self.browser.wait("""() => {
            const rings = [];
            orvane.mapLayer.pointLayer.eachLayer((l) => { if (l instanceof L.Circle) rings.push(l); });
            const paths = [orvane.mapLayer.rangeOutline, orvane.trackLine, ...rings];
            return paths.every(Boolean) && rings.length ? paths.map((p) => p._renderer instanceof L.Canvas) : null;
        }""", deadline=30, what="the range rings, the range outline and a track")
        self.assertNotIn(False, paths)
        self.assertEqual(self.browser.eval("() => document.querySelectorAll('#map svg').length"), 0)

    def test_3_the_profile_reads_24_hour_time(self):
        texts = self.browser.wait("""() => {
            const chart = orvane.profile.chart;
            if (!chart || !chart.axes[0]._values || !chart.data[0].length) return null;
            chart.setCursor({left: chart.bbox.width / devicePixelRatio / 2, top: 10});
            const legend = chart.root.querySelector('.u-legend .u-series:first-child .u-value');
            return chart.axes[0]._values.concat(legend ? [legend.textContent] : []);
        }""", what="the profile's time axis")
        self.assertGreaterEqual(len(texts), 2)
        for text in texts:
            self.assertRegex(text, r"^\d\d:\d\d(:\d\d)?$")

    def test_4_statistics_charts_draw_non_empty_canvases(self):
        self.browser.call("click", selector='a[data-view="stats"]')
        drawn = self.browser.wait("""() => {
            const ids = ['chart-hours', 'chart-month', 'chart-month-aircraft', 'chart-distances', 'chart-df', 'chart-adsb'];
            const canvases = ids.map(id => document.querySelector('#' + id + ' canvas'));
            canvases.push(document.getElementById('chart-week'), document.getElementById('chart-polar'));
            if (canvases.some(c => !c)) return null;
            const inked = c => {
                const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
                let n = 0;
                for (let i = 3; i < data.length; i += 4) if (data[i]) n++;
                return n;
            };
            const counts = canvases.map(inked);
            return counts.every(n => n > 100) ? counts : null;
        }""", what="every chart drawn")
        self.assertEqual(len(drawn), 8)
        self.assertNotEqual(self.browser.eval("() => document.getElementById('counter-cards').textContent"), "")
        # The statistics scroll inside the page: a tall window shows them all.
        self.browser.call("viewport", width=1600, height=1800)
        self.browser.screenshot("statistics.png")
        self.browser.call("viewport", width=1600, height=900)

    def test_5_the_log_panel_fills(self):
        self.browser.call("click", selector='a[data-view="log"]')
        rows = self.browser.wait("() => document.querySelectorAll('#log-table tbody tr').length", what="log lines")
        self.assertGreater(rows, 0)
        # The level is told once, by its badge.
        lines = self.browser.eval("""() => [...document.querySelectorAll('#log-table tbody tr')].map(tr =>
            [tr.querySelector('.orv-level').textContent, tr.lastElementChild.textContent])""")
        for level, text in lines:
            self.assertNotIn(level, text)
        self.browser.screenshot("log.png")

    def test_6_the_address_bar_and_history_switch_views(self):
        view = "() => [orvane.view, document.querySelector('.orv-tabs li.active a').dataset.view, " \
               "document.querySelector('.orv-view.active').id]"
        shown = lambda v: self.browser.wait("() => (%s)().join() === %s" % (view, json.dumps("%s,%s,view-%s" % (v, v, v))),
                                            what="the view " + v)
        self.browser.call("click", selector='a[data-view="map"]')
        self.browser.call("click", selector='a[data-view="stats"]')
        self.browser.call("click", selector='a[data-view="weather"]')
        shown("weather")
        self.browser.eval("() => history.back()")
        shown("stats")
        self.browser.eval("() => history.back()")
        shown("map")
        self.browser.eval("() => history.forward()")
        shown("stats")
        # A hash typed into the address bar.
        self.browser.eval("() => { location.hash = '#log'; }")
        shown("log")
        self.browser.eval("() => { location.hash = '#map'; }")
        shown("map")

    def test_9_no_console_error_or_failed_request(self):
        events = self.browser.call("events")
        self.assertEqual(events["errors"], [])
        self.assertEqual(events["failed"], [])
        self.assertEqual(events["statuses"], [])


if __name__ == "__main__":
    unittest.main()
