"""The page's weather and NOTAM panels and the aircraft panel's outside information, against TLS stand-ins of
the outside services: METAR, TAF, NOTAM paging, airport details and aircraft photos, and a service that fails."""

import json
import os
import shutil
import tempfile
import unittest

import browser_harness
from browser_harness import Browser
from orvane_harness import Orvane, SERVED_ADDRESSES, TlsStandin, free_port, wait_for
from test_webapp import listening, post_json

METAR = b"2026/12/12 16:50\nEGLL 121650Z 24012KT 9999 FEW030 08/03 Q1018 NOSIG\n"
TAF = (b"<html><body><script>document.title='run'</script><table>"
       b"<tr><td>TAF</td><td>EGLL 121700Z 1218/1324 24012KT 9999 SCT030</td></tr>"
       b"<tr><td>Forecast</td><td>BECMG 1302/1305 20008KT</td></tr></table></body></html>")


def notams(offset, total=7, page=5):
    items = [{"notamNumber": "A%04d/26" % n, "facilityDesignator": "EGLL", "icaoMessage": "RWY 09L CLSD %d" % n}
             for n in range(offset, min(total, offset + page))]
    return json.dumps({"totalNotamCount": total, "notamList": items, "endRecordCount": offset + len(items)}).encode()


# Each weather panel's failure once all three show one: its lines and its look, beside the look of a report.
FAILURES = """() => {
    const look = (el) => { const s = getComputedStyle(el);
        return [s.color, s.backgroundColor, s.borderTopColor, s.fontFamily, s.fontSize].join(' | '); };
    const panels = {metar: '#metar-text', taf: '#taf-text', notam: '#notam-list'}, shown = {};
    for (const [name, panel] of Object.entries(panels)) {
        const box = document.querySelector(panel + ' .orv-failure');
        if (!box) return null;
        shown[name] = {lines: box.innerText.split('\\n'), look: look(box)};
    }
    shown.report = look(document.getElementById('metar-text'));
    return shown;
}"""

setUpModule = browser_harness.require_browser


