"""The aircraft list and the map as the user meets them under a live feed: a press on a row, of a mouse or of a
finger, selects its aircraft whenever it falls (the list is updated every second), and the aircraft no longer heard
leave the map and go under the list's folded heading, with the list's badge and the header counting the same
aircraft."""

import contextlib
import json
import random
import shutil
import tempfile
import unittest

import browser_harness
from browser_harness import Browser
from orvane_harness import free_port
from synthetic_feed import Feed
from test_webapp import start_orvane

setUpModule = browser_harness.require_browser

# Notes the row of the list under each press, before the page sees the press, whether that row is still the
# same element, in the list, when the button is released, and whether the browser's click has followed.
WATCH_PRESSES = """() => {
    window.__pressed = null;
    let row = null;
    document.addEventListener('pointerdown', (e) => {
        row = e.target.closest && e.target.closest('#aircraft-table tr[data-icao]');
        window.__pressed = row ? row.getAttribute('data-icao') : null;
        window.__kept = null;
        window.__clicked = false;
    }, true);
    document.addEventListener('pointerup', () => { window.__kept = !!row && row.isConnected; }, true);
    window.addEventListener('click', () => { window.__clicked = true; }, true);
    return true;
}"""
# The middle of a row in sight, in page pixels.
ROW_POINT = """(i) => {
    const wrap = document.querySelector('#list-panel .orv-table-wrap').getBoundingClientRect();
    const rows = [...document.querySelectorAll('#aircraft-table tbody tr[data-icao]')].filter((tr) => {
        const r = tr.getBoundingClientRect();
        return r.top >= wrap.top + 30 && r.bottom <= wrap.bottom;
    });
    if (!rows.length) return null;
    const r = rows[i % rows.length].getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
}"""
# What the user sees of the aircraft: on the map, in the list (rows and the folded heading), the list's badge, the
# header's count, and the selection with its panel.
SEEN = """() => {
    const rows = [...document.querySelectorAll('#aircraft-table tbody tr[data-icao]')];
    const fold = document.querySelector('#aircraft-table tbody tr.orv-fold');
    return {
        drawn: orvane.aircraftLayer.drawn().map((d) => d.icao).sort(),
        heardRows: rows.filter((tr) => !tr.classList.contains('stale')).map((tr) => tr.dataset.icao).sort(),
        silentRows: rows.filter((tr) => tr.classList.contains('stale')).map((tr) => tr.dataset.icao).sort(),
        fold: fold ? fold.textContent : null,
        badge: document.getElementById('list-count').textContent,
        header: document.getElementById('pill-aircraft').textContent,
        selected: orvane.selected,
        panel: document.getElementById('aircraft-panel').hidden ? null : document.getElementById('ac-badges').textContent
    };
}"""


def icaos(feed):
    return sorted("%06X" % ac["icao"] for ac in feed.aircraft)


@contextlib.contextmanager
def fed_program(*feeds):
    """The program with a receiver at 51 N 0 E and one input, the feeds (each made from the input's port) started
    into it, and a browser: (web port, input port, the feeds, browser). The feeds in that list at the end are
    stopped."""
    work = tempfile.mkdtemp()
    web, feed_port = free_port(), free_port()
    orvane = start_orvane(web, "--inServer", str(feed_port), "--location", "51.0:0.0", cwd=work)
    started = [make(feed_port).start() for make in feeds]
    browser = Browser()
    try:
        yield web, feed_port, started, browser
    finally:
        browser.close()
        for feed in started:
            feed.stop()
        orvane.stop()
        shutil.rmtree(work, ignore_errors=True)


class ClimbingFeed(Feed):
    """Aircraft whose altitudes take turns each second: sorted by altitude, every row changes place at every
    update."""

    def lines(self, at):
        for i, ac in enumerate(self.aircraft):
            ac["alt"] = 10000 + 1000 * ((i + int(at)) % len(self.aircraft))
        return super().lines(at)


