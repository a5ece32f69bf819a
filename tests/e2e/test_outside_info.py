"""The "api" command over /json against loopback stand-ins of the outside services."""

import http.client
import json
import os
import shutil
import tempfile
import threading
import time
import unittest

from orvane_harness import OPEN_FILTER, Orvane, TlsStandin, free_port, make_authority, wait_for, wait_listening
from relay_gaps import RelayGaps

INFO, METAR, TAF, NOTAM = "127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24"
REFUSING = "127.0.0.29"  # nothing listens there
HTTPS_REQUEST_LIMIT = 20.0  # seconds the program gives an outside request, start to end

FIXED_HEAD = (b"Accept: application/json,text/plain\r\nAccept-Encoding: gzip,deflate\r\n"
              b"Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n")


def request_bytes(path, host, body=b""):
    return (b"POST " + path + b" HTTP/1.0\r\nHost: " + host.encode() + b"\r\n" + FIXED_HEAD +
            b"Content-Length: %d\r\n\r\n" % len(body) + body)


class OutsideInformation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvane-api-")
        make_authority(cls.folder)
        cls.services = {address: TlsStandin(cls.folder, address) for address in (INFO, METAR, TAF, NOTAM)}
        cls.web = free_port()
        env = dict(os.environ, SSL_CERT_FILE=os.path.join(cls.folder, "ca.pem"), ORVANE_INFO_HOST=INFO,
                   ORVANE_METAR_HOST=METAR, ORVANE_TAF_HOST=TAF, ORVANE_NOTAM_HOST=NOTAM)
        cls.orvane = Orvane("--web", str(cls.web), cwd=cls.folder, env=env)
        wait_listening(cls.web)

    @classmethod
    def tearDownClass(cls):
        if cls.orvane.proc.poll() is None:
            cls.orvane.stop()
        cls.orvane.__exit__(None, None, None)
        for service in cls.services.values():
            service.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        for service in self.services.values():
            service.mode, service.body = "ok", b"hello"

    def api(self, **data):
        """The reply body of one "api" request, as bytes."""
        connection = http.client.HTTPConnection("127.0.0.1", self.web, timeout=30)
        connection.request("POST", "/json", json.dumps({"req": "api", "data": data}),
                           {"Accept-Encoding": "gzip"})
        reply = connection.getresponse()
        self.assertEqual(reply.status, 200)
        self.assertIsNone(reply.getheader("Content-Encoding"))
        body = reply.read()
        connection.close()
        return body

    def api_json(self, **data):
        return json.loads(self.api(**data))

    def test_each_kind_sends_its_request_and_answers_its_tree(self):
        info, metar, taf, notam = (self.services[a] for a in (INFO, METAR, TAF, NOTAM))
        info.body = b'{"name":"Heathrow","runways":[{"ident":"09L"}]}'
        cases = [
            (info, dict(api="airport", q="LHR"), request_bytes(b"/api/ap_info.json?iata=LHR", INFO)),
            (info, dict(api="airport", q="EGKK"), request_bytes(b"/api/ap_info.json?icao=EGKK", INFO)),
            (info, dict(api="image", q="4CA1F2"), request_bytes(b"/api/ac_thumb.json?n=1&m=4CA1F2", INFO)),
        ]
        for service, data, sent in cases:
            with self.subTest(data=data):
                self.assertEqual(self.api(**data),
                                 b'{"data":{"name":"Heathrow","runways":[{"ident":"09L"}]},"status":"OK"}\n')
                self.assertEqual(service.last_request(), sent)

        # The page splits a METAR at a literal backslash and n; '/' goes escaped.
        metar.body = b"2026/12/12 16:50\nEGLL 121650Z 24010KT 9999 FEW030 11/06 Q1012\n"
        self.assertEqual(self.api(api="metar", q="EGLL"),
                         b'{"data":"2026\\/12\\/12 16:50\\\\nEGLL 121650Z 24010KT 9999 FEW030 11\\/06 Q1012\\\\n",'
                         b'"status":"OK"}\n')
        self.assertEqual(metar.last_request(), request_bytes(b"/data/observations/metar/stations/EGLL.TXT", METAR))

        taf.body = b"<html><table><tr><td>TAF EGLL</td></tr></table></html>"
        self.assertEqual(self.api_json(api="taf", q="EGLL")["data"], taf.body.decode())
        self.assertEqual(taf.last_request(), request_bytes(
            b"/adds/metars/?station_ids=EGLL&std_trans=translated&chk_tafs=on&hoursStr=most+recent+only", TAF))

        notam.body = b'{"totalNotamCount":0,"notamList":[],"endRecordCount":0}'
        self.assertEqual(self.api_json(api="notam", q="KJFK", offset="30")["data"], notam.body.decode())
        form = (b"searchType=0&designatorsForLocation=KJFK&designatorForAccountable=&latDegrees=&latMinutes=0"
                b"&latSeconds=0&longDegrees=&longMinutes=0&longSeconds=0&radius=10&sortColumns=5+false"
                b"&sortDirection=true&designatorForNotamNumberSearch=&notamNumber=&radiusSearchOnDesignator=false"
                b"&radiusSearchDesignator=&latitudeDirection=N&longitudeDirection=W&freeFormText=&flightPathText="
                b"&flightPathDivertAirfields=&flightPathBuffer=4&flightPathIncludeNavaids=true"
                b"&flightPathIncludeArtcc=false&flightPathIncludeTfr=true&flightPathIncludeRegulatory=false"
                b"&flightPathResultsType=All+NOTAMs&archiveDate=&archiveDesignator=&offset=30&notamsOnly=false"
                b"&filters=&minRunwayLength=&minRunwayWidth=&runwaySurfaceTypes=&predefinedAbraka="
                b"&predefinedDabra=&flightPathAddlBuffer=")
        self.assertEqual(notam.last_request(), request_bytes(b"/notamSearch/search", NOTAM, form))

    def test_cache_answers_repeats_but_never_across_kinds_or_for_notam(self):
        info, metar, taf, notam = (self.services[a] for a in (INFO, METAR, TAF, NOTAM))
        info.body = b'{"icao":"LFPG"}'
        metar.body = b"METAR LFPG"
        taf.body = b"TAF LFPG"
        before = {s: s.request_count() for s in (info, metar, taf, notam)}
        for _ in range(2):
            self.assertEqual(self.api_json(api="metar", q="LFPG")["data"], "METAR LFPG")
            self.assertEqual(self.api_json(api="taf", q="LFPG")["data"], "TAF LFPG")
            self.assertEqual(self.api_json(api="airport", q="LFPG")["data"], {"icao": "LFPG"})
            self.api_json(api="notam", q="LFPG", offset="0")
        self.assertEqual(info.request_count() - before[info], 1)
        self.assertEqual(metar.request_count() - before[metar], 1)
        self.assertEqual(taf.request_count() - before[taf], 1)
        self.assertEqual(notam.request_count() - before[notam], 2)

    def test_faulty_requests_are_answered_at_once(self):
        cases = [
            (dict(api="airport", q="lhr"), "Incorrect iata"),
            (dict(api="airport", q="EGLLX"), "Incorrect query"),
            (dict(api="image", q="4ca1f2"), "Incorrect icao"),
            (dict(api="metar", q="EGL"), "Incorrect Airport Icao"),
            (dict(api="notam", q="EGLL"), "Incorrect api request"),
            (dict(api="notam", q="EGLL", offset="0&radius=500"), "Incorrect api request"),
            (dict(api="weather", q="EGLL"), "Incorrect api name"),
            (dict(api="weather"), "Incorrect api request"),
        ]
        before = sum(s.request_count() for s in self.services.values())
        for data, message in cases:
            with self.subTest(data=data):
                self.assertEqual(self.api(**data), b'{"message":"%s","status":"ERROR"}\n' % message.encode())
        self.assertEqual(sum(s.request_count() for s in self.services.values()), before)

    def test_each_fault_of_a_service_reaches_the_browser(self):
        metar = self.services[METAR]
        cases = [
            ("404", "HTTP response code: 404"),
            ("corrupt-gzip", "Error gzip decode"),
            ("huge", "Read error reply too large"),
            ("gzip-bomb", "Read error reply too large"),
            ("short/fin", "Read error stream truncated"),
            ("junk", "Connect host %s:443 error " % METAR),
            ("other-name", "Connect host %s:443 error certificate verify failed" % METAR),
        ]
        for n, (mode, message) in enumerate(cases):
            with self.subTest(mode=mode):
                metar.mode = mode
                reply = self.api_json(api="metar", q="KF%02d" % n)
                self.assertEqual(reply["status"], "ERROR")
                self.assertTrue(reply["message"].startswith(message), reply["message"])
        # The last one ends without the closing TLS message, whole by its length.
        for n, mode in enumerate(["gzip", "x-gzip", "lower-gzip", "deflate", "ok/fin"]):
            with self.subTest(mode=mode):
                metar.mode, metar.body = mode, b"METAR packed"
                self.assertEqual(self.api_json(api="metar", q="KG%02d" % n)["data"], "METAR packed")

    def test_an_answer_cut_short_is_an_error_and_asked_again(self):
        # Each ends with the closing TLS message. Whole by its length (bytes
        # past it are no part of it), its last chunk (unpacked) or, without
        # either, by that end, an answer is kept; cut short of its length or
        # inside a chunk, or with lengths that disagree, it is an error,
        # nothing is kept and the next request goes out again.
        text = b"METAR EGLL 121650Z"
        kept = {"data": text.decode(), "status": "OK"}
        cut = {"message": "Read error reply cut short", "status": "ERROR"}
        unclear = {"message": "Read error reply framing invalid", "status": "ERROR"}
        cases = [
            (METAR, "ok", dict(api="metar"), kept, 1),
            (METAR, "long", dict(api="metar"), kept, 1),
            (METAR, "chunked", dict(api="metar"), kept, 1),
            (METAR, "chunked-gzip", dict(api="metar"), kept, 1),
            (INFO, "chunked", dict(api="airport"), {"data": {"icao": "KC04"}, "status": "OK"}, 1),
            (METAR, "no-length", dict(api="metar"), kept, 1),
            (METAR, "short", dict(api="metar"), cut, 2),
            (METAR, "chunked-cut", dict(api="metar"), cut, 2),
            (INFO, "short", dict(api="airport"), cut, 2),
            (METAR, "two-lengths", dict(api="metar"), unclear, 2),
            (INFO, "length-list", dict(api="airport"), unclear, 2),
        ]
        for n, (address, mode, data, reply, asked) in enumerate(cases):
            with self.subTest(mode=mode, data=data):
                service = self.services[address]
                service.mode, service.body = mode, text if data["api"] == "metar" else b'{"icao":"KC%02d"}' % n
                before = service.request_count()
                replies = [self.api_json(q="KC%02d" % n, **data) for _ in range(2)]
                self.assertEqual((replies, service.request_count() - before), ([reply, reply], asked))

    def test_a_json_service_answering_html_is_reported_and_asked_again(self):
        info = self.services[INFO]
        info.mode = "html"
        before = info.request_count()
        self.assertEqual(self.api(api="image", q="ABC123"), b'{"message":"Invalid api reponse","status":"ERROR"}\n')
        self.orvane.wait_line("Cant't parse response <html><body><h1>Service unavailable</h1></body></html>")
        info.mode, info.body = "ok", b'{"photo":"x.jpg"}'
        self.assertEqual(self.api_json(api="image", q="ABC123")["data"], {"photo": "x.jpg"})
        self.assertEqual(info.request_count() - before, 2)

    def test_a_refusing_service_and_a_nested_json_answer(self):
        # The NOTAM host is pointed nowhere for a moment: its port refuses.
        notam = self.services.pop(NOTAM)
        notam.stop()
        try:
            self.assertEqual(self.api_json(api="notam", q="EDDF", offset="0")["message"],
                             "Connect host HTTPS%s:443 error Connection refused" % NOTAM)
        finally:
            self.services[NOTAM] = TlsStandin(self.folder, NOTAM)
        info = self.services[INFO]
        info.body = b"[" * 100000 + b"]" * 100000
        self.assertEqual(self.api(api="airport", q="EDDF"), b'{"message":"Invalid api reponse","status":"ERROR"}\n')
        # The reader skips three bytes after a leading 0xEF: here they hide a
        # quote from the nesting count, and only the reader's own limit holds.
        info.body = b'\xef"x' + b"[" * 1000000
        self.assertEqual(self.api(api="airport", q="EDDM"), b'{"message":"Invalid api reponse","status":"ERROR"}\n')
        self.assertIsNone(self.orvane.proc.poll())


