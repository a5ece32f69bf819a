"""The ctest runner: a program's skipped cases turn its pass into "not run",
and a program that needs root's ports runs, for a user who is not root, in a
namespace of its own."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "run_program.py")


def run(*command, runner=RUNNER, options=(), as_user=(), python=sys.executable):
    done = subprocess.run([*as_user, python, runner, *options, "--", *command],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    return done.returncode, done.stdout.decode()


def printing(text, status=0):
    return sys.executable, "-c", "import sys; sys.stdout.write(%r); sys.exit(%d)" % (text, status)


class Outcome(unittest.TestCase):
    def test_skipped_cases_of_a_passed_program_make_it_not_run(self):
        cases = [
            ("[==========] 3 tests ran.\n[  PASSED  ] 3 tests.\n", 0, 0),
            ("[  PASSED  ] 2 tests.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] A.B\n", 0, 77),
            ("test_a (m.C) ... skipped 'no disk'\n\nOK (skipped=1)\n", 0, 77),
            ("Ran 4 tests in 1.0s\n\nOK\n", 0, 0),
            ("# pass 5\n# skip 2\n# todo 0\n", 0, 77),
            ("# pass 5\n# skip 0\n", 0, 0),
            # A failure stays a failure whatever was skipped beside it.
            ("FAILED (failures=1, skipped=2)\n", 1, 1),
            ("[  SKIPPED ] A.B\n[  FAILED  ] A.C\n", 1, 1),
            # Words that only look like the lines.
            ("the cache skipped=3 entries\nOK\n", 0, 0),
        ]
        for output, status, expected in cases:
            with self.subTest(output=output):
                got, out = run(*printing(output, status))
                self.assertEqual(got, expected, out)
                self.assertTrue(out.startswith(output), out)

    def test_a_program_killed_by_a_signal_is_told_as_such(self):
        got, _ = run(sys.executable, "-c", "import os, signal; os.kill(os.getpid(), signal.SIGSEGV)")
        self.assertEqual(got, -signal.SIGSEGV)


class OwnNamespace(unittest.TestCase):
    # Binds and reaches port 443 of a loopback address no other test uses.
    PROBE = ("import os, socket; s = socket.socket(); s.bind(('127.0.0.40', 443)); s.listen(); "
             "socket.create_connection(('127.0.0.40', 443), timeout=5).close(); "
             "print(os.geteuid(), os.readlink('/proc/self/ns/net'))")

    def probe(self, runner=RUNNER, as_user=(), python=sys.executable):
        """The uid and network namespace the probe had; skips when the runner
        could make no namespace here."""
        got, out = run(python, "-c", self.PROBE, runner=runner, options=["--own-namespace"], as_user=as_user,
                       python=python)
        if got == 77 and "not run here" in out:
            self.skipTest(out.strip())
        self.assertEqual(got, 0, out)
        uid, net = out.split()
        return uid, net

    def test_port_443_as_root_or_in_a_network_of_its_own(self):
        mine = os.readlink("/proc/self/ns/net")
        if os.geteuid() != 0:
            uid, net = self.probe()
            self.assertEqual(uid, "0")
            self.assertNotEqual(net, mine)
            return
        # Root runs the program as it is.
        self.assertEqual(self.probe(), ("0", mine))
        # As nobody, with the runner and a Python where nobody may run them.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        os.chmod(folder, 0o755)
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        uid, net = self.probe(shutil.copy(RUNNER, folder),
                              ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--reset-env"), python)
        self.assertEqual(uid, "0")
        self.assertNotEqual(net, mine)


if __name__ == "__main__":
    unittest.main()
