"""The page beside a crowd past the web port's connection bound: connections that send nothing, each one the server
closes opened again at once. The page's kept-alive connections, quiet between its polls, give their places to the
crowd; its next polls open new ones and are answered, and its list keeps every aircraft. A page opened while the
crowd stands gets in and lists them too."""

import unittest

import browser_harness
from browser_harness import BrowserError
from synthetic_feed import Feed
from test_web_crowds import Crowd, descriptors_for_a_crowd
from test_webapp_list import SEEN, fed_program, icaos

setUpModule = browser_harness.require_browser

AIRCRAFT = 12
# Polls of the aircraft list that the page has answered beside the crowd.
POLLS = 5
# From here on: every error the page shows is kept (the error bar hides its text after a while), and so is the
# timing of every request.
WATCH = """() => {
    window.__errors = [];
    const show = orvane.showError.bind(orvane);
    orvane.showError = (text) => { window.__errors.push(String(text)); show(text); };
    performance.setResourceTimingBufferSize(100000);
    return performance.now();
}"""
# The page's errors since `since`, the list's polls answered, and the requests to /json answered over a connection
# opened for them: one kept alive is reused at once, its connect times are its fetch's start.
SINCE = """() => {
    const answered = performance.getEntriesByType('resource').filter((e) =>
        e.name.endsWith('/json') && e.startTime >= %f && e.responseStatus === 200);
    return {errors: window.__errors, polls: orvane.perf.flights.length,
            overNewConnections: answered.filter((e) => e.connectEnd > e.fetchStart).length};
}"""
LISTED = ("() => window.orvane && Object.keys(orvane.aircraft).length === %d && "
          "document.getElementById('list-count').textContent === '%d'" % (AIRCRAFT, AIRCRAFT))


class PageBesideACrowd(unittest.TestCase):
    def test_the_page_polls_on_and_a_page_opened_gets_in_beside_a_quiet_crowd(self):
        feed = lambda port: Feed(port, AIRCRAFT, centre=(51.0, 0.0))  # noqa: E731
        with descriptors_for_a_crowd(), fed_program(feed) as (web, _, feeds, browser):
            url = "http://127.0.0.1:%d/" % web
            browser.open(url)
            browser.wait(LISTED, deadline=60, what="%d aircraft listed" % AIRCRAFT)
            with Crowd(web) as crowd:
                crowd.wait_in_place()
                before = self.polls_on(browser, crowd, feeds[0], "the page open before the crowd")
                # A fresh page has no connection to reuse: each one it needs takes a place of the crowd's.
                try:
                    browser.open(url)
                except BrowserError as error:
                    self.fail("the page opened beside the crowd did not load (%s): %s" % (crowd, error))
                browser.wait(LISTED, deadline=60, what="%d aircraft listed by the page opened beside the crowd"
                             % AIRCRAFT)
                self.assertEqual(browser.call("events")["failed"], [], "requests of the page opened beside the "
                                 "crowd that failed (%s)" % crowd)
                opened = self.polls_on(browser, crowd, feeds[0], "the page opened beside the crowd")
            # Both pages were quiet between their polls, and lost their connections to the crowd: the polls above
            # had to open new ones.
            self.assertEqual([before["overNewConnections"] > 0, opened["overNewConnections"] > 0], [True, True],
                             "polls answered over new connections, by the page open before the crowd (%d) and by "
                             "the one opened beside it (%d)" % (before["overNewConnections"],
                                                                opened["overNewConnections"]))

    def polls_on(self, browser, crowd, feed, which):
        """Waits until the page has had POLLS more polls of its list answered, or has shown an error; then asserts
        that it shows every aircraft and no error. Answers what was seen."""
        since = browser.eval(WATCH)
        polls = browser.eval("() => orvane.perf.flights.length") + POLLS
        browser.call("events")
        seen = browser.wait("() => { const s = (%s)(); return (s.errors.length || s.polls >= %d) && s; }"
                            % (SINCE % since, polls), deadline=60,
                            what="%d polls answered by %s beside the crowd" % (POLLS, which))
        self.assertEqual(seen["errors"], [], "%s showed errors beside the crowd (%s); its failed requests: %s"
                         % (which, crowd, browser.call("events")["failed"]))
        shown = browser.eval("() => (%s)()" % SEEN)
        self.assertEqual(shown["heardRows"], icaos(feed), which)
        self.assertEqual(shown["badge"], str(AIRCRAFT), which)
        self.assertTrue(browser.eval("() => document.getElementById('error-bar').hidden"),
                        "%s shows the error bar" % which)
        return seen


if __name__ == "__main__":
    unittest.main()
