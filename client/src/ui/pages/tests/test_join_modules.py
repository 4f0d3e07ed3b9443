#!/usr/bin/env python3
"""The module join of the packed pages: what a joined file runs like, and the
module graphs it leaves as separate modules. The settings window's own tests
run against the joined settings page in page_modules.joined."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import join_modules  # noqa: E402


def folder(files):
    root = tempfile.mkdtemp()
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return root


def run_joined(root, entry):
    """Runs the joined entry under node (as a module) and returns its output."""
    with open(os.path.join(root, "package.json"), "w") as f:
        f.write('{"type": "module"}\n')
    done = subprocess.run(["node", os.path.join(root, entry)], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(done.stderr)
    return done.stdout


class Joins(unittest.TestCase):
    def test_runs_like_the_modules_in_their_order(self):
        # Each module once, dependencies first in import order; renamed
        # imports, re-exports, side-effect imports and names that two modules
        # both declare.
        root = folder({
            "page/main.js": "import {twice as double, label} from './lib.js';\n"
                            "import './side.js';\n"
                            "import {label as other, shared} from '../common/shared.js';\n"
                            "const local = 'main';\n"
                            "console.log('main', double(2), label, other, shared(), local);\n",
            "page/lib.js": "import {shared, label} from '../common/shared.js';\n"
                           "const local = 'lib';\n"
                           "console.log('lib', local);\n"
                           "export function twice(n) { return n * 2; }\n"
                           "export {label};\n",
            "page/side.js": "import {shared} from '../common/shared.js';\nconsole.log('side', shared());\n",
            "common/shared.js": "const local = 'shared';\nconsole.log(local);\n"
                                "export const label = ['L', {a: 1, b: 2}][0]; // one, two\n"
                                "export async function later() { return 1; }\n"
                                "export class Box {}\n"
                                "export function shared() { return typeof Box + typeof later; }\n",
        })
        before = run_joined(root, "page/main.js")
        self.assertEqual(join_modules.main(["join", root, "page/main.js"]), 0)
        after = run_joined(root, "page/main.js")
        self.assertEqual(after, before)
        self.assertEqual(after.split("\n")[:3], ["shared", "lib lib", "side functionfunction"])
        with open(os.path.join(root, "page/main.js")) as f:
            self.assertNotRegex(f.read(), r"(?m)^(import|export)\b")

    def test_the_entry_loads_a_module_later_from_the_same_address(self):
        # The joined entry's later load resolves from the entry's own address,
        # also from a folder of its own, and runs the module after the joined
        # ones.
        root = folder({
            "x/a.js": "import {b} from './b.js';\nconsole.log('a', b);\n"
                      "import('./later.js').then((m) => console.log('loaded', m.c));\n",
            "x/b.js": "export const b = 1;\n",
            "x/later.js": "import {b} from './b.js';\nconsole.log('later', b);\nexport const c = 2;\n",
        })
        before = run_joined(root, "x/a.js")
        self.assertEqual(join_modules.main(["join", root, "x/a.js"]), 0)
        with open(os.path.join(root, "x/a.js")) as f:
            self.assertIn("// x/a.js and the modules it imports, joined", f.read())
        self.assertEqual(run_joined(root, "x/a.js"), before)
        self.assertEqual(before, "a 1\nlater 1\nloaded 2\n")

    def test_leaves_what_it_cannot_join(self):
        cases = [
            ("default import", "import x from './b.js';\n", "export const b = 1;\n"),
            ("namespace import", "import * as b from './b.js';\n", "export const b = 1;\n"),
            ("live binding", "import {b} from './b.js';\n", "export let b = 1;\n"),
            ("two names in one", "import {c} from './b.js';\n", "export const b = [1, 2], c = 'x,y';\n"),
            ("default export", "import {b} from './b.js';\n", "export default 1;\nexport const b = 1;\n"),
            ("renamed export", "import {c} from './b.js';\n", "const b = 1;\nexport {b as c};\n"),
            ("dynamic import in a module the entry imports", "import {b} from './b.js';\n",
             "export const b = 1;\nexport const later = () => import('./c.js');\n"),
            ("dynamic import of a computed address", "import {b} from './b.js';\nimport('./' + b);\n",
             "export const b = 1;\n"),
            ("a module both imported and loaded later", "import {b} from './b.js';\nimport('./b.js');\n",
             "export const b = 1;\n"),
            ("import.meta", "import {b} from './b.js';\nconsole.log(import.meta.url);\n", "export const b = 1;\n"),
            ("cycle", "import {b} from './b.js';\nexport const a = 1;\n", "import {a} from './a.js';\nexport const b = 1;\n"),
            ("package name", "import {b} from 'b';\n", "export const b = 1;\n"),
            ("outside the folder", "import {b} from '../../b.js';\n", "export const b = 1;\n"),
            ("missing module", "import {b} from './c.js';\n", "export const b = 1;\n"),
        ]
        for label, a, b in cases:
            with self.subTest(label):
                root = folder({"x/a.js": a, "x/b.js": b})
                self.assertEqual(join_modules.main(["join", root, "x/a.js"]), 0)
                with open(os.path.join(root, "x/a.js")) as f:
                    self.assertEqual(f.read(), a)


if __name__ == "__main__":
    unittest.main()
