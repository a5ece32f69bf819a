"""The page across an upgrade of the program, in a browser whose profile (and HTTP cache) outlives the program:
a reload after the upgrade runs the new page with its own scripts, and a page whose start fails, whatever the
reason, says so and asks for a reload."""

import email.utils
import hashlib
import http.client
import http.server
import json
import shutil
import socket
import tempfile
import threading
import time
import unittest

import browser_harness
from browser_harness import Browser
from orvane_harness import free_port
from test_webapp import MIME, start_orvane

setUpModule = browser_harness.require_browser

# The page of an older program, as its browser keeps it: the same libraries, but its own code linked into three
# scripts, of which a later one takes the modules of an earlier one (and stops when they are not there).
OLD_PAGE = b"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Orvane</title>
<link rel="stylesheet" href="/css/bootstrap.min.css"><link rel="stylesheet" href="/css/bootstrap-select.min.css">
<link rel="stylesheet" href="/css/local.css"></head>
<body><span id="pill-clock">--:--:--</span>
<script src="/js/jquery-3.5.1.min.js"></script><script src="/js/jquery-ui.min.js"></script>
<script src="/js/bootstrap.min.js"></script><script src="/js/bootstrap-select.min.js"></script>
<script src="/js/jquery.cookie.js"></script><script src="/js/markerwithlabel_packed.js"></script>
<script src="/js/richmarker-compiled.js"></script><script src="/js/highcharts-downsample.js"></script>
<script src="/js/rpc.js"></script><script src="/js/app.js"></script><script src="/js/app-instance.js"></script>
</body></html>
"""
OLD_RPC = b"(function (m) { m['rpc.js'] = { Rpc: {} }; })(window.OrvaneModules = window.OrvaneModules || {});\n"
OLD_APP = b"""(function (m) {
  'use strict';
  function use(id) {
    if (!Object.prototype.hasOwnProperty.call(m, id)) throw new Error('Orvane module ' + id + ' is not loaded yet: its script must come earlier in index.html');
    return m[id];
  }
  const { Rpc } = use('rpc.js');
  m['app.js'] = { OrvaneApp: function () { this.rpc = Rpc; } };
})(window.OrvaneModules = window.OrvaneModules || {});
"""
OLD_INSTANCE = b"""(function (m) {
  window.oldOrvane = new m['app.js'].OrvaneApp();
  document.getElementById('pill-clock').textContent = 'old';
})(window.OrvaneModules);
"""
OLD_FILES = {"/": OLD_PAGE, "/index.html": OLD_PAGE, "/js/rpc.js": OLD_RPC, "/js/app.js": OLD_APP,
             "/js/app-instance.js": OLD_INSTANCE}

# The page runs: its clock ticks, its map is made and no error is shown.
ALIVE = """() => {
    const bar = document.getElementById('error-bar');
    return /^\\d\\d:\\d\\d:\\d\\d$/.test(document.getElementById('pill-clock').textContent) &&
        !!window.orvane && !!orvane.mapReady && !!bar && bar.hidden;
}"""
# What the page shows when it does not run.
SHOWN = """() => ({clock: document.getElementById('pill-clock').textContent,
                  error: document.getElementById('error-bar') && !document.getElementById('error-bar').hidden
                      ? document.getElementById('error-text').textContent : null})"""
# How the page's scripts and style sheets came: [address, bytes over the wire, bytes of the file].
FETCHED = """() => performance.getEntriesByType('resource')
    .filter((e) => /\\.(js|css)$/.test(new URL(e.name).pathname))
    .map((e) => [e.name, e.transferSize, e.encodedBodySize])"""


class StandIn:
    """A loopback stand-in in front of the program's web port: it passes each request on and the program's reply
    back, but for the paths of `files` (path -> bytes; None: 404), which it answers itself. With `old` its replies
    are those of a program from before its files carried Cache-Control: dated days back, an ETag, and nothing
    that tells the browser to check them again, so that the browser takes them from its cache for hours."""

    def __init__(self, port, upstream, files=None, old=False):
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                stand_in.answer(self)

            do_HEAD = do_POST = do_GET

        self.upstream, self.files, self.old = upstream, files or {}, old
        self.sockets = []
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        accept = self.server.get_request

        def get_request():
            sock, address = accept()
            self.sockets.append(sock)
            return sock, address
        self.server.get_request = get_request
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def answer(self, handler):
        path = handler.path.split("?")[0]
        body = handler.rfile.read(int(handler.headers.get("Content-Length") or 0))
        if path in self.files:
            content = self.files[path]
            status = 404 if content is None else 200
            content = b"Not Found" if content is None else content
            page = path.endswith("/") or path.endswith(".html")
            content_type = "text/html" if page else MIME.get(path.rsplit(".", 1)[-1], "text/plain")
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.upstream, timeout=20)
            conn.request(handler.command, handler.path, body=body or None)
            reply = conn.getresponse()
            status, content_type, content = reply.status, reply.getheader("Content-Type"), reply.read()
            conn.close()
        handler.send_response(status)
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Length", str(len(content)))
        if self.old and handler.command != "POST" and status == 200:
            handler.send_header("Last-Modified", email.utils.formatdate(time.time() - 10 * 86400, usegmt=True))
            handler.send_header("Etag", hashlib.sha1(content).hexdigest()[:16])
        handler.send_header("Connection", "close")
        handler.end_headers()
        handler.close_connection = True
        if handler.command != "HEAD":
            handler.wfile.write(content)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        # A connection the browser opened ahead of its next request must not carry that request here.
        for sock in self.sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class WebappUpgrade(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work, True)
        self.browser = Browser()
        self.addCleanup(self.browser.close)

    def program(self, port):
        orvane = start_orvane(port, cwd=self.work)
        self.addCleanup(orvane.stop)
        return orvane

    def wait_alive(self, what):
        try:
            self.browser.wait(ALIVE, deadline=30, what=what)
        except AssertionError as e:
            raise AssertionError("%s: the page shows %s; %s" % (e, self.browser.eval(SHOWN),
                                                                self.browser.call("events")["errors"]))

    def test_a_reload_after_the_upgrade_runs_the_new_page(self):
        port, older = free_port(), free_port()
        profile = tempfile.mkdtemp(dir=self.work)
        url = "http://127.0.0.1:%d/" % port
        # The older program: the libraries as today, its own code as then.
        before = start_orvane(older, cwd=self.work)
        stand_in = StandIn(port, older, OLD_FILES, old=True)
        try:
            self.browser.open(url, profile=profile)
            self.browser.wait("() => window.oldOrvane && document.getElementById('pill-clock').textContent === 'old'",
                              what="the older page")
        finally:
            stand_in.stop()
            before.stop()

        # The upgrade: the program on the same port, the browser still open with the older page.
        self.program(port)
        self.browser.call("reload")
        self.wait_alive("the new page after a reload")

        # The next day, in a browser started anew on the same profile: every script and style sheet is checked
        # again, and comes from the cache with the program's 304.
        self.browser.open(url, profile=profile)
        self.wait_alive("the new page in a browser started anew")
        fetched = self.browser.eval(FETCHED)
        self.assertIn("/js/app.js?v=", " ".join(address for address, _, _ in fetched))
        for address, transferred, size in fetched:
            with self.subTest(address=address):
                self.assertGreater(transferred, 0, "taken from the cache unchecked")
                self.assertLess(transferred, size, "fetched whole again")

    def test_a_page_that_does_not_start_asks_for_a_reload(self):
        port, program = free_port(), free_port()
        self.program(program)
        cases = [
            ("its script missing", {"/js/app.js": None}),
            ("its script from an older program", {"/js/app.js": OLD_APP}),
            ("its script doing nothing", {"/js/app.js": b"/* The page's own code is all in js/app.js. */\n"}),
            ("the map library missing", {"/js/markerwithlabel_packed.js": None}),
        ]
        for what, files in cases:
            with self.subTest(what):
                stand_in = StandIn(port, program, files)
                try:
                    self.browser.open("http://127.0.0.1:%d/" % port)
                    shown = self.browser.wait("() => (%s)().error" % SHOWN, deadline=20, what="an error shown")
                    self.assertIn("reload the page", shown)
                    self.assertEqual(self.browser.eval(SHOWN)["clock"], "--:--:--")
                    print("\n%s: %s" % (what, shown))
                finally:
                    stand_in.stop()


if __name__ == "__main__":
    unittest.main()