class WebappWeather(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        certs = os.path.join(cls.work, "certs")
        info, metar, taf, notam = SERVED_ADDRESSES[:4]
        cls.metar = TlsStandin(certs, metar, body=METAR)
        cls.taf = TlsStandin(certs, taf, body=TAF)
        cls.notam = TlsStandin(certs, notam, body=notams(0))
        cls.info = TlsStandin(certs, info, body=b'{"name": "London Heathrow", "country": "United Kingdom"}')
        env = dict(os.environ, SSL_CERT_FILE=os.path.join(certs, "ca.pem"), ORVANE_INFO_HOST=info,
                   ORVANE_METAR_HOST=metar, ORVANE_TAF_HOST=taf, ORVANE_NOTAM_HOST=notam)
        cls.web = free_port()
        cls.orvane = Orvane("--web", str(cls.web), cwd=cls.work, env=env)
        wait_for(lambda: listening(cls.web), what="the web server")
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.orvane.stop()
        for standin in (cls.metar, cls.taf, cls.notam, cls.info):
            standin.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_weather_and_notams_of_the_chosen_airport(self):
        self.browser.open("http://127.0.0.1:%d/#weather" % self.web)
        self.browser.call("fill", selector="#station-input", value="egll")
        self.browser.call("click", selector="#station-form button[type=submit]")
        report = self.browser.wait("() => document.getElementById('metar-text').textContent.includes('EGLL') && "
                                   "document.getElementById('metar-text').textContent", what="the METAR")
        self.assertEqual(report, "EGLL 121650Z 24012KT 9999 FEW030 08/03 Q1018 NOSIG")
        self.assertEqual(self.browser.eval("() => document.getElementById('metar-time').textContent"), "2026/12/12 16:50")
        self.assertIn(b"/EGLL.TXT", self.metar.last_request())
        rows = self.browser.wait("() => [...document.querySelectorAll('#taf-text tr')].map(tr => tr.textContent)",
                                 what="the TAF rows")
        self.assertEqual(rows, ["TAFEGLL 121700Z 1218/1324 24012KT 9999 SCT030", "ForecastBECMG 1302/1305 20008KT"])
        # The TAF page's own script never runs in ours.
        self.assertEqual(self.browser.eval("() => document.title"), "Orvane")

        self.browser.wait("() => document.querySelectorAll('#notam-list .orv-notam').length === 5", what="5 NOTAMs")
        self.assertIn(b"offset=0&", self.notam.last_request())
        self.notam.body = notams(5)
        self.browser.call("click", selector="#notam-more")
        self.browser.wait("() => document.querySelectorAll('#notam-list .orv-notam').length === 7", what="7 NOTAMs")
        self.assertIn(b"offset=5&", self.notam.last_request())
        self.assertTrue(self.browser.eval("() => document.getElementById('notam-more').hidden"))
        self.browser.screenshot("weather.png")

        # The airport is kept for the next visit.
        self.browser.call("reload")
        self.browser.wait("() => document.getElementById('metar-text').textContent.includes('EGLL')",
                          what="the METAR of the kept airport")

    def test_a_failed_service_says_so_first_and_alike_in_every_panel(self):
        # The TAF service answers 404; the METAR and NOTAM services speak no TLS.
        self.metar.mode, self.taf.mode, self.notam.mode = "junk", "404", "junk"
        try:
            self.browser.open("http://127.0.0.1:%d/#weather" % self.web)
            self.browser.call("fill", selector="#station-input", value="LFPG")
            self.browser.call("click", selector="#station-form button[type=submit]")
            shown = self.browser.wait("() => (%s)()" % FAILURES, what="a failure in every panel")
            # The program's own text, as it answers the same question.
            said = {api: post_json(self.web, "api", dict(api=api, q="LFPG", offset="0"))["message"]
                    for api in ("metar", "notam")}
        finally:
            self.metar.mode = self.taf.mode = self.notam.mode = "ok"
        self.browser.screenshot("weather-failed.png")
        self.assertEqual(shown["taf"]["lines"], ["The server could not get the TAF from the weather service.",
                                                 "Error: HTTP response code: 404"])
        self.assertEqual(shown["metar"]["lines"], ["The server could not get the METAR from the weather service.",
                                                   "Error: " + said["metar"]])
        self.assertEqual(shown["notam"]["lines"], ["The server could not get the NOTAMs from the NOTAM service.",
                                                   "Error: " + said["notam"]])
        # One look for every panel's failure, and not a report's.
        self.assertEqual(shown["metar"]["look"], shown["taf"]["look"])
        self.assertEqual(shown["metar"]["look"], shown["notam"]["look"])
        self.assertNotEqual(shown["metar"]["look"].split(" | ")[0], shown["report"].split(" | ")[0])
        self.assertNotEqual(shown["metar"]["look"].split(" | ")[3], shown["report"].split(" | ")[3])
        # The services back, the panels show their reports as ever.
        self.browser.call("click", selector="#station-form button[type=submit]")
        self.browser.wait("() => document.getElementById('metar-text').textContent === "
                          "'EGLL 121650Z 24012KT 9999 FEW030 08/03 Q1018 NOSIG' && "
                          "document.querySelectorAll('#taf-text tr').length === 2 && "
                          "document.querySelectorAll('#notam-list .orv-notam').length === 5 && "
                          "!document.querySelector('.orv-failure')", what="the reports again")

    def test_a_slow_service_shows_what_the_server_answers(self):
        # The page waits for an outside answer as long as the server may take to give one: a METAR that comes
        # after the page's limit for its other requests is shown, and a TAF service that never answers shows the
        # server's own error once the server's limit ends it. The limits are real: this takes about 20 s.
        asked = self.metar.request_count()
        self.metar.released.clear()
        self.metar.mode, self.taf.mode = "held", "silent"
        try:
            self.browser.open("http://127.0.0.1:%d/#weather" % self.web)
            self.browser.call("fill", selector="#station-input", value="KSFO")
            self.browser.call("click", selector="#station-form button[type=submit]")
            wait_for(lambda: self.metar.request_count() > asked, what="the METAR request")
            # The page's limit for its other requests, on its own clock, from after it sent this one.
            waiting = self.browser.eval("""async () => {
                await new Promise((done) => setTimeout(done, Rpc.timeoutMs + 1000));
                return document.getElementById('metar-text').textContent; }""")
            self.metar.released.set()
            report = self.browser.wait("() => { const text = document.getElementById('metar-text').textContent;"
                                       "return text !== '\u2026' && text; }", what="the METAR panel")
            taf = self.browser.wait("() => { const box = document.querySelector('#taf-text .orv-failure');"
                                    "return box && box.innerText.split('\\n'); }",
                                    deadline=60.0, what="the TAF panel's failure")
        finally:
            self.metar.mode = self.taf.mode = "ok"
            self.metar.released.set()
        self.assertEqual(waiting, "\u2026")
        self.assertEqual(report, "EGLL 121650Z 24012KT 9999 FEW030 08/03 Q1018 NOSIG")
        path = self.taf.last_request().split(b" ")[1].decode()
        self.assertEqual(taf, ["The server could not get the TAF from the weather service.",
                               "Error: Read timeout https://%s%s" % (self.taf.address, path)])


if __name__ == "__main__":
    unittest.main()
