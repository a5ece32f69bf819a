#!/usr/bin/env python3
"""`make demo` builds only the program, and the demo script tells what started and ends with Orvane's status.

The script runs on a copy of the tools folder with stand-ins for the program and the replay, so that no port is
opened: the stand-in program writes the log lines that a case gives to its console and its log file, then ends
with the case's status or waits for a signal, like Orvane, and ends with 0 on the first one (3 on a second).
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

PROGRAM = r'''
import os, signal, sys, time
lines = os.environ["LINES"].split("|")
log = sys.argv[sys.argv.index("--log-file") + 1] if "--log-file" in sys.argv else None
signals = []
for sig in (signal.SIGINT, signal.SIGTERM):
    signal.signal(sig, lambda number, frame: signals.append(number))
for line in lines:
    print(line, flush=True)
    if log:
        with open(log, "a") as f:
            f.write(line + "\n")
if os.environ["END"] != "signal":
    sys.exit(int(os.environ["END"]))
while not signals:
    time.sleep(0.01)
# A second signal would cut the stop short: say so in the status.
time.sleep(0.3)
sys.exit(0 if len(signals) == 1 else 3)
'''

REPLAY = r'''
import os, time
with open(os.environ["REPLAY_PID"], "w") as f:
    f.write(str(os.getpid()))
while True:
    time.sleep(1)
'''

STARTED = "outServer(avr:30002) started|inServer(30004) started"
WEB_DOWN = "Unable to start HTTP server: Error set listening_port Cannot bind to port"
PAGE = "The web page: http://127.0.0.1:8080/"
# How long one step of the demo may take.
WAIT = 60


def read(path):
    with open(path) as f:
        return f.read()


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class DemoTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        tools = os.path.join(self.dir, "tools")
        os.mkdir(tools)
        shutil.copy2(os.path.join(ROOT, "tools", "demo.sh"), tools)
        self.write(os.path.join(tools, "replay.py"), REPLAY)
        self.program = os.path.join(self.dir, "orvane")
        self.write(self.program, PROGRAM)

    def write(self, path, body):
        with open(path, "w") as f:
            f.write("#!" + sys.executable + "\n" + body)
        os.chmod(path, 0o755)

    def run_demo(self, lines, end, stop=None):
        """Runs the demo until it ends, sending `stop` once its banner is out; its status and output."""
        replay_pid = os.path.join(self.dir, "replay.pid")
        # The last case's replay wrote here too: its pid must not pass for this one's.
        if os.path.exists(replay_pid):
            os.remove(replay_pid)
        env = dict(os.environ, LINES=lines, END=end, REPLAY_PID=replay_pid)
        out_path = os.path.join(self.dir, "out")
        with open(out_path, "w") as out:
            demo = subprocess.Popen(["/bin/sh", os.path.join(self.dir, "tools", "demo.sh"), self.program],
                                    stdout=out, stderr=subprocess.STDOUT, env=env, start_new_session=True)
        try:
            if stop:
                def banner():
                    self.assertIsNone(demo.poll(), read(out_path))
                    return "Stop with Ctrl-C." in read(out_path)
                self.wait_until(banner, "no banner")
                stop(demo)
            status = demo.wait(timeout=WAIT)
        finally:
            if demo.poll() is None:
                os.killpg(demo.pid, signal.SIGKILL)
        self.wait_until(lambda: os.path.exists(replay_pid) and read(replay_pid), "the replay never started")
        pid = int(read(replay_pid))
        self.wait_until(lambda: not alive(pid), "the replay outlives the demo")
        return status, read(out_path)

    def wait_until(self, condition, failure):
        # Each step may take long on a loaded machine: only one that never comes is a fault.
        deadline = time.monotonic() + WAIT
        while not condition():
            self.assertLess(time.monotonic(), deadline, failure)
            time.sleep(0.02)

    def test_ends_with_the_programs_status_and_names_the_page_only_when_it_started(self):
        def ctrl_c(demo):
            os.killpg(demo.pid, signal.SIGINT)

        def sigterm(demo):
            demo.send_signal(signal.SIGTERM)

        def group_sigterm(demo):
            os.killpg(demo.pid, signal.SIGTERM)

        cases = [
            # (what, log lines, how the program ends, how the demo is stopped, status, page line shown)
            ("a port of the relay taken", "Start-up failed: bind: Address already in use", "1", None, 1, False),
            ("stopped with Ctrl-C", STARTED, "signal", ctrl_c, 0, True),
            ("stopped with SIGTERM", STARTED, "signal", sigterm, 0, True),
            ("stopped with SIGTERM to the group", STARTED, "signal", group_sigterm, 0, True),
            ("the web port taken", WEB_DOWN + "|" + STARTED, "signal", ctrl_c, 0, False),
        ]
        for what, lines, end, stop, status, page in cases:
            with self.subTest(what):
                got_status, out = self.run_demo(lines, end, stop)
                self.assertEqual(got_status, status, out)
                self.assertEqual(PAGE in out, page, out)
                self.assertEqual("The web page did not start" in out, lines.startswith(WEB_DOWN), out)
                self.assertEqual("Stop with Ctrl-C." in out, status == 0, out)

    def test_make_demo_builds_only_the_program_and_make_test_everything(self):
        def builds(target):
            done = subprocess.run(["make", "-n", "-C", ROOT, target], capture_output=True, text=True, timeout=30)
            self.assertEqual(done.returncode, 0, done.stderr)
            return [line.split() for line in done.stdout.splitlines() if line.startswith("cmake --build")]

        self.assertEqual([line[-2:] for line in builds("demo")], [["--target", "orvane"]])
        self.assertEqual([line for line in builds("build") if "--target" in line], [])


if __name__ == "__main__":
    unittest.main()
