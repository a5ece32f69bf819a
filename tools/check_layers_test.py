#!/usr/bin/env python3
"""The layering check finds a file that includes a folder above its own, and a cycle."""

import os
import tempfile
import unittest

import check_layers

TABLE = """# Architecture

## Layers

| folder | may include |
|---|---|
| `core` | nothing of ours |
| `codec` | `core` |
| `web/httpd` | `core` |
| `routing` | `core`, `codec` |
| `web` | `core`, `routing`, `web/httpd` |
| `app` | everything |

## Next
| `routing` | `app` |
"""


class CheckLayersTest(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp()
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "ARCHITECTURE.md"), "w") as out:
            out.write(TABLE)
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        return root

    def test_downward_includes_pass(self):
        root = self.tree({
            "src/core/A.h": '#include <vector>\n',
            "src/routing/B.cpp": '#include "routing/B.h"\n#include "codec/C.h"\n#include "core/A.h"\n',
            "src/web/httpd/S.cpp": '#include "web/httpd/S.h"\n',
            "src/web/W.cpp": '#include "web/httpd/S.h"\n',
            "src/app/App.cpp": '#include "web/W.h"\n',
            "src/main.cpp": '#include "app/App.h"\n',
            "tests/routing/BTest.cpp": '#include "codec/CodecTestSupport.h"\n#include "RoutingSupport.h"\n',
        })
        self.assertEqual(check_layers.check(root), [])

    def test_upward_unknown_and_cyclic_includes_fail(self):
        cases = [
            ({"src/routing/B.cpp": '#include "app/App.h"\n'}, "routing includes \"app/App.h\" from app"),
            ({"tests/routing/T.cpp": '#include "app/App.h"\n'}, "tests/routing/T.cpp:1"),
            ({"src/web/httpd/S.cpp": '#include "web/W.h"\n'}, "web/httpd includes \"web/W.h\" from web"),
            ({"src/core/A.cpp": '#include "extra/X.h"\n'}, "in no layer"),
            ({"src/codec/C.cpp": '#include "core/A.h"\n', "src/core/A.cpp": ' #  include "codec/C.h"\n'},
             "cycle: codec -> core -> codec"),
        ]
        for files, fault in cases:
            with self.subTest(fault=fault):
                faults = check_layers.check(self.tree(files))
                self.assertTrue(any(fault in line for line in faults), faults)


if __name__ == "__main__":
    unittest.main()