class WebappListPresses(unittest.TestCase):
    def presses(self, aircraft, count):
        """Presses of 80 to 400 ms on rows of the list while the feed runs: answers those that selected nothing
        or another aircraft than the row pressed, or whose row was made anew before the release."""
        lost = []
        with fed_program(lambda port: Feed(port, aircraft, centre=(51.0, 0.0))) as (web, _, _, browser):
            browser.open("http://127.0.0.1:%d/" % web)
            # Listed with their distances, the column sorted by: the order then changes by a few rows at a time.
            browser.wait("() => window.orvane && Object.keys(orvane.aircraft).length === %d && "
                         "Object.values(orvane.aircraft).every((a) => a.f.D !== undefined) && "
                         "document.getElementById('list-count').textContent === '%d'" % (aircraft, aircraft),
                         deadline=60, what="%d aircraft listed" % aircraft)
            browser.eval(WATCH_PRESSES)
            rnd = random.Random(aircraft)
            for i in range(count):
                point = browser.eval("() => (%s)(%d)" % (ROW_POINT, rnd.randrange(20)))
                self.assertIsNotNone(point, "no row in sight")
                hold = rnd.randint(80, 400)
                browser.call("mouse", action="click", x=point[0], y=point[1], hold=hold)
                # Each press starts from no selection; the page settles for a moment between presses.
                outcome = browser.eval("""async (ms) => {
                    const got = {pressed: window.__pressed, selected: orvane.selected, kept: window.__kept};
                    orvane.select(null);
                    await new Promise((r) => setTimeout(r, %d));
                    return got;
                }""" % rnd.randint(0, 300))
                if outcome["pressed"] and (outcome["selected"] != outcome["pressed"] or not outcome["kept"]):
                    lost.append((hold, outcome))
            # A press that moves off is a drag: it selects nothing.
            point = browser.eval("() => (%s)(0)" % ROW_POINT)
            browser.call("drag", moves=5, ms=200, **{"from": point, "to": [point[0] + 40, point[1] + 30]})
            self.assertIsNone(browser.eval("() => orvane.selected"), "a drag from a row selected it")
            browser.screenshot("list-presses-%d.png" % aircraft)
        return lost

    def test_every_press_on_a_row_selects_its_aircraft(self):
        for aircraft, count in ((11, 40), (3000, 20)):
            with self.subTest(aircraft=aircraft):
                lost = self.presses(aircraft, count)
                self.assertEqual(lost, [], "%d of %d presses lost" % (len(lost), count))


