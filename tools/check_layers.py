#!/usr/bin/env python3
"""Checks that the project's layers point one way.

Three checks, each failing the run with one line per finding:

- targets: no cycle among the project's own targets in the link graph that
  CMake writes with --graphviz (imported targets, flags and system libraries
  are left out);
- test support: only test targets (test programs, test helpers, fuzz targets
  and benches) link the test-support library, directly or through another
  test target, and only test code includes its headers (qrv_test/...);
- includes: no source or header includes a file in another library's src/ or
  tests/ folder, nor one of the headers that only the application itself may
  include, unless the pair is on the allow-list below with its reason.

    check_layers.py --source S --graph FILE.dot     # a graph already written
    check_layers.py --source S --configure ARGS...  # configures S in a
                                                    # scratch folder for it
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# Folders whose files are read for #include lines, relative to the source root.
SCANNED = ("client", "launcher", "installer-plugin", "bench", "fuzz", "localservice", "test_support")

# Headers that belong to the application above the controllers: the
# controllers reach the application through application/AppRegistry.h.
APPLICATION_ONLY = ("application/App.h",)
# Folders whose files may include them: the application itself and the
# tests, which build the whole application.
APPLICATION_FOLDERS = ("client/src/application/",)

# Test code: files in a tests/ folder, benchmarks, fuzz targets and the
# test-support library.
TEST_CODE = re.compile(r"(^|/)tests/|^bench/|^fuzz/|^test_support/")

# The test-only library, its headers, and the targets that may link it:
# test programs (qrv_add_test names them *_tests) and the shared library
# they load, test helpers (their names say "test"), fuzz targets and their
# replay, the benches (bench/CMakeLists.txt adds them with qrv_add_bench)
# and their helpers, and the sound server's former name that the window
# tests still link.
TEST_SUPPORT = "qrv_test_support"
TEST_SUPPORT_HEADERS = "qrv_test/"
TEST_TARGET = re.compile(r"test|^qrv_fuzz_|bench|^qrv_pulse_daemon$")
BENCH_TARGET = re.compile(r"\bqrv_add_bench\(\s*([A-Za-z0-9_.+-]+)")

# (including files, included folder, reason). The including files are a
# path prefix relative to the source root, or "test code"; the included
# folder is a path prefix of the included file.
ALLOWED = (
    ("test code", "*/tests/",
     "test support (the log capture, socketless streams, protocol fixtures) is shared by the tests of the "
     "layers above and linked only into test programs"),
    ("bench/", "*/src/", "benchmarks measure the engines' and readers' own classes"),
    ("fuzz/", "*/src/", "fuzz targets drive the readers inside the libraries"),
    ("client/libs/qrv_sdk/engine/3p/zudoduzuvu/voip/", "client/libs/qrv_sdk/engine/3p/zudoduzuvu/voip/src/",
     "the VoIP engine's parts in its sub-folders (voe, vie, mte, sse) are built on its session and media classes"),
    ("client/libs/qrv_sdk/engine/public_api/meetingclient/", "client/libs/qrv_sdk/engine/3p/zudoduzuvu/voip/src/",
     "the meeting client drives the VoIP engine's classes directly; the engine has no public folder"),
    ("client/src/application/tests/AppLifecycleTest.cpp", "*/src/",
     "the start tests look into the SDK's lobby proxy and VoIP service to see what the start set up"),
    ("client/src/meeting/attendee/tests/AttendeeManagerTest.cpp",
     "client/libs/qrv_sdk/engine/public_api/meetingclient/src/",
     "feeds the attendee manager through the SDK's own active-speaker manager"),
)

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
EDGE = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')
NODE = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]*)"\s*,\s*shape\s*=\s*(\w+)')
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".ipp", ".inc")
# Graph shapes of targets this project defines (imported and unknown
# libraries are drawn as septagons, imported interface targets carry "::").
OWN_SHAPES = {"egg", "octagon", "doubleoctagon", "tripleoctagon", "pentagon", "hexagon"}


def read_graph(path):
    names, shapes, edges = {}, {}, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = NODE.match(line)
            if m:
                names[m.group(1)] = m.group(2)
                shapes[m.group(1)] = m.group(3)
                continue
            m = EDGE.match(line)
            if m:
                edges.append((m.group(1), m.group(2)))
    own = {n for n, label in names.items() if shapes[n] in OWN_SHAPES and "::" not in label and "/" not in label}
    graph = {names[n]: set() for n in own}
    for a, b in edges:
        if a in own and b in own and a != b:  # an executable naming its own file in a build step shows as a self-edge
            graph[names[a]].add(names[b])
    return graph


def cycles(graph):
    """The strongly connected components of more than one target (or a
    target that links itself), each sorted, found with Tarjan's algorithm
    without recursion."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    component.append(top)
                    if top == node:
                        break
                if len(component) > 1 or node in graph[node]:
                    found.append(sorted(component))
    return found


def a_cycle(graph, component):
    """One closed path through a component, for the message."""
    members = set(component)
    start = component[0]
    path, seen = [start], {start}
    node = start
    while True:
        nexts = sorted(n for n in graph[node] if n in members)
        if start in nexts and len(path) > 1 or nexts == [start]:
            return path + [start]
        fresh = [n for n in nexts if n not in seen]
        if not fresh:
            return path + [nexts[0]]
        node = fresh[0]
        path.append(node)
        seen.add(node)


