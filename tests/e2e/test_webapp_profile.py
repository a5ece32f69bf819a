"""The flight profile of the selected aircraft in headless Chromium, against the real binary: an aircraft heard at
one place and one altitude has a profile of one point, whose time axis must still read as times around it."""

import socket
import unittest

import browser_harness
import synthetic_feed
from test_webapp import ReplayedProgram

setUpModule = browser_harness.require_browser

ICAO = 0x4CA123


class OnePointProfile(ReplayedProgram):
    # An aircraft is listed from its first messages on.
    ARGS = ("--valid-adsb", "1:2")

    def test_a_profile_of_one_point_has_a_sound_time_axis(self):
        # The same place and altitude over and over, with no speed: the track keeps its first point alone.
        lines = "".join("*%s;\r\n" % f for f in (synthetic_feed.identification(ICAO, "ONEPT"),
                                                 synthetic_feed.position(ICAO, 51.0, 0.1, 10000, 0),
                                                 synthetic_feed.position(ICAO, 51.0, 0.1, 10000, 1))).encode()
        with socket.create_connection(("127.0.0.1", self.input), timeout=5) as sock:
            sock.sendall(lines)
            self.browser.open("http://127.0.0.1:%d/" % self.web)
            row = '#aircraft-table tbody tr[data-icao="%06X"]' % ICAO
            self.browser.wait("() => document.querySelector(%r)" % row, what="the aircraft in the list")
            sock.sendall(lines)
            self.browser.call("click", selector=row)
            axis = self.browser.wait("""() => {
                const chart = orvane.profile.chart;
                if (!chart || !chart.axes[0]._values || !chart.data[0].length) return null;
                return {values: chart.axes[0]._values, points: chart.data[0], min: chart.scales.x.min,
                    max: chart.scales.x.max, shown: !document.getElementById('ac-profile').classList.contains('empty')};
            }""", what="the profile's time axis")
        self.browser.screenshot("profile-one-point.png")
        self.assertEqual(len(axis["points"]), 1, "the track kept more than one point")
        self.assertTrue(axis["shown"])
        t = axis["points"][0]
        # The point lies inside the axis, which spans more than an instant and reads as distinct times of day.
        self.assertLess(axis["min"], t, axis)
        self.assertGreater(axis["max"], t)
        self.assertGreaterEqual(len(axis["values"]), 2)
        self.assertEqual(len(set(axis["values"])), len(axis["values"]), axis["values"])
        for text in axis["values"]:
            self.assertRegex(text, r"^\d\d:\d\d(:\d\d)?$")


if __name__ == "__main__":
    unittest.main()
