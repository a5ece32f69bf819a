"""The build step that embeds the web application: which files it takes."""

import base64
import gzip
import hashlib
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


def contents(cpp):
    """The files that a generated source registers: path -> bytes."""
    chunks = dict(re.findall(r'^const char\* const (kFile\d+)\[\] = \{\n((?:    .*\n)+?)    nullptr\};', cpp, re.M))
    return {path: gzip.decompress(base64.b64decode("".join(re.findall(r'"([^"]*)"', chunks[name]))))
            for path, name in re.findall(r'registerEmbeddedFile\("([^"]*)", (kFile\d+)\)', cpp)}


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

    def test_a_page_asks_for_its_scripts_and_styles_by_their_content(self):
        page = ('<link rel="stylesheet" href="/css/a.css">\n<link rel="icon" href="/img/i.ico">\n'
                '<link rel="preload" href="/fonts/f.woff2" as="font">\n<script src="/js/lib.js"></script>\n'
                '<script src="/js/gone.js"></script>\n<p>/js/lib.js</p>\n')
        with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as generated:
            write(source, "index.html", page.encode())
            write(source, "index.html.orig", page.encode())
            write(source, "css/a.css", b"p{}")
            write(source, "img/i.ico")
            write(source, "fonts/f.woff2")
            write(generated, "js/lib.js", b"var lib;")
            out = os.path.join(tempfile.mkdtemp(), "Embedded.cpp")
            subprocess.run([sys.executable, SCRIPT, out, source, generated], check=True)
            with open(out) as f:
                files = contents(f.read())
        version = lambda data: hashlib.sha256(data).hexdigest()[:12]
        self.assertEqual(files["index.html"].decode(), page.replace(
            "/css/a.css", "/css/a.css?v=" + version(b"p{}")).replace(
            '"/js/lib.js"', '"/js/lib.js?v=%s"' % version(b"var lib;")))
        # The older copies of the page are served as text, as they are; the files keep their paths and bytes.
        self.assertEqual(files["index.html.orig"], page.encode())
        self.assertEqual((files["css/a.css"], files["js/lib.js"]), (b"p{}", b"var lib;"))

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