def source_files(root):
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if d not in ("corpus", "node_modules", "__pycache__") and not d.startswith(".")]
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def library_of(root, included, suffix):
    """The folder of the library that owns an included file: its path up to
    the src/ or tests/ segment that the include names."""
    return included[: len(included) - len(suffix)]


def owns(root, library, including):
    """Whether a file belongs to the library in folder `library`: it lies in
    it, and not in a folder below it that is a library of its own."""
    if not including.startswith(library + "/"):
        return False
    rest = including[len(library) + 1:].split("/")
    if rest[0] in ("src", "tests", "include") or len(rest) == 1:
        return True
    return not os.path.exists(os.path.join(root, library, rest[0], "CMakeLists.txt"))


def allowed(including, included):
    for files, folder, _ in ALLOWED:
        if files == "test code":
            if not TEST_CODE.search(including):
                continue
        elif not including.startswith(files):
            continue
        if folder.startswith("*/"):
            if "/" + folder[2:] in "/" + included:
                return True
        elif included.startswith(folder):
            return True
    return False


def include_findings(root, files):
    by_suffix = {}
    for f in files:
        parts = f.split("/")
        for i in range(len(parts)):
            by_suffix.setdefault("/".join(parts[i:]), []).append(f)
    findings = []
    for including in files:
        try:
            with open(os.path.join(root, including), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        for m in INCLUDE.finditer(text):
            name = m.group(1)
            line = text.count("\n", 0, m.start()) + 1
            where = f"{including}:{line}"
            if name.startswith("."):
                name = os.path.normpath(os.path.join(os.path.dirname(including), name))
            if name.startswith(TEST_SUPPORT_HEADERS) and not TEST_CODE.search(including):
                findings.append(f"{where}: includes {name}, a header of the test-support library, which only "
                                "test code may include")
                continue
            if name.endswith(APPLICATION_ONLY) and not including.startswith(APPLICATION_FOLDERS) \
                    and not TEST_CODE.search(including):
                findings.append(f"{where}: includes {name}, which only the application may include "
                                "(controllers use application/AppRegistry.h)")
                continue
            segments = name.split("/")
            private = [i for i, s in enumerate(segments) if s in ("src", "tests")]
            if not private:
                continue
            candidates = by_suffix.get(name, [])
            if name in files:
                candidates = [name]
            if not candidates:
                continue
            included = candidates[0]
            cut = private[-1]
            suffix = "/" + "/".join(segments[cut:])
            library = library_of(root, included, suffix)
            if not library or owns(root, library, including) or allowed(including, included):
                continue
            findings.append(f"{where}: includes {name} from the {segments[cut]}/ folder of {library}")
    return findings


def bench_targets(root):
    try:
        with open(os.path.join(root, "bench", "CMakeLists.txt"), encoding="utf-8") as f:
            return set(BENCH_TARGET.findall(f.read()))
    except OSError:
        return set()


def test_support_findings(graph, benches=frozenset()):
    """The targets outside the tests that link the test-support library, or
    a test target that links it: each is named once, with what it links."""
    def is_test(t):
        return t != TEST_SUPPORT and (TEST_TARGET.search(t) is not None or t in benches)

    reaches = {}

    def reaches_support(t):
        if t not in reaches:
            reaches[t] = False
            seen, work = {t}, [t]
            while work:
                for d in graph.get(work.pop(), ()):
                    if d == TEST_SUPPORT:
                        reaches[t] = True
                        work = []
                        break
                    if d not in seen:
                        seen.add(d)
                        work.append(d)
        return reaches[t]

    findings = []
    for t in sorted(graph):
        if t == TEST_SUPPORT or is_test(t):
            continue
        for d in sorted(graph[t]):
            if d == TEST_SUPPORT or (is_test(d) and reaches_support(d)):
                via = "" if d == TEST_SUPPORT else f" through {d}"
                findings.append(f"target {t} links {TEST_SUPPORT}{via}, which only test targets may link")
                break
    return findings


def configure_graph(source, arguments):
    scratch = tempfile.mkdtemp(prefix="qrv-layers-")
    dot = os.path.join(scratch, "targets.dot")
    command = ["cmake", "-S", source, "-B", os.path.join(scratch, "build"), f"--graphviz={dot}"] + arguments
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.stdout.write(result.stdout)
        raise SystemExit("check_layers: configuring for the target graph failed")
    return dot, scratch


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True)
    parser.add_argument("--graph")
    parser.add_argument("--configure", nargs=argparse.REMAINDER, default=None)
    options = parser.parse_args()
    root = os.path.abspath(options.source)

    scratch = None
    if options.graph:
        dot = options.graph
    elif options.configure is not None:
        dot, scratch = configure_graph(root, options.configure)
    else:
        parser.error("give --graph or --configure")
    graph = read_graph(dot)
    if scratch:
        subprocess.run(["rm", "-rf", scratch], check=False)

    problems = []
    for component in cycles(graph):
        problems.append(f"targets link each other: {' -> '.join(a_cycle(graph, component))}"
                        f" (all of {', '.join(component)})")
    problems += test_support_findings(graph, bench_targets(root))
    files = sorted(source_files(root))
    problems += include_findings(root, set(files))
    for p in problems:
        print(p)
    print(f"check_layers: {len(graph)} targets, {len(files)} files, {len(problems)} findings")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
