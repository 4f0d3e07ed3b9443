#!/usr/bin/env python3
"""The names of the tests that passed only at their second run, read from the
log of a real CTest run with `make test`'s rerun."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, TOOLS)
import second_runs  # noqa: E402

# Each test's script: "pass", "fail", or "flaky" (fails at its first run,
# passes at its second, told apart by a mark file beside it). The flaky ones'
# output holds the log's own markers, which must not be taken for the log's.
TESTS = {
    "a.pass": "echo fine",
    "b.flaky": "if [ -e mark_b ]; then echo second; else touch mark_b; echo first; exit 1; fi",
    "c.fail": "echo bad; exit 1",
    "d.flaky": "if [ -e mark_d ]; then printf 'Output:\\nTest Failed.\\n'; "
    "else touch mark_d; printf '<end of output>\\nTest Passed.\\n1/9 Testing: a.pass\\n'; exit 1; fi",
}


def project(folder, names):
    lines = ["cmake_minimum_required(VERSION 3.25)", "project(reruns NONE)", "enable_testing()"]
    for name in names:
        script = TESTS[name].replace("\\", "\\\\").replace('"', '\\"')
        lines.append(f'add_test(NAME {name} COMMAND sh -c "{script}")')
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


class SecondRuns(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qrv-reruns-")
        self.build = os.path.join(self.root, "b")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def configure(self, names):
        project(self.root, names)
        subprocess.run(["cmake", "-S", self.root, "-B", self.build], check=True, capture_output=True)

    def summary(self):
        result = subprocess.run(
            [sys.executable, os.path.join(TOOLS, "second_runs.py"),
             os.path.join(self.build, "Testing", "Temporary", "LastTest.log")],
            capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def ctest(self):
        return subprocess.run(["ctest", "-j", "4", "--repeat", "until-pass:2"], cwd=self.build,
                              capture_output=True, text=True).returncode

    def test_a_folder_without_a_run_names_none(self):
        self.configure(["a.pass"])
        self.assertEqual(self.summary(), "")

    def test_runs_name_exactly_the_tests_that_failed_and_then_passed(self):
        cases = [
            ("every test passes at once", ["a.pass"], 0, []),
            ("one fails twice", ["a.pass", "c.fail"], 8, []),
            ("two pass at their second run, one fails twice", ["a.pass", "b.flaky", "c.fail", "d.flaky"], 8,
             ["b.flaky", "d.flaky"]),
        ]
        for label, names, status, expected in cases:
            with self.subTest(label):
                # A new build folder: no mark file of an earlier run.
                shutil.rmtree(self.build, ignore_errors=True)
                self.configure(names)
                self.assertEqual(self.ctest(), status)
                shown = self.summary()
                if not expected:
                    self.assertEqual(shown, "")
                    continue
                lines = shown.splitlines()
                self.assertEqual(lines[:2], ["", "The following tests passed only at their second run:"])
                # Named in the order their first runs ended, which the jobs decide.
                self.assertEqual(sorted(lines[2:]), [f"\t{n}" for n in expected])

    def test_the_order_is_that_of_the_first_runs(self):
        lines = []
        for name, result in [("z", "Failed"), ("a", "Failed"), ("z", "Passed"), ("a", "Passed")]:
            lines += [f"1/2 Testing: {name}", "Output:", "----", "<end of output>", "Test time =   0.01 sec",
                      "----", f"Test {result}."]
        self.assertEqual(second_runs.passed_at_second_run(line + "\n" for line in lines), ["z", "a"])


if __name__ == "__main__":
    unittest.main()