class LargeAnswers(unittest.TestCase):
    """A separate program with a Beast relay beside the web side."""

    # The relay may stand still this long at most (a 4 MiB answer read on the
    # event loop stopped it for about 3 s); the aim is 50 ms, and
    # bench/proxy_gap_bench.py measures it: the margin is for a loaded machine.
    LARGEST_GAP = 0.25

    def test_large_answers_do_not_stop_the_relay(self):
        records = ['{"id":%d,"r":"5B-ABC","v":[1,2.5,true]}' % n for n in range(97800)]
        body = ("[" + ",".join(records) + "]").encode()
        self.assertLessEqual(len(body), 4 * 1024 * 1024)
        # Nothing in it reads otherwise through the reply's tree: the data is the answer.
        expected = b'{"data":' + body + b',"status":"OK"}\n'
        folder = tempfile.mkdtemp(prefix="orvane-api-")
        make_authority(folder)
        info = TlsStandin(folder, INFO, body=body)
        in_port, out_port, web = free_port(), free_port(), free_port()
        env = dict(os.environ, SSL_CERT_FILE=os.path.join(folder, "ca.pem"), ORVANE_INFO_HOST=INFO)
        try:
            with Orvane(*OPEN_FILTER, "--inServer", str(in_port), "--outServer", "beast:%d" % out_port,
                        "--web", str(web), cwd=folder, env=env) as orvane:
                wait_listening(web)
                gaps = RelayGaps(orvane, in_port, out_port)
                try:
                    wait_for(lambda: gaps.received() > 0, what="relayed frames")
                    replies = {}

                    def ask(q):
                        connection = http.client.HTTPConnection("127.0.0.1", web, timeout=60)
                        connection.request("POST", "/json",
                                           json.dumps({"req": "api", "data": {"api": "image", "q": q}}))
                        replies.setdefault(q, []).append(connection.getresponse().read())
                        connection.close()

                    begin = time.monotonic()
                    # Four answers at once, then each again from the cache.
                    asking = [threading.Thread(target=ask, args=("C0000%d" % n,)) for n in range(4)]
                    for thread in asking:
                        thread.start()
                    for thread in asking:
                        thread.join()
                    for n in range(4):
                        ask("C0000%d" % n)
                    time.sleep(0.2)
                    largest = gaps.largest_gap(begin, time.monotonic())
                finally:
                    gaps.close()
                self.assertEqual(info.request_count(), 4)
                for q, texts in replies.items():
                    self.assertEqual(len(texts), 2, q)
                    for text in texts:
                        self.assertTrue(text == expected, (q, text[:80]))
                self.assertLess(largest, self.LARGEST_GAP)
                self.assertEqual(orvane.stop(), 0)
        finally:
            info.stop()
            shutil.rmtree(folder, ignore_errors=True)


