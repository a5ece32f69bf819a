"""The web server of the real binary: embedded page, JSON API, authentication,
image folders, and what it does under abuse."""

import base64
import gzip
import os
import re
import resource
import shutil
import socket
import struct
import tempfile
import time
import unittest
import zlib

from orvane_harness import (Orvane, WebClient, bytes_read, connections_left_by_clients, free_port, http_request,
                            never_reading_client, rss_kib, wait_for, wait_listening)

WEBAPP = os.path.join(os.path.dirname(__file__), "../../webapp")


def json_body(text):
    return text.encode()


def chunked(body):
    return b"%X\r\n%s\r\n0\r\n\r\n" % (len(body), body) if body else b"0\r\n\r\n"


def png_pixels(png):
    """(width, height, RGBA rows) of an 8-bit RGBA, non-interlaced PNG."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data, width, height = 8, b"", 0, 0
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        content = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", content)
            assert (depth, colour, interlace) == (8, 6, 0)
        elif kind == b"IDAT":
            data += content
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(data), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up, corner = previous[x], previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def settled_rss_kib(pid, quiet=1.5, deadline=60):
    """The resident size once it has stayed within 1 MiB for `quiet` seconds."""
    samples = []
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        samples.append((time.monotonic(), rss_kib(pid)))
        recent = [kib for at, kib in samples if at >= samples[-1][0] - quiet]
        if samples[-1][0] - samples[0][0] >= quiet and max(recent) - min(recent) < 1024:
            break
        time.sleep(0.1)
    return samples[-1][1]


def silhouette_bmp(width, height):
    """A large 24-bit BMP that compresses as silhouettes do: white, with a dark ellipse."""
    row_size = (width * 3 + 3) // 4 * 4
    padding = bytes(row_size - width * 3)
    rows = []
    for y in range(height):
        dy = (y - height / 2) / (height / 4)
        half = int(width / 2.5 * (1 - dy * dy) ** 0.5) if abs(dy) < 1 else 0
        left, right = width // 2 - half, width // 2 + half
        rows.append(b"\xff" * (3 * left) + b"\x20\x30\x40" * (right - left) + b"\xff" * (3 * (width - right)) + padding)
    pixels = b"".join(rows)
    head = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    head += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return head + pixels


def bmp24(width, height, pixel):
    """A 24-bit BMP whose pixel (x, y), y counted from the top, is pixel(x, y) = (r, g, b)."""
    row_size = (width * 3 + 3) // 4 * 4
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(bytes((b, g, r)) for r, g, b in (pixel(x, y) for x in range(width)))
        rows += row + bytes(row_size - len(row))
    head = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    head += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return head + rows


class WebServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folders = tempfile.mkdtemp()
        cls.silhouettes = os.path.join(cls.folders, "silhouettes")
        cls.pictures = os.path.join(cls.folders, "pictures")
        os.makedirs(os.path.join(cls.silhouettes, "sub"))
        os.makedirs(cls.pictures)
        cls.bmp = bmp24(5, 3, lambda x, y: (x * 50, y * 100, 7))
        with open(os.path.join(cls.silhouettes, "A320.bmp"), "wb") as f:
            f.write(cls.bmp)
        with open(os.path.join(cls.silhouettes, "broken.bmp"), "wb") as f:
            f.write(cls.bmp[:80])  # rows missing
        cls.picture = bytes(i * 7 % 251 for i in range(200000))
        with open(os.path.join(cls.pictures, "4CA1FA.jpg"), "wb") as f:
            f.write(cls.picture)
        for name in ["x.png", "x.jpg", "x.jpeg", "x.gif", "x.css", "x.js", "x.html", "x.bmp", "x.ico", "x.PNG",
                     "a..b.jpg", "empty.gif"]:
            with open(os.path.join(cls.pictures, name), "wb") as f:
                f.write(b"" if name == "empty.gif" else b"content of " + name.encode())
        with open(os.path.join(cls.folders, "secret.jpg"), "wb") as f:
            f.write(b"outside the folder")
        os.symlink(os.path.join(cls.folders, "secret.jpg"), os.path.join(cls.pictures, "link.jpg"))
        os.symlink(os.path.join(cls.pictures, "x.jpg"), os.path.join(cls.pictures, "inside.jpg"))

        cls.port = free_port()
        cls.orvane = Orvane("--web", str(cls.port), "--google-key", "KEY-123", "--silhouettes", cls.silhouettes + "/",
                            "--pictures", cls.pictures)
        wait_listening(cls.port)

    @classmethod
    def tearDownClass(cls):
        code = cls.orvane.stop()
        cls.orvane.__exit__(None, None, None)
        shutil.rmtree(cls.folders)
        assert code == 0, code

    def test_serves_the_embedded_page(self):
        with open(os.path.join(WEBAPP, "index.html"), "rb") as f:
            source = f.read()
        # The page asks for its scripts and style sheets with a version of their content after them.
        page = http_request(self.port, "GET", "/").body
        self.assertEqual(re.sub(rb"\?v=[0-9a-f]{12}\"", b'"', page), source)
        self.assertIn(b'src="/js/app.js?v=', page)
        with WebClient(self.port) as client:
            for path in ["/", "/index.html"]:
                reply = client.request("GET", path)
                self.assertEqual(reply.status_line, "HTTP/1.1 200 OK")
                self.assertEqual(reply.header_names(), ["Content-Type", "Date", "Last-Modified", "Etag", "Cache-Control",
                                                        "Connection", "Transfer-Encoding"])
                self.assertEqual(reply.header("Content-Type"), "text/html")
                self.assertEqual(reply.header("Cache-Control"), "no-cache")
                self.assertEqual(reply.header("Connection"), "keep-alive")
                self.assertEqual(reply.chunks, [len(page), 0])
                self.assertEqual(reply.body, page)
            time_hex, size = reply.header("Etag").split(".")
            self.assertEqual(int(size), len(page))
            self.assertLessEqual(abs(int(time_hex, 16) - int(__import__("time").time())), 600)

            head = client.request("HEAD", "/")
            self.assertEqual(head.header_names(), ["Content-Type", "Content-Length", "Date", "Last-Modified", "Etag",
                                                   "Cache-Control", "Connection"])
            self.assertEqual(head.header("Content-Length"), str(len(page)))

            etag, modified = reply.header("Etag"), reply.header("Last-Modified")
            for headers in [[("If-None-Match", etag)], [("If-Modified-Since", modified)],
                            [("If-None-Match", etag), ("If-Modified-Since", "Thu, 01 Jan 1998 00:00:00 GMT")]]:
                client.send(("GET / HTTP/1.1\r\n%s\r\n\r\n" % "\r\n".join("%s: %s" % h for h in headers)).encode())
                not_modified = client.read_reply(with_body=False)
                self.assertEqual(not_modified.status_line, "HTTP/1.1 304 Not Modified")
                self.assertEqual(not_modified.header_names(), ["Date", "Last-Modified", "Etag", "Cache-Control",
                                                               "Connection"])
            # A stale tag decides alone, whatever the date says.
            fresh = client.request("GET", "/", [("If-None-Match", "0.1"), ("If-Modified-Since", modified)])
            self.assertEqual(fresh.status, 200)

            # Not GET or HEAD: the embedded path answers 404.
            refused = client.request("POST", "/index.html", body=b"x")
            self.assertEqual(refused.raw, b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n"
                                          b"Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
                                          + chunked(b"Not Found"))

    def test_google_key_and_json_errors(self):
        def json_reply(body, port=None, headers=()):
            reply = http_request(port or self.port, "POST", "/json", headers, body)
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.header("Content-Type"), "application/json")
            self.assertIsNone(reply.header("Content-Length"))
            return reply.body

        self.assertEqual(json_reply(b'{"req":"googleKey","data":{}}'), b'{"status":"OK","key":"KEY-123"}\n')
        self.assertEqual(json_reply(b'{"req":"nothing"}'), b'{"status":"ERROR","message":"Unknown request name"}\n')
        self.assertTrue(json_reply(b'{"data":1}').startswith(b'{"status":"ERROR","message":"Can\'t get request name '))
        empty = http_request(self.port, "GET", "/json")
        self.assertTrue(empty.body.startswith(b'{"status":"ERROR","message":"Can\'t parse json '))

        plain = json_reply(b'{"req":"googleKey"}')
        packed = json_reply(b'{"req":"googleKey"}', headers=[("Accept-Encoding", "deflate, gzip")])
        self.assertEqual(gzip.decompress(packed), plain)
        self.assertEqual(json_reply(b'{"req":"googleKey"}', headers=[("Accept-Encoding", "GZIP")]), plain)

        head = http_request(self.port, "HEAD", "/json", body=b'{"req":"googleKey"}')
        self.assertEqual(head.raw, b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: keep-alive\r\n"
                                   b"Content-Length: %d\r\n\r\n" % len(plain))

        port = free_port()
        with Orvane("--web", str(port)) as keyless:
            wait_listening(port)
            reply = http_request(port, "POST", "/json", body=b'{"req":"googleKey","data":{"a":1}}')
            self.assertEqual(reply.raw, b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                        b"Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
                                        + chunked(b'{"status":"ERROR","message":"No Google Maps API key provided"}\n'))
            self.assertEqual(keyless.stop(), 0)

    def test_refuses_deep_nesting_before_parsing(self):
        reply = http_request(self.port, "POST", "/json", body=b"[" * 200000)
        self.assertEqual(reply.body, b'{"status":"ERROR","message":"Can\'t parse json nesting too deep"}\n')
        self.assertEqual(http_request(self.port, "GET", "/").status, 200)

    def test_refuses_a_chunked_request_body_and_closes(self):
        # The chunks hold a second request: it must never be answered.
        chunks = chunked(b'{"req":"googleKey"}') + b"GET /index.html HTTP/1.1\r\n\r\n"
        cases = [
            (b"Transfer-Encoding: chunked\r\n", b"411 Length Required"),
            (b"Content-Length: %d\r\nTransfer-Encoding: chunked\r\n" % len(chunks), b"400 Bad Request"),
        ]
        for headers, status in cases:
            with self.subTest(status=status), socket.create_connection(("127.0.0.1", self.port), timeout=5) as sock:
                sock.sendall(b"POST /json HTTP/1.1\r\n" + headers + b"\r\n" + chunks)
                replies, closed = b"", False
                try:
                    while not closed:
                        data = sock.recv(65536)
                        replies += data
                        closed = not data
                except socket.timeout:
                    pass
                self.assertEqual(replies, b"HTTP/1.1 %s\r\nContent-Length: %d\r\nContent-Type: text/plain\r\n\r\n%s\n"
                                 % (status, len(status) + 1, status))
                self.assertTrue(closed)

    def test_converts_a_silhouette(self):
        with WebClient(self.port) as client:
            reply = client.request("GET", "/img/silhouettes/A320.bmp")
            self.assertEqual(reply.header("Content-Type"), "image/png")
            self.assertEqual(reply.chunks[-1], 0)
            self.assertEqual(len(reply.chunks), 2)
            width, height, rows = png_pixels(reply.body)
            self.assertEqual((width, height), (5, 3))
            for y in range(3):
                self.assertEqual(rows[y], b"".join(bytes((x * 50, y * 100, 7, 255)) for x in range(5)))
            stat = os.stat(os.path.join(self.silhouettes, "A320.bmp"))
            self.assertEqual(reply.header("Etag"), "%x.%d" % (int(stat.st_mtime), stat.st_size))

            head = client.request("HEAD", "/img/silhouettes/A320.bmp")
            self.assertEqual(head.header("Content-Type"), "text/plain")
            self.assertEqual(head.header("Content-Length"), str(len(self.bmp)))

            client.send(b"GET /img/silhouettes/A320.bmp HTTP/1.1\r\nIf-None-Match: %s\r\n\r\n"
                        % reply.header("Etag").encode())
            self.assertEqual(client.read_reply(with_body=False).status, 304)

        # A bitmap that cannot be converted is served as stored.
        broken = http_request(self.port, "GET", "/img/silhouettes/broken.bmp")
        self.assertEqual((broken.header("Content-Type"), broken.body), ("text/plain", self.bmp[:80]))

    def test_streams_a_picture_in_64_kib_chunks(self):
        with WebClient(self.port) as client:
            reply = client.request("GET", "/img/aircrafts/4CA1FA.jpg")
            self.assertEqual(reply.header_names(),
                             ["Content-Type", "Date", "Last-Modified", "Etag", "Connection", "Transfer-Encoding"])
            self.assertEqual(reply.header("Content-Type"), "image/jpeg")
            self.assertEqual(reply.chunks, [65536, 65536, 65536, 3392, 0])
            self.assertEqual(reply.body, self.picture)
            # A streamed reply ends the connection.
            self.assertEqual(client.read_to_end(), b"")
        empty = http_request(self.port, "GET", "/img/aircrafts/empty.gif")
        self.assertEqual(empty.chunks, [0])

    def test_names_types_by_extension(self):
        expected = {"x.png": "image/png", "x.jpg": "image/jpeg", "x.jpeg": "image/jpeg", "x.gif": "image/gif",
                    "x.css": "text/css", "x.js": "application/x-javascript", "x.html": "text/html",
                    "x.bmp": "text/plain", "x.ico": "text/plain", "x.PNG": "text/plain", "inside.jpg": "image/jpeg"}
        for name, content_type in expected.items():
            reply = http_request(self.port, "GET", "/img/aircrafts/" + name)
            self.assertEqual((name, reply.status, reply.header("Content-Type")), (name, 200, content_type))
            self.assertTrue(reply.body.startswith(b"content of x."))

    def test_refuses_what_is_not_a_file_of_the_folder(self):
        not_found = (b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\n"
                     b"Transfer-Encoding: chunked\r\n\r\n" + chunked(b"Not Found"))
        paths = ["/img/silhouettes", "/img/silhouettes/", "/img/silhouettes/sub/A320.bmp", "/img/silhouettes/sub",
                 "/img/silhouettes/A%25320.bmp", "/img/silhouettes/A%20320.bmp", "/img/silhouettes/B747.bmp",
                 "/img/silhouettesA320.bmp",
                 # Ways out of the folder: none may reach secret.jpg beside it.
                 "/img/aircrafts/%2e%2e/secret.jpg", "/img/aircrafts/..%2fsecret.jpg",
                 "/img/aircrafts/%2e%2e%5csecret.jpg", "/img/aircrafts/..\\secret.jpg",
                 "/img/aircrafts/%5c..%5csecret.jpg", "/img/aircrafts/link.jpg", "/img/aircrafts/a..b.jpg",
                 "/img/aircrafts/a%3ab.jpg", "/img/aircrafts/x%0a.jpg", "/img/aircrafts/x%01.jpg"]
        for path in paths:
            with WebClient(self.port) as client:
                client.send(b"GET %s HTTP/1.1\r\n\r\n" % path.encode())
                reply = client.read_reply()
                self.assertEqual((path, reply.raw), (path, not_found))
        refused = http_request(self.port, "DELETE", "/img/aircrafts/x.jpg")
        self.assertEqual(refused.status, 404)

    def test_a_second_instance_on_the_port_runs_without_web_server(self):
        in_port = free_port()
        with Orvane("--web", str(self.port), "--inServer", str(in_port)) as second:
            line = second.wait_line("Unable to start HTTP server: ")
            self.assertIn("ERROR", line)
            self.assertTrue(line.endswith("Unable to start HTTP server: Error set listening_port Cannot bind to port"))
            wait_listening(in_port)
            self.assertIsNone(second.proc.poll())
            self.assertEqual(second.stop(), 0)
        self.assertEqual(http_request(self.port, "GET", "/").status, 200)


class LargeSilhouette(unittest.TestCase):
    """A 4,000 x 4,000 silhouette (48 MB) takes the poll thread about a second to convert."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        bmp = silhouette_bmp(4000, 4000)
        cls.bmp_size = len(bmp)
        with open(os.path.join(cls.folder, "BIG.bmp"), "wb") as f:
            f.write(bmp)
        # The same image under other names: each one is converted on its own.
        for n in range(44):
            os.link(os.path.join(cls.folder, "BIG.bmp"), os.path.join(cls.folder, "BIG%d.bmp" % n))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def assert_conversions(self, read, conversions):
        """A conversion reads its file whole: `read` bytes are that many reads of it, beside the requests."""
        self.assertEqual(read // self.bmp_size, conversions, "read %d bytes" % read)

    def test_fifty_requests_cost_one_conversion(self):
        port = free_port()
        with Orvane("--web", str(port), "--silhouettes", self.folder) as orvane:
            wait_listening(port)
            before = bytes_read(orvane.proc.pid)
            with WebClient(port, deadline=120) as client:
                first = client.request("GET", "/img/silhouettes/BIG.bmp")
                self.assertEqual(first.header("Content-Type"), "image/png")
                for _ in range(49):
                    again = client.request("GET", "/img/silhouettes/BIG.bmp")
                    self.assertEqual(again.body, first.body)
            # Converting each time, the 50 would read the file 50 times.
            self.assert_conversions(bytes_read(orvane.proc.pid) - before, 1)
            self.assertEqual(orvane.stop(), 0)

    def test_requests_from_clients_that_have_gone_are_not_worked_on(self):
        port = free_port()
        with Orvane("--web", str(port), "--silhouettes", self.folder) as orvane:
            wait_listening(port)
            pid = orvane.proc.pid
            before = bytes_read(pid)
            # While the poll thread converts one image, 43 clients ask for as many others and leave.
            with WebClient(port, deadline=120) as busy:
                busy.send(b"GET /img/silhouettes/BIG43.bmp HTTP/1.1\r\n\r\n")
                wait_for(lambda: bytes_read(pid) - before >= self.bmp_size, what="the first conversion to begin")
                for n in range(43):
                    with socket.create_connection(("127.0.0.1", port)) as gone:
                        gone.sendall(b"GET /img/silhouettes/BIG%d.bmp HTTP/1.1\r\n\r\n" % n)
                with WebClient(port, deadline=120) as page:
                    self.assertEqual(page.request("GET", "/").status, 200)
                self.assertEqual(busy.read_reply().header("Content-Type"), "image/png")
            # Every client let go, the one image converted is that of the client that stayed.
            wait_for(lambda: connections_left_by_clients(port) == 0, deadline=120, what="every client let go")
            self.assert_conversions(bytes_read(pid) - before, 1)
            self.assertEqual(orvane.stop(), 0)


class WebAuthentication(unittest.TestCase):
    def test_basic_authentication(self):
        port = free_port()
        unauthorized = (b"HTTP/1.1 401 Unauthorized\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\n"
                        b'WWW-Authenticate: Basic realm="Auth"\r\nTransfer-Encoding: chunked\r\n\r\n'
                        + chunked(b"401 Unauthorized"))
        good = base64.b64encode(b"user:pas").decode()
        self.assertTrue(good.endswith("="))
        cases = [
            (None, 401),
            ("Basic " + good, 200),
            ("Basic " + good.rstrip("="), 200),
            ("Basic " + base64.b64encode(b"user:pat").decode(), 401),
            ("Basic " + base64.b64encode(b"user:pa").decode(), 401),
            ("Basic " + good[:-4], 401),
            ("basic " + good, 401),
            ("Basic  " + good, 401),
            ("Basic !!!!", 401),
            ("Bearer " + good, 401),
        ]
        with Orvane("--web", str(port), "--web-auth", "user:pas") as orvane:
            wait_listening(port)
            with WebClient(port) as client:
                for value, status in cases:
                    headers = [("Authorization", value)] if value else []
                    reply = client.request("GET", "/", headers)
                    self.assertEqual((value, reply.status), (value, status))
                    if status == 401:
                        self.assertEqual(reply.raw, unauthorized)
            head = http_request(port, "HEAD", "/json")
            self.assertEqual(head.status, 401)
            self.assertEqual(head.header("Content-Length"), "16")
            self.assertEqual(orvane.stop(), 0)

        with Orvane("--web", str(port)) as open_server:
            wait_listening(port)
            reply = http_request(port, "GET", "/", [("Authorization", "Basic !!!!")])
            self.assertEqual(reply.status, 200)
            self.assertEqual(open_server.stop(), 0)


class WebLoad(unittest.TestCase):
    def test_a_client_that_never_reads_its_pipelined_replies_holds_little(self):
        port = free_port()
        with Orvane("--web", str(port)) as orvane:
            wait_listening(port)
            app = http_request(port, "GET", "/js/app.js")
            # Large enough that every reply made at once would be twice the bound and more.
            self.assertGreater(len(app.body), 20 * 1024)
            request = b"GET /js/app.js HTTP/1.1\r\n\r\n"
            before = settled_rss_kib(orvane.proc.pid, quiet=0.5)
            stuck = never_reading_client(port, request * 1000)
            grown = settled_rss_kib(orvane.proc.pid) - before
            self.assertLess(grown, 10 * 1024, "grew by %d KiB" % grown)

            # A client that reads gets every reply, whole and in order, also beside the one that does not.
            with WebClient(port, deadline=60) as client:
                client.send(request * 1000 + b"GET /index.html HTTP/1.1\r\n\r\n")
                for n in range(1000):
                    reply = client.read_reply()
                    self.assertEqual((n, reply.status, reply.body), (n, 200, app.body))
                self.assertEqual(client.read_reply().header("Content-Type"), "text/html")
            stuck.close()
            self.assertEqual(orvane.stop(), 0)


    def test_serves_a_page_beside_a_thousand_idle_connections(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = min(4096, hard) if hard != resource.RLIM_INFINITY else 4096
        if wanted < 1100:
            self.skipTest("descriptor limit %d is too low" % hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))

        def more_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))

        port = free_port()
        idle = []
        try:
            with Orvane("--web", str(port), preexec_fn=more_descriptors) as orvane:
                wait_listening(port)
                for _ in range(1000):
                    idle.append(socket.create_connection(("127.0.0.1", port), timeout=10))
                pid = orvane.proc.pid
                wait_for(lambda: len(os.listdir("/proc/%d/fd" % pid)) >= 1000, what="1000 accepted connections")
                reply = http_request(port, "GET", "/")
                self.assertEqual(reply.status, 200)
                self.assertEqual(orvane.stop(), 0)
        finally:
            for s in idle:
                s.close()
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


if __name__ == "__main__":
    unittest.main()
