import os
import signal
import tempfile
import unittest

from orvane_harness import Orvane, run_to_end

HELP_GOLDEN = os.path.join(os.path.dirname(__file__), "../core/golden/help.txt")


class HelpAndErrors(unittest.TestCase):
    def test_help_with_no_argument_and_with_help(self):
        with open(HELP_GOLDEN) as f:
            golden = f.read()
        for args in ([], ["--help"], ["-h", "--inServer", "0"]):
            with self.subTest(args=args):
                status, out, err = run_to_end(*args)
                self.assertEqual(status, 0)
                self.assertEqual(out, golden)
                self.assertEqual(err, "")

    def test_configuration_error_prints_message_and_exits_1(self):
        cases = [
            (["--valid-adsb", "0:10"], "ERROR    --valid-adsb count cannot be less then one"),
            (["--inServer", "70000"], "ERROR    Incorrect inServer 70000"),
            (["--bogus"], "ERROR    Parse command line unrecognised option '--bogus'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, _ = run_to_end(*args)
                self.assertEqual(status, 1)
                self.assertTrue(out.rstrip("\n").endswith(message), out)
                self.assertNotIn("Closed successfully", out)


class Lifecycle(unittest.TestCase):
    def run_idle(self, sig, *extra):
        with Orvane("--log-level", "4", *extra) as orvane:
            orvane.wait_line("Orvane v.20210103")
            status = orvane.stop(sig)
            return status, orvane.messages()

    def test_sigint_and_sigterm_stop_in_order(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                status, messages = self.run_idle(sig)
                self.assertEqual(status, 0)
                self.assertEqual(messages, ["INFO     Orvane v.20210103", "INFO     Closed successfully"])

    def test_log_file_is_appended(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "orvane.log")
            with open(path, "w") as f:
                f.write("kept from before\n")
            for _ in range(2):
                status, _ = self.run_idle(signal.SIGTERM, "--log-file", path)
                self.assertEqual(status, 0)
            with open(path, "rb") as f:
                content = f.read().decode()
            lines = content.split("\n")
            self.assertEqual(lines[0], "kept from before")
            self.assertNotIn("\r", content)
            # The banner is logged before the log file is opened; the end of each run is in it.
            self.assertEqual(sum(line.endswith("INFO     Closed successfully") for line in lines), 2)

    def test_log_noconsole_keeps_only_the_banner_on_the_console(self):
        status, messages = self.run_idle(signal.SIGTERM, "--log-noconsole")
        self.assertEqual(status, 0)
        self.assertEqual(messages, ["INFO     Orvane v.20210103"])

    def test_unwritable_log_file_is_reported_and_the_run_goes_on(self):
        with Orvane("--log-file", "/nonexistent-dir/orvane.log") as orvane:
            orvane.wait_line("Orvane v.20210103")
            self.assertEqual(orvane.stop(), 0)
            self.assertIn(b"Can't open logfile /nonexistent-dir/orvane.log\n", orvane.stderr)
            self.assertIn("INFO     Closed successfully", orvane.messages())


if __name__ == "__main__":
    unittest.main()