class Shutdown(unittest.TestCase):
    """A separate program: its requests hang on purpose."""

    def test_the_cap_holds_and_sigterm_ends_hanging_requests(self):
        folder = tempfile.mkdtemp(prefix="orvane-api-")
        make_authority(folder)
        info = TlsStandin(folder, INFO, mode="silent")
        web = free_port()
        env = dict(os.environ, SSL_CERT_FILE=os.path.join(folder, "ca.pem"), ORVANE_INFO_HOST=INFO)
        try:
            with Orvane("--web", str(web), cwd=folder, env=env) as orvane:
                wait_listening(web)
                replies = []

                def ask(q):
                    connection = http.client.HTTPConnection("127.0.0.1", web, timeout=30)
                    try:
                        connection.request("POST", "/json", json.dumps({"req": "api",
                                                                        "data": {"api": "image", "q": q}}))
                        replies.append(connection.getresponse().read())
                    except (OSError, http.client.HTTPException) as error:
                        replies.append(error)
                    finally:
                        connection.close()

                hanging = [threading.Thread(target=ask, args=("AAAA%02d" % n,), daemon=True) for n in range(8)]
                for thread in hanging:
                    thread.start()
                wait_for(lambda: info.request_count() == 8, what="8 requests at the stand-in")
                ask("BBBB01")
                self.assertEqual(replies, [b'{"message":"Too many outside requests","status":"ERROR"}\n'])
                begin = time.monotonic()
                self.assertEqual(orvane.stop(), 0)
                # The stop ends the hanging requests: it does not sit out their own limit, a bound no busy
                # machine's pauses reach.
                self.assertLess(time.monotonic() - begin, HTTPS_REQUEST_LIMIT)
                self.assertIn("INFO     Closed successfully", orvane.messages())
                for thread in hanging:
                    thread.join(5)
                self.assertEqual(len(replies), 9)
        finally:
            info.stop()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
