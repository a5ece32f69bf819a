"""The build step that embeds the web application: which files it takes."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "../../tools/embed_webapp.py")


def write(root, relative, content=b"x"):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def embed(*trees):
    out = os.path.join(tempfile.mkdtemp(), "Embedded.cpp")
    done = subprocess.run([sys.executable, SCRIPT, out, *trees], capture_output=True, text=True)
    if done.returncode != 0:
        return None, done.stderr
    with open(out) as f:
        return re.findall(r'registerEmbeddedFile\("([^"]*)"', f.read()), ""


class EmbedWebapp(unittest.TestCase):
    def test_serves_the_application_not_its_sources(self):
        with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as generated:
            for relative in ["index.html", "js/app.js", "package.json", "package-lock.json",
                             "node_modules/jquery/dist/jquery.min.js", "src/main.js", "tools/build.js",
                             "js/src/x.js", "img/flags/package.json"]:
                write(source, relative)
            write(generated, "js/jquery-3.5.1.min.js")
            names, _ = embed(source, generated)
            self.assertEqual(names, ["img/flags/package.json", "index.html", "js/app.js", "js/jquery-3.5.1.min.js"])

    def test_a_path_in_both_trees_stops_the_build(self):
        with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as generated:
            write(source, "js/a.js")
            write(generated, "js/a.js")
            names, error = embed(source, generated)
            self.assertIsNone(names)
            self.assertIn("js/a.js", error)

    def test_large_files_are_split_into_bounded_chunks(self):
        with tempfile.TemporaryDirectory() as source:
            write(source, "big.bin", os.urandom(200000))
            out = os.path.join(tempfile.mkdtemp(), "Embedded.cpp")
            subprocess.run([sys.executable, SCRIPT, out, source, ""], check=True)
            with open(out) as f:
                literals = re.findall(r'^    "([^"]*)",$', f.read(), re.M)
            self.assertGreaterEqual(len(literals), 4)
            self.assertTrue(all(len(text) <= 65040 for text in literals))


if __name__ == "__main__":
    unittest.main()
