#!/usr/bin/env python3
"""The layer check's own rules: cycles in a graph as CMake writes it, and the
include rules over a small source tree."""

import os
import shutil
import subprocess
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



class Owners(unittest.TestCase):
    """The owner rule over a small tree that CMake configures for real: a
    base library, an interface library that lists its headers, a library
    above both and a test program."""

    CMAKE = """cmake_minimum_required(VERSION 3.25)
project(T LANGUAGES CXX)
add_subdirectory(base)
add_subdirectory(upper)
add_subdirectory(side)
"""
    FILES = {
        "base/CMakeLists.txt": "add_library(base STATIC Base.cpp)\n"
                               "target_include_directories(base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)\n"
                               "add_library(base_api INTERFACE IBase.h)\n"
                               "target_include_directories(base_api INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/..)\n"
                               "add_subdirectory(tests)\n",
        "base/Base.cpp": '#include "base/Base.h"\n',
        "base/Base.h": "",
        "base/Inline.h": "",
        "base/IBase.h": "",
        "base/tests/CMakeLists.txt": "add_executable(base_tests BaseTest.cpp)\n"
                                     "target_link_libraries(base_tests PRIVATE base)\n",
        "base/tests/Support.h": "",
        "base/tests/BaseTest.cpp": '#include "base/Base.h"\n#include "base/tests/Support.h"\n',
        "upper/CMakeLists.txt": "add_library(upper STATIC Upper.cpp)\n"
                                "target_include_directories(upper PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)\n"
                                "target_link_libraries(upper PRIVATE base_api)\n",
        "upper/Upper.h": "",
        "side/CMakeLists.txt": "add_library(side STATIC Side.cpp)\n"
                               "target_include_directories(side PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)\n"
                               "target_link_libraries(side PRIVATE upper)\n",
        "side/Side.cpp": '#include "upper/Upper.h"\n',
        "side/Inline.h": "",
    }
    CASES = [
        ("its own header", '#include "upper/Upper.h"', None),
        ("an interface library it links", '#include "base/IBase.h"', None),
        ("beside the file, by a relative name", '#include "Upper.h"', None),
        ("a library's header with a source of its own", '#include "base/Base.h"', "a header of base, which upper"),
        ("a header-only file in the folder of a library it links", '#include "base/Inline.h"', None),
        ("a header-only file in another library's folder", '#include "side/Inline.h"', "a header of side, which upper"),
        ("a file that does not exist", '#include "side/Side.h"', None),
        ("a system header", "#include <vector>", None),
    ]

    @unittest.skipUnless(shutil.which("cmake"), "needs cmake")
    def test_owner_rule(self):
        with tempfile.TemporaryDirectory(prefix="qrv-layers-") as root:
            files = dict(self.FILES, **{"CMakeLists.txt": self.CMAKE, "upper/Upper.cpp": "\n"})
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as f:
                    f.write(text)
            dot, listing, scratch = check_layers.configure_graph(root, ["-G", "Ninja"] if shutil.which("ninja") else [])
            try:
                owners = check_layers.Owners(check_layers.read_targets(root, listing), check_layers.read_graph(dot))
            finally:
                shutil.rmtree(scratch)
            self.assertEqual(owners.of("base/IBase.h"), ({"base_api"}, "listed"))
            self.assertEqual(owners.of("base/Inline.h"), ({"base", "base_api"}, "folder"))
            self.assertEqual(owners.of("base/tests/Support.h"), (set(), "folder"))
            self.assertEqual(owners.of("base/tests/BaseTest.cpp", programs=True), ({"base_tests"}, "listed"))
            for label, line, expected in self.CASES:
                with self.subTest(label):
                    with open(os.path.join(root, "upper/Upper.cpp"), "w") as f:
                        f.write(line + "\n")
                    findings = check_layers.owner_findings(root, sorted(check_layers.source_files_in(root, ".")),
                                                           owners)
                    if expected is None:
                        self.assertEqual(findings, [])
                    else:
                        self.assertEqual(len(findings), 1, findings)
                        self.assertTrue(findings[0].startswith("upper/Upper.cpp:1: "), findings[0])
                        self.assertIn(expected, findings[0])

    def test_allow_list_entries(self):
        cases = [
            ("header-only test support from test code", "a/tests/T.cpp", "b/tests/H.h", "folder", True),
            ("test support with a source of its own", "a/tests/T.cpp", "b/tests/H.h", "stem", False),
            ("test support from a library", "a/A.cpp", "b/tests/H.h", "folder", False),
        ]
        for label, including, included, found_by, expected in cases:
            with self.subTest(label):
                self.assertEqual(check_layers.unlinked_allowed(including, included, found_by), expected)
        for files, folder, _, reason in check_layers.UNLINKED:
            self.assertTrue(reason, files)


if __name__ == "__main__":
    unittest.main()
