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
            ("# pass 5\n# skipped 2\n# todo 0\n", 0, 77),
            ("# pass 5\n# skip 0\n", 0, 0),
            ("# pass 5\n# skipped 0\n", 0, 0),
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


class Reasons(unittest.TestCase):
    """ctest shows nothing of a program that did not run but its name: the
    runner writes why into the program's reason file, told after the summary."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def reason_of(self, command, name="prog", runner_options=()):
        """Runs the command as ctest would; its status and what its reason file holds, None without one."""
        path = os.path.join(self.folder, "not-run", name)
        got, out = run(*command, options=[*runner_options, "--reason-file", path])
        if not os.path.exists(path):
            return got, None
        with open(path) as f:
            reason = f.read()
        self.assertIn("run_program.py: " + reason, out)
        return got, reason

    def test_each_skipped_case_is_told_with_the_reason_its_program_gave(self):
        gtest = ("[ RUN      ] A.B\nt.cpp:2: Skipped\nhard descriptor limit 256\n[  SKIPPED ] A.B (0 ms)\n"
                 "[ RUN      ] A.C\nt.cpp:3: Skipped\n\n[  SKIPPED ] A.C (0 ms)\n"
                 "[ RUN      ] A.D\n[       OK ] A.D (0 ms)\n[  PASSED  ] 1 test.\n"
                 "[  SKIPPED ] 2 tests, listed below:\n[  SKIPPED ] A.B\n[  SKIPPED ] A.C\n")
        unittest_verbose = ("test_a (m.C.test_a) ... skipped 'descriptor limit 256 is too low'\n"
                            "test_b (m.C) ... skipped \"can't mount\"\ntest_c (m.C.test_c) ... ok\n"
                            "Its docstring ... skipped 'no disk'\n\nOK (skipped=3)\n")
        node_tap = ("ok 1 - loads # SKIP\n# Subtest: bundles\n    ok 1 - app # SKIP no esbuild\n"
                    "ok 2 - bundles\n# pass 1\n# skipped 2\n")
        cases = [
            (gtest, ["A.B: hard descriptor limit 256", "A.C"]),
            (unittest_verbose, ["m.C.test_a: descriptor limit 256 is too low", "m.C.test_b: can't mount",
                                "Its docstring: no disk"]),
            (node_tap, ["loads", "app: no esbuild"]),
        ]
        for output, told in cases:
            with self.subTest(output=output):
                got, reason = self.reason_of(printing(output))
                self.assertEqual(got, 77)
                self.assertEqual(reason, "passed, but with cases that did not run here:\n" +
                                 "".join("  %s\n" % case for case in told))
        # Only the summary says so: the program's own output names them.
        got, reason = self.reason_of(printing("Ran 2 tests\n\nOK (skipped=1)\n"))
        self.assertEqual((got, reason), (77, "passed, but with cases that did not run here (its output names them)\n"))

    def test_a_program_that_runs_whole_or_fails_leaves_no_reason_and_clears_an_old_one(self):
        for output, status in (("[  PASSED  ] 3 tests.\n", 0), ("[  SKIPPED ] A.B (0 ms)\n[  FAILED  ] A.C\n", 1)):
            with self.subTest(output=output):
                self.assertEqual(self.reason_of(printing("[  SKIPPED ] A.B (0 ms)\n")),
                                 (77, "passed, but with cases that did not run here:\n  A.B\n"))
                self.assertEqual(self.reason_of(printing(output, status)), (status, None))

    def test_a_program_without_the_namespace_it_needs_is_told_why(self):
        # The runner, with a namespace that cannot be made here.
        fake = os.path.join(self.folder, "runner.py")
        with open(fake, "w") as f:
            f.write("import sys; sys.path.insert(0, %r); import run_program\n"
                    "run_program.os.geteuid = lambda: 1000\n"
                    "run_program.enter_own_namespace = lambda: 'no user and network namespace of its own: "
                    "Operation not permitted'\n"
                    "sys.exit(run_program.main(sys.argv[1:]))\n" % HERE)
        path = os.path.join(self.folder, "not-run", "prog")
        got, out = run(*printing("ran\n"), runner=fake, options=["--own-namespace", "--reason-file", path])
        self.assertEqual(got, 77, out)
        self.assertNotIn("ran", out)
        with open(path) as f:
            self.assertEqual(f.read(), "not run here, as it needs a namespace of its own when not root: "
                             "no user and network namespace of its own: Operation not permitted\n")

    def test_the_reasons_are_told_by_program_after_a_heading(self):
        folder = os.path.join(self.folder, "not-run")
        told = subprocess.run([sys.executable, RUNNER, "--tell-reasons", folder], stdout=subprocess.PIPE, check=True)
        self.assertEqual(told.stdout, b"")
        os.mkdir(folder)
        for name, reason in (("web_tests", "passed, but with cases that did not run here:\n  A.B: why\n"),
                             ("app_tests", "not run here, as it needs a namespace of its own when not root: no\n")):
            with open(os.path.join(folder, name), "w") as f:
                f.write(reason)
        told = subprocess.run([sys.executable, RUNNER, "--tell-reasons", folder], stdout=subprocess.PIPE, check=True)
        self.assertEqual(told.stdout.decode(), "\nThe tests that did not run, and why:\n"
                         "app_tests: not run here, as it needs a namespace of its own when not root: no\n"
                         "web_tests: passed, but with cases that did not run here:\n  A.B: why\n")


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