class WebappListTouches(unittest.TestCase):
    def test_a_finger_selects_the_row_it_went_down_on_and_a_scroll_selects_nothing(self):
        with fed_program(lambda port: ClimbingFeed(port, 40, centre=(51.0, 0.0))) as (web, _, _, browser):
            browser.open("http://127.0.0.1:%d/" % web, width=390, height=844, touch=True)
            browser.wait("() => window.orvane && document.getElementById('list-count').textContent === '40' && "
                         "Object.values(orvane.aircraft).every((a) => a.f.A !== undefined)", deadline=60,
                         what="40 aircraft listed with their altitudes")
            self.assertTrue(browser.eval("() => matchMedia('(pointer: coarse)').matches"), "not a touch screen")
            browser.eval("() => { orvane.list.sort = {key: 'altitude', dir: 1}; orvane.list.render(); return true; }")
            browser.eval(WATCH_PRESSES)
            rnd = random.Random(6)
            wrong = []
            for i in range(30):
                point = browser.eval("() => (%s)(%d)" % (ROW_POINT, rnd.randrange(8)))
                self.assertIsNotNone(point, "no row in sight")
                browser.call("touch", x=point[0], y=point[1], hold=300)
                browser.wait("() => window.__clicked", what="the click of the touch")
                outcome = browser.eval("""async (ms) => {
                    const got = {pressed: window.__pressed, selected: orvane.selected};
                    orvane.select(null);
                    await new Promise((r) => setTimeout(r, %d));
                    return got;
                }""" % rnd.randint(0, 700))
                self.assertIsNotNone(outcome["pressed"], "the finger missed the row")
                if outcome["selected"] != outcome["pressed"]:
                    wrong.append(outcome)
            self.assertEqual(wrong, [], "%d of 30 touches selected another aircraft or none" % len(wrong))
            # A finger that moves on is a scroll: it selects nothing.
            point = browser.eval("() => (%s)(0)" % ROW_POINT)
            browser.call("touch", x=point[0], y=point[1], hold=300, to=[point[0], point[1] + 40])
            browser.eval("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
            self.assertIsNone(browser.eval("() => orvane.selected"), "a scroll from a row selected it")
            # Nor does one under which the list scrolled (here as soon as it went down).
            browser.eval("""() => {
                const wrap = document.querySelector('#list-panel .orv-table-wrap');
                document.querySelector('#aircraft-table tbody').addEventListener('pointerdown',
                    () => { wrap.scrollTop += 2 * 23; }, {once: true});
                return true;
            }""")
            browser.call("touch", x=point[0], y=point[1], hold=300)
            browser.wait("() => window.__clicked", what="the click of the touch")
            self.assertIsNone(browser.eval("() => orvane.selected"), "a touch under which the list scrolled selected")
            browser.screenshot("list-touches.png")

    def test_the_keyboard_clicks_after_a_long_press_that_made_no_click(self):
        with fed_program(lambda port: Feed(port, 20, centre=(51.0, 0.0))) as (web, _, _, browser):
            browser.open("http://127.0.0.1:%d/" % web, width=390, height=844, touch=True)
            browser.wait("() => window.orvane && document.getElementById('list-count').textContent === '20'",
                         deadline=60, what="20 aircraft listed")
            browser.eval(WATCH_PRESSES)
            # The browser's own long press on a row: the finger lifts, and no click follows. A key on a button then
            # clicks it.
            for key in ("Enter", "Space"):
                with self.subTest(key=key):
                    browser.eval("() => { orvane.list.show(true); return true; }")
                    point = browser.eval("() => (%s)(3)" % ROW_POINT)
                    browser.call("longpress", x=point[0], y=point[1], hold=1000)
                    browser.eval("() => new Promise((r) => setTimeout(r, 300))")
                    self.assertIsNotNone(browser.eval("() => window.__pressed"), "the finger missed the row")
                    self.assertFalse(browser.eval("() => window.__clicked"), "the long press made a click")
                    browser.call("press", selector="#list-hide", key=key)
                    browser.wait("() => document.getElementById('list-panel').hidden", 
                                 what="the list hidden by %s on its button" % key)


class WebappSilentAircraft(unittest.TestCase):
    def test_aircraft_no_longer_heard_leave_the_map_and_fold_in_the_list(self):
        # Two senders into one input: one of them stops.
        with fed_program(lambda port: Feed(port, 8, centre=(51.0, 0.0), first_icao=0x400100),
                         lambda port: Feed(port, 3, centre=(51.0, 0.0), radius_deg=1.0, first_icao=0x400200)) \
                as (web, feed_port, feeds, browser):
            going, staying = feeds
            every = sorted(icaos(going) + icaos(staying))
            browser.open("http://127.0.0.1:%d/" % web)
            browser.wait("() => !!(window.orvane && orvane.aircraftLayer)")
            seen = browser.wait("""() => { const s = (%s)(); return s.drawn.length === 11 && s.header === '11' &&
                                   s.badge === '11' && s; }""" % SEEN, deadline=60, what="11 aircraft heard")
            self.assertEqual(seen["heardRows"], every)
            self.assertIsNone(seen["fold"])
            chosen = icaos(going)[2]
            browser.eval("() => orvane.select(%s, true)" % json.dumps(chosen))

            # The program marks them silent after 20 s without a message.
            going.stop()
            expected_drawn = sorted(icaos(staying) + [chosen])
            seen = browser.wait("() => { const s = (%s)(); return s.heardRows.length === 3 && s; }" % SEEN,
                                deadline=40, what="the stopped aircraft no longer heard")
            seen = browser.wait("""() => { const s = (%s)(); return s.drawn.length === 4 && s.badge === '3' &&
                                   s.header === '3' && s; }""" % SEEN, 
                                what="the map, the badge and the header to follow the list: %s" % seen)
            self.assertEqual(seen["drawn"], expected_drawn, "the silent aircraft stay on the map (but the selected)")
            self.assertEqual(seen["heardRows"], icaos(staying))
            # Folded: only the selected one shows under the heading, which counts them all.
            self.assertEqual(seen["silentRows"], [chosen])
            self.assertIn("No longer heard (8)", seen["fold"])
            self.assertEqual(seen["selected"], chosen)
            self.assertIn("no longer heard", seen["panel"])
            browser.screenshot("list-silent-folded.png")

            browser.call("click", selector="#aircraft-table tr.orv-fold")
            seen = browser.wait("() => { const s = (%s)(); return s.silentRows.length === 8 && s; }" % SEEN,
                                what="the silent aircraft unfolded")
            self.assertEqual(seen["silentRows"], icaos(going))
            self.assertEqual(seen["drawn"], expected_drawn)
            browser.screenshot("list-silent-unfolded.png")

            # 30 s after its last position the program cancels it, and holds the aircraft until its flight closes:
            # the selected one stays on the map, greyed, where it was last heard.
            shown = """() => { const a = orvane.aircraftLayer.get(%s); return a && [a.lat, a.lng, a.stale]; }""" \
                % json.dumps(chosen)
            last = browser.eval(shown)
            browser.wait("() => orvane.aircraft[%s].f.LA === undefined" % json.dumps(chosen), deadline=30,
                         what="the position of the selected aircraft cancelled")
            replies = browser.eval("() => orvane.perf.flights.length")
            browser.wait("() => orvane.perf.flights.length > %d" % replies, what="the next reply")
            seen = browser.eval("""async () => {
                await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
                return (%s)();
            }""" % SEEN)
            self.assertEqual(seen["drawn"], expected_drawn)
            self.assertEqual(browser.eval(shown), last)
            self.assertEqual(last[2], True, "not greyed")
            self.assertIn("no longer heard", seen["panel"])
            # Not selected, it leaves the map; selected again, it comes back.
            browser.eval("() => orvane.select(null)")
            browser.wait("() => { const s = (%s)(); return s.drawn.length === 3; }" % SEEN, what="it leaves the map")
            browser.eval("() => orvane.select(%s, true)" % json.dumps(chosen))
            browser.wait("() => (%s)().drawn.includes(%s)" % (SEEN, json.dumps(chosen)), what="it comes back")
            self.assertEqual(browser.eval(shown), last)

            # Heard again: back on the map and in the list's first part.
            feeds.append(Feed(feed_port, 8, centre=(51.0, 0.0), first_icao=0x400100).start())
            seen = browser.wait("""() => { const s = (%s)(); return s.drawn.length === 11 && s.badge === '11' &&
                                   s.header === '11' && s; }""" % SEEN, deadline=20, what="all 11 heard again")
            self.assertEqual(seen["heardRows"], every)
            self.assertIsNone(seen["fold"])
            self.assertEqual(seen["selected"], chosen)
            self.assertNotIn("no longer heard", seen["panel"])


if __name__ == "__main__":
    unittest.main()
