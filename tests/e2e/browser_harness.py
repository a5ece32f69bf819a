"""Headless Chromium for the page's tests, driven by webapp_browser.mjs (playwright-core from the build's
npm install, Debian's chromium). Tests skip, saying why, only when chromium or node is not installed."""

import json
import os
import shutil
import subprocess
import time
import unittest

from orvane_harness import BINARY

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(BINARY)))
NODE_MODULES = os.environ.get("ORVANE_NODE_MODULES", os.path.join(BUILD, "webapp-npm", "node_modules"))
SCREENSHOTS = os.environ.get("ORVANE_SCREENSHOTS", os.path.join(BUILD, "webapp-screenshots"))


def missing():
    """Why the browser tests cannot run here, or None."""
    if not any(os.path.exists(p) for p in ("/usr/bin/chromium", "/usr/bin/chromium-browser")):
        return "chromium is not installed (Debian package chromium): browser tests skipped"
    if not shutil.which("node"):
        return "node is not installed: browser tests skipped"
    if not os.path.isdir(os.path.join(NODE_MODULES, "playwright-core")):
        return "playwright-core is missing from " + NODE_MODULES + " (built by the orvane_webapp_libs target)"
    return None


def require_browser():
    """A setUpModule for browser tests: skips them, saying why, when the browser cannot run here."""
    reason = missing()
    if reason:
        raise unittest.SkipTest(reason)


class BrowserError(AssertionError):
    pass


class Browser:
    def __init__(self):
        self.proc = subprocess.Popen(["node", os.path.join(HERE, "webapp_browser.mjs"), NODE_MODULES],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def call(self, op, **args):
        self.proc.stdin.write(json.dumps(dict(op=op, **args)) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise BrowserError("the browser driver ended")
        answer = json.loads(line)
        if not answer["ok"]:
            raise BrowserError(answer["error"])
        return answer["value"]

    def open(self, url, **args):
        return self.call("open", url=url, **args)

    def eval(self, js):
        return self.call("eval", js=js)

    def wait(self, js, deadline=20.0, what=None):
        """Polls the page until the function's value is truthy and returns it."""
        end = time.monotonic() + deadline
        while True:
            value = self.eval(js)
            if value:
                return value
            if time.monotonic() > end:
                raise AssertionError("timed out waiting in the page for " + (what or js))
            time.sleep(0.2)

    def screenshot(self, name, full_page=False):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        return self.call("screenshot", path=os.path.join(SCREENSHOTS, name), fullPage=full_page)

    def close(self):
        try:
            self.call("close")
        except (BrowserError, BrokenPipeError, ValueError):
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
