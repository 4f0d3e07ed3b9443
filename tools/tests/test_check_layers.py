#!/usr/bin/env python3
"""The layer check's own rules: cycles in a graph as CMake writes it, and the
include rules over a small source tree."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_layers  # noqa: E402


def dot(edges, shapes=None):
    """A graph file in CMake's --graphviz form."""
    shapes = shapes or {}
    names = sorted({n for e in edges for n in e})
    ids = {n: f"node{i}" for i, n in enumerate(names)}
    lines = ['digraph "T" {']
    for n in names:
        lines.append(f'    "{ids[n]}" [ label = "{n}", shape = {shapes.get(n, "octagon")} ];')
    for a, b in edges:
        lines.append(f'    "{ids[a]}" -> "{ids[b]}"  // {a} -> {b}')
    lines.append("}")
    return "\n".join(lines) + "\n"


class Cycles(unittest.TestCase):
    CASES = [
        ("a chain", [("a", "b"), ("b", "c")], []),
        ("two that link each other", [("a", "b"), ("b", "a")], [["a", "b"]]),
        ("a loop of three beside a chain", [("a", "b"), ("b", "c"), ("c", "a"), ("c", "d")], [["a", "b", "c"]]),
        ("two separate loops", [("a", "b"), ("b", "a"), ("c", "d"), ("d", "c")], [["a", "b"], ["c", "d"]]),
        ("a program naming its own file", [("p", "p"), ("p", "a")], []),
        ("a loop through an imported target", [("a", "Pkg::x"), ("Pkg::x", "a")], []),
    ]

    def test_cycles_of_the_project_targets_only(self):
        for label, edges, expected in self.CASES:
            with self.subTest(label), tempfile.NamedTemporaryFile("w", suffix=".dot") as f:
                f.write(dot(edges, {"p": "egg", "Pkg::x": "pentagon"}))
                f.flush()
                graph = check_layers.read_graph(f.name)
                found = sorted(check_layers.cycles(graph))
                self.assertEqual(found, expected)
                for component in found:
                    path = check_layers.a_cycle(graph, component)
                    self.assertEqual(path[0], path[-1])
                    for a, b in zip(path, path[1:]):
                        self.assertIn(b, graph[a])

    def test_a_long_chain_needs_no_recursion(self):
        edges = [(f"t{i:05}", f"t{i + 1:05}") for i in range(3000)] + [("t03000", "t00000")]
        with tempfile.NamedTemporaryFile("w", suffix=".dot") as f:
            f.write(dot(edges))
            f.flush()
            found = check_layers.cycles(check_layers.read_graph(f.name))
        self.assertEqual(len(found), 1)
        self.assertEqual(len(found[0]), 3001)


class TestSupport(unittest.TestCase):
    CASES = [
        ("test programs, helpers, fuzz targets and benches",
         [("qrv_core_tests", "qrv_test_support"), ("qrv_http_test_peer", "qrv_test_support"),
          ("qrv_fuzz_reader", "qrv_test_support"), ("team_chat_start", "qrv_test_support"),
          ("qrv_test_support", "qrv_core"), ("qrv_core_tests", "qrv_core")], []),
        ("a library of the product", [("qrv_core", "qrv_test_support"), ("Program", "qrv_core")],
         ["target qrv_core links qrv_test_support, which only test targets may link"]),
        ("a program through a test helper", [("Program", "qrv_http_test_peer"), ("qrv_http_test_peer",
                                                                              "qrv_test_support")],
         ["target Program links qrv_test_support through qrv_http_test_peer, which only test targets may link"]),
        ("a test helper without the library", [("Program", "qrv_test_fakes"), ("qrv_test_fakes", "qrv_core")], []),
    ]

    def test_only_test_targets_link_the_library(self):
        for label, edges, expected in self.CASES:
            with self.subTest(label), tempfile.NamedTemporaryFile("w", suffix=".dot") as f:
                f.write(dot(edges, {"Program": "egg"}))
                f.flush()
                graph = check_layers.read_graph(f.name)
                self.assertEqual(check_layers.test_support_findings(graph, {"team_chat_start"}), expected)


class Includes(unittest.TestCase):
    FILES = {
        "client/libs/sdk/engine/core/CMakeLists.txt": "",
        "client/libs/sdk/engine/core/Api.h": "",
        "client/libs/sdk/engine/core/src/Inner.h": "",
        "client/libs/sdk/engine/core/src/Inner.cpp": '#include "core/src/Inner.h"\n',
        "client/libs/sdk/engine/core/tests/Helper.h": "",
        "client/libs/sdk/engine/core/part/CMakeLists.txt": "",
        "client/src/application/App.h": "",
        "client/src/application/App.cpp": '#include "application/App.h"\n',
        "client/src/lobby/CMakeLists.txt": "",
        "client/src/lobby/Lobby.cpp": '#include "core/Api.h"\n',
    }
    CASES = [
        ("a public header", "client/src/lobby/Other.cpp", '#include "core/Api.h"', None),
        ("the library's own src/ folder", "client/libs/sdk/engine/core/Api.cpp", '#include "core/src/Inner.h"', None),
        ("another library's src/ folder", "client/src/lobby/Other.cpp", '#include "core/src/Inner.h"', "src/ folder"),
        ("a library below with its own build file", "client/libs/sdk/engine/core/part/P.cpp",
         '#include "core/src/Inner.h"', "src/ folder"),
        ("another library's tests/ folder from a library", "client/src/lobby/Other.cpp",
         '#include "core/tests/Helper.h"', "tests/ folder"),
        ("another library's tests/ folder from tests", "client/src/lobby/tests/OtherTest.cpp",
         '#include "core/tests/Helper.h"', None),
        ("a relative path into src/", "client/src/lobby/Other.cpp",
         '#include "../../libs/sdk/engine/core/src/Inner.h"', "src/ folder"),
        ("the application's header from a controller", "client/src/lobby/Other.cpp",
         '#include "application/App.h"', "only the application"),
        ("the application's header from its tests", "client/src/lobby/tests/OtherTest.cpp",
         '#include "application/App.h"', None),
        ("a system header", "client/src/lobby/Other.cpp", "#include <vector>", None),
        ("a test-support header from a library", "client/src/lobby/Other.cpp", '#include "qrv_test/Eventually.h"',
         "test-support library"),
        ("a test-support header from tests", "client/src/lobby/tests/OtherTest.cpp",
         '#include "qrv_test/Eventually.h"', None),
        ("a test-support header from a bench", "bench/OtherBench.cpp", '#include "qrv_test/Eventually.h"', None),
    ]

    def test_include_rules(self):
        for label, path, line, expected in self.CASES:
            with self.subTest(label), tempfile.TemporaryDirectory() as root:
                files = dict(self.FILES)
                files[path] = line + "\n"
                for name, text in files.items():
                    os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                    with open(os.path.join(root, name), "w") as f:
                        f.write(text)
                scanned = set(check_layers.source_files(root))
                findings = check_layers.include_findings(root, scanned)
                if expected is None:
                    self.assertEqual(findings, [])
                else:
                    self.assertEqual(len(findings), 1, findings)
                    self.assertTrue(findings[0].startswith(path + ":1: "), findings[0])
                    self.assertIn(expected, findings[0])


if __name__ == "__main__":
    unittest.main()
