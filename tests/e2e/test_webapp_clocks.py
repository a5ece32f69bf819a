"""Whose time the page shows, with the browser in another time zone than the program: the header's clock is the
browser's and shows its zone; what the program counts by its own hours and days (the statistics' charts), writes
with its own clock (the log) and the time it started are the server's time, and say so with the server's offset."""

import datetime
import os
import re
import unittest
import zoneinfo

import browser_harness
from test_webapp import ReplayedProgram, post_json

setUpModule = browser_harness.require_browser

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def seconds_of_day(text):
    h, m, s = (int(part) for part in text.split(":"))
    return h * 3600 + m * 60 + s


def offset_name(zone):
    """The zone's offset now as the page writes it: "UTC+9", "UTC-5", "UTC+5:30", "UTC+0"."""
    minutes = int(datetime.datetime.now(zoneinfo.ZoneInfo(zone)).utcoffset().total_seconds()) // 60
    sign = "-" if minutes < 0 else "+"
    hours, rest = divmod(abs(minutes), 60)
    return "UTC%s%d%s" % (sign, hours, ":%02d" % rest if rest else "")


def date_time(at):
    """A date and time as the page writes it: "13 Dec 2026 07:03:04"."""
    return "%d %s %d %02d:%02d:%02d" % (at.day, MONTHS[at.month - 1], at.year, at.hour, at.minute, at.second)


class Clocks:
    """The checks, for a browser in `BROWSER_ZONE` and the program in `PROGRAM_ZONE` (its TZ)."""

    BROWSER_ZONE = None
    PROGRAM_ZONE = None

    @classmethod
    def setUpClass(cls):
        cls.ENV = dict(os.environ, TZ=cls.PROGRAM_ZONE)
        super().setUpClass()
        cls.server_time = "server time, " + offset_name(cls.PROGRAM_ZONE)
        cls.browser.open("http://127.0.0.1:%d/" % cls.web, timezone=cls.BROWSER_ZONE)
        cls.browser.wait("() => window.orvane && /\\d/.test(document.getElementById('pill-clock').textContent)",
                         what="the clock")

    def screenshot(self, name):
        self.browser.screenshot("%s-%s" % (type(self).__name__, name))

    def test_the_header_shows_the_browsers_time_and_its_zone(self):
        shown = self.browser.wait("""() => {
            const pill = document.getElementById('pill-clock').closest('.orv-pill');
            return {clock: document.getElementById('pill-clock').textContent, text: pill.innerText, title: pill.title};
        }""")
        here = datetime.datetime.now(zoneinfo.ZoneInfo(self.BROWSER_ZONE))
        away = abs(seconds_of_day(shown["clock"]) - (here.hour * 3600 + here.minute * 60 + here.second))
        self.assertLessEqual(min(away, 86400 - away), 3, "the header's clock %s is not the browser's" % shown["clock"])
        # On the page itself, not only in a tooltip that a touch screen never shows.
        self.assertRegex(shown["text"], r"(^|\s)%s(\s|$)" % re.escape(offset_name(self.BROWSER_ZONE)))
        self.assertIn(self.BROWSER_ZONE, shown["title"])

    def test_the_statistics_by_hour_and_day_are_the_servers_and_say_so(self):
        self.browser.call("click", selector='a[data-view="stats"]')
        hours = self.browser.wait("""() => {
            const chart = orvane.statistics.charts.hours;
            return chart && chart.data[1].some((n) => n > 0) ? chart.data[1] : null;
        }""", what="messages in the chart by hour of day")
        # The messages of now are at the program's hour, not at the browser's.
        now = datetime.datetime.now(zoneinfo.ZoneInfo(self.PROGRAM_ZONE))
        here = now.astimezone(zoneinfo.ZoneInfo(self.BROWSER_ZONE))
        self.assertGreater(hours[now.hour], 0)
        if now.minute > 0 and here.hour != now.hour:
            self.assertEqual(hours[here.hour], 0)
        titles = self.browser.wait("""() => {
            const titles = ['chart-hours', 'chart-week', 'chart-month', 'chart-month-aircraft']
                .map((id) => document.getElementById(id).closest('.orv-card').querySelector('h4').textContent);
            return titles.every((t) => t.includes(%r)) ? titles : null;
        }""" % self.server_time, what="the server's offset in every chart's title")
        for title in titles:
            with self.subTest(title):
                self.assertIn(self.server_time, title)
        self.screenshot("statistics-server-time.png")

    def test_the_start_is_the_servers_time_and_says_so(self):
        self.browser.call("click", selector='a[data-view="stats"]')
        card = self.browser.wait("""() => [...document.querySelectorAll('#counter-cards .orv-counter')]
            .filter((c) => c.querySelector('.orv-counter-label')?.textContent === 'Up for')
            .map((c) => c.querySelector('.orv-counter-sub').textContent).filter((t) => t)[0]""",
                                 what="the card of the time up")
        start = int(post_json(self.web, "getStats", {"statsType": "counters"})["stats"]["counters"]["STARTUP_TIME"])
        started = datetime.datetime.fromtimestamp(start, zoneinfo.ZoneInfo(self.PROGRAM_ZONE))
        self.assertTrue(card.startswith("since " + date_time(started)), card)
        self.assertIn(self.server_time, card)

    def test_the_log_keeps_the_servers_times_and_says_so(self):
        self.browser.call("click", selector='a[data-view="log"]')
        lines = self.browser.wait("""() => [...document.querySelectorAll('#log-table tbody tr')]
            .map((tr) => tr.lastElementChild.textContent)""", what="log lines")
        sent = [entry[2] for entry in post_json(self.web, "getStats", {"statsType": "log", "index": 0})["stats"]]
        # Each line as the program wrote it (the level aside, which its badge tells): in its zone, year first.
        stamp = len("2026-01-02 10:11:12.345")
        self.assertEqual([line[:stamp] for line in lines], [line[:stamp] for line in sent[:len(lines)]])
        written = datetime.datetime.strptime(lines[0][:stamp], "%Y-%m-%d %H:%M:%S.%f")
        now = datetime.datetime.now(zoneinfo.ZoneInfo(self.PROGRAM_ZONE)).replace(tzinfo=None)
        self.assertLess(abs((now - written).total_seconds()), 600, "the first log line is not in the program's zone")
        title = self.browser.eval("() => document.querySelector('#view-log h4').textContent")
        self.assertIn(self.server_time, title)
        self.screenshot("log-server-time.png")


class TokyoBrowserUtcProgram(Clocks, ReplayedProgram):
    BROWSER_ZONE = "Asia/Tokyo"
    PROGRAM_ZONE = "UTC"


class NewYorkBrowserUtcProgram(Clocks, ReplayedProgram):
    BROWSER_ZONE = "America/New_York"
    PROGRAM_ZONE = "UTC"


# A half-hour offset, and a program that is not in UTC: the offset shown is the program's.
class NewYorkBrowserKolkataProgram(Clocks, ReplayedProgram):
    BROWSER_ZONE = "America/New_York"
    PROGRAM_ZONE = "Asia/Kolkata"


if __name__ == "__main__":
    unittest.main()
