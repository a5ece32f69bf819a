#!/usr/bin/env python3
"""The set-up script asks apt-get for what a fresh Debian 12 lacks, npm included, without the recommended
packages, and CI installs through it.

The scripts run with a PATH of stand-ins that write down how they were called: `dpkg -s` knows the packages a
case says are installed, `npm` is on the PATH or not, and `apt-get`, `sudo` and `make` only record. Like the real one, the stand-in `sudo` passes
on only a reset environment, and `apt-get` records whether DEBIAN_FRONTEND reached it.
"""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

STAND_INS = {
    "dpkg": 'echo "dpkg $*" >> "$CALLS"; while read -r p; do [ "$p" = "$2" ] && exit 0; done < "$INSTALLED"; exit 1',
    "apt-get": 'echo "apt-get $*${DEBIAN_FRONTEND:+ ($DEBIAN_FRONTEND)}" >> "$CALLS"',
    "sudo": 'echo "sudo $*" >> "$CALLS"; exec env -i PATH="$PATH" CALLS="$CALLS" INSTALLED="$INSTALLED" "$@"',
    "make": 'echo "make $*" >> "$CALLS"',
    "id": 'echo "$USER_ID"',
}


def listed_packages():
    """The package list of tools/install-deps.sh, as the shell would split it."""
    with open(os.path.join(ROOT, "tools", "install-deps.sh")) as f:
        text = f.read()
    start = text.index('packages="') + len('packages="')
    return text[start:text.index('"', start)].split()


class InstallDepsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        for name, body in STAND_INS.items():
            self.stand_in(name, body)
        for tool in ("dirname", "env"):
            os.symlink(shutil.which(tool), os.path.join(self.bin, tool))
        self.calls = os.path.join(self.dir, "calls")
        open(self.calls, "w").close()

    def stand_in(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, stat.S_IRWXU)

    def run_script(self, script, installed, npm_on_path, user_id=0, exit_code=0):
        if npm_on_path:
            self.stand_in("npm", 'echo "npm $*" >> "$CALLS"')
        installed_file = os.path.join(self.dir, "installed")
        with open(installed_file, "w") as f:
            f.write("".join(p + "\n" for p in installed))
        env = {"PATH": self.bin, "CALLS": self.calls, "INSTALLED": installed_file, "USER_ID": str(user_id)}
        done = subprocess.run(["/bin/sh", script], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, exit_code, done.stderr)
        self.stderr = done.stderr
        with open(self.calls) as f:
            return [line for line in f.read().splitlines() if not line.startswith("dpkg ")]

    def test_asks_for_what_is_missing_and_npm_only_when_none_is_on_the_path(self):
        everything = listed_packages()
        cases = [
            # (what dpkg knows, npm on the PATH, what apt-get is asked to install)
            ("fresh machine", [], False, everything + ["npm"]),
            ("Debian's nodejs, without npm", [p for p in everything if p != "chromium"], False,
             ["chromium", "npm"]),
            ("a nodejs that brings its own npm", [p for p in everything if p != "chromium"], True, ["chromium"]),
            ("everything there", everything, True, None),
            ("everything there but npm", everything, False, ["npm"]),
        ]
        for name, installed, npm_on_path, expected in cases:
            with self.subTest(name):
                open(self.calls, "w").close()
                if os.path.exists(os.path.join(self.bin, "npm")):
                    os.remove(os.path.join(self.bin, "npm"))
                calls = self.run_script(os.path.join(ROOT, "tools", "install-deps.sh"), installed, npm_on_path)
                if expected is None:
                    self.assertEqual(calls, [])
                else:
                    self.assertEqual(calls, ["apt-get update", "apt-get install -y --no-install-recommends "
                                             + " ".join(expected) + " (noninteractive)"])

    def test_asks_through_sudo_when_not_root(self):
        calls = self.run_script(os.path.join(ROOT, "tools", "install-deps.sh"), listed_packages(), False, user_id=1000)
        self.assertEqual(calls, ["sudo apt-get update", "apt-get update",
                                 "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends npm",
                                 "apt-get install -y --no-install-recommends npm (noninteractive)"])

    def test_a_user_without_sudo_is_told_to_run_as_root_or_install_sudo(self):
        os.remove(os.path.join(self.bin, "sudo"))
        calls = self.run_script(os.path.join(ROOT, "tools", "install-deps.sh"), listed_packages(), False,
                                user_id=1000, exit_code=1)
        self.assertEqual(calls, [])
        self.assertIn("run this again as root, or install sudo first", self.stderr)

    def test_ci_installs_through_the_set_up_script_then_runs_the_tests(self):
        tree = os.path.join(self.dir, "tree")
        for part in (".ci/run", "tools/install-deps.sh"):
            os.makedirs(os.path.dirname(os.path.join(tree, part)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, part), os.path.join(tree, part))
        calls = self.run_script(os.path.join(tree, ".ci", "run"), [], False)
        self.assertEqual(calls, ["apt-get update", "apt-get install -y --no-install-recommends "
                                 + " ".join(listed_packages() + ["npm"]) + " (noninteractive)",
                                 "make test"])


if __name__ == "__main__":
    unittest.main()
