"""Whose time the page shows, with the browser in another time zone than the program: the header's clock is the
browser's, and what the program counts by its own hours and days (the statistics' charts) and writes with its own
clock (the log) says that it is the server's time, unchanged."""

import datetime
import os
import unittest
import zoneinfo

import browser_harness
from test_webapp import ReplayedProgram, post_json

setUpModule = browser_harness.require_browser

BROWSER_ZONE = "America/New_York"
# The label of what is in the program's time.
SERVER_TIME = "server time"


def seconds_of_day(text):
    h, m, s = (int(part) for part in text.split(":"))
    return h * 3600 + m * 60 + s


class WebappClocks(ReplayedProgram):
    ENV = dict(os.environ, TZ="UTC")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.browser.open("http://127.0.0.1:%d/" % cls.web, timezone=BROWSER_ZONE)
        cls.browser.wait("() => window.orvane && /\\d/.test(document.getElementById('pill-clock').textContent)",
                         what="the clock")

    def test_the_header_shows_the_browsers_time_and_says_so(self):
        shown = self.browser.eval("""() => ({clock: document.getElementById('pill-clock').textContent,
            title: document.getElementById('pill-clock').closest('.orv-pill').title})""")
        here = datetime.datetime.now(zoneinfo.ZoneInfo(BROWSER_ZONE))
        away = abs(seconds_of_day(shown["clock"]) - (here.hour * 3600 + here.minute * 60 + here.second))
        self.assertLessEqual(min(away, 86400 - away), 3, "the header's clock %s is not New York's" % shown["clock"])
        self.assertIn(BROWSER_ZONE, shown["title"])

    def test_the_statistics_by_hour_and_day_are_the_servers_and_say_so(self):
        self.browser.call("click", selector='a[data-view="stats"]')
        hours = self.browser.wait("""() => {
            const chart = orvane.statistics.charts.hours;
            return chart && chart.data[1].some((n) => n > 0) ? chart.data[1] : null;
        }""", what="messages in the chart by hour of day")
        # The messages of now are at the program's hour (UTC here), not at the browser's five or four hours before.
        now = datetime.datetime.now(datetime.timezone.utc)
        here = now.astimezone(zoneinfo.ZoneInfo(BROWSER_ZONE))
        self.assertGreater(hours[now.hour], 0)
        if now.minute > 0 and here.hour != now.hour:
            self.assertEqual(hours[here.hour], 0)
        titles = self.browser.eval("""() => ['chart-hours', 'chart-week', 'chart-month', 'chart-month-aircraft']
            .map((id) => document.getElementById(id).closest('.orv-card').querySelector('h4').textContent)""")
        for title in titles:
            with self.subTest(title):
                self.assertIn(SERVER_TIME, title)
        self.browser.screenshot("statistics-server-time.png")

    def test_the_log_keeps_the_servers_times_and_says_so(self):
        self.browser.call("click", selector='a[data-view="log"]')
        lines = self.browser.wait("""() => [...document.querySelectorAll('#log-table tbody tr')]
            .map((tr) => tr.lastElementChild.textContent)""", what="log lines")
        sent = [entry[2] for entry in post_json(self.web, "getStats", {"statsType": "log", "index": 0})["stats"]]
        # Each line as the program wrote it (the level aside, which its badge tells): in UTC, year first.
        stamp = len("2026-01-02 10:11:12.345")
        self.assertEqual([line[:stamp] for line in lines], [line[:stamp] for line in sent[:len(lines)]])
        written = datetime.datetime.strptime(lines[0][:stamp], "%Y-%m-%d %H:%M:%S.%f")
        since = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None) - written
        self.assertLess(abs(since.total_seconds()), 600, "the first log line, of the start, is not in UTC")
        title = self.browser.eval("() => document.querySelector('#view-log h4').textContent")
        self.assertIn(SERVER_TIME, title)
        self.browser.screenshot("log-server-time.png")


if __name__ == "__main__":
    unittest.main()
