#!/usr/bin/env python3
"""Checks that the project's layers point one way.

Four checks, each failing the run with one line per finding:

- targets: no cycle among the project's own targets in the link graph that
  CMake writes with --graphviz (imported targets, flags and system libraries
  are left out);
- test support: only test targets (test programs, test helpers, fuzz targets
  and benches) link the test-support library, directly or through another
  test target, and only test code includes its headers (qrv_test/...);
- private folders: no source or header includes a file in another library's
  src/ or tests/ folder, nor one of the headers that only the application
  itself may include, unless the pair is on ALLOWED below with its reason;
- owners: a file of target A includes a header owned by target B only when A
  is B or links B (directly or through the targets it links), unless the pair
  is on UNLINKED below with its reason. A header belongs to the targets that
  list it or its source (Foo.cpp beside Foo.h), else to the targets of the
  deepest folder above it that is a target's source folder or one of its own
  include folders (an include folder above a target's source folder is only a
  root that names its headers, and owns nothing).

    check_layers.py --source S --graph FILE.dot     # a graph already written
                    [--targets FILE.tsv]            # and the targets' files
    check_layers.py --source S --configure ARGS...  # configures S in a
                                                    # scratch folder for both
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

# Folders whose files are read for #include lines, relative to the source root.
SCANNED = ("client", "launcher", "installer-plugin", "bench", "fuzz", "localservice", "test_support")

# Headers that belong to the application above the controllers: the
# controllers reach the application through registry/AppRegistry.h.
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
# replay, and the benches (bench/CMakeLists.txt adds them with
# qrv_add_bench) and their helpers.
TEST_SUPPORT = "qrv_test_support"
TEST_SUPPORT_HEADERS = "qrv_test/"
TEST_TARGET = re.compile(r"test|^qrv_fuzz_|bench")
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

# (including files, included files, header-only, reason), the files matched as
# in ALLOWED: a file on the left may include a header on the right without
# linking its owner; with header-only, only a header that its owner neither
# lists nor builds a source of the same name for (one found by its folder).
UNLINKED = (
    ("test code", "*/tests/", True,
     "header-only test support (the log capture, loop waits, socketless streams, fake daemons) lies beside a "
     "test library's sources and is compiled into each test program that includes it"),
    ("client/libs/qrv_sdk/engine/3p/zudoduzuvu/voip/tests/SRTPAbsentTest.cpp",
     "client/libs/qrv_sdk/engine/3p/zudoduzuvu/voip/src/", False,
     "the SRTP test compiles the VoIP library's SRTP sources again with a library name that does not exist; "
     "linking the VoIP library as well would bring the same symbols twice"),
    ("client/src/teamchat/TeamChatScreenEvents.cpp", "client/src/remotefile/Attachment.h", False,
     "the team chat reads only the inline accessors (chat key, message time) of the attachment record that "
     "the remote files' interface hands out; the remote files link the team chat, which cannot link them back"),
    ("client/libs/qrv_sdk/engine/3p/zudoduzuvu/voip/src/CryptoSuites.cpp",
     "client/libs/qrv_sdk/engine/3p/zudoduzuvu/voip/", False, "the same sources, compiled into that test"),
    ("client/libs/qrv_sdk/engine/3p/zudoduzuvu/voip/src/MediaEncryption.cpp",
     "client/libs/qrv_sdk/engine/3p/zudoduzuvu/voip/", False, "the same sources, compiled into that test"),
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
        yield from source_files_in(root, top)


def source_files_in(root, top):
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


def allowed_pair(files, folder, including, included):
    if files == "test code":
        if not TEST_CODE.search(including):
            return False
    elif not including.startswith(files):
        return False
    if folder.startswith("*/"):
        return "/" + folder[2:] in "/" + included
    return included.startswith(folder)


def allowed(including, included):
    return any(allowed_pair(files, folder, including, included) for files, folder, _ in ALLOWED)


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
                                "(controllers use registry/AppRegistry.h)")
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


# Written into the scratch folder and given to CMake as CMAKE_PROJECT_INCLUDE:
# once the top folder's list file has run (every target defined), it writes
# each target's type, source folder, sources and include folders, one value a
# line. The check configures without the batched compilation (QRV_UNITY),
# which would put the batches in the place of the sources; it changes no link.
DUMP = r"""
get_property(_qrv_layers_done GLOBAL PROPERTY QRV_LAYERS_DUMP SET)
if(NOT _qrv_layers_done)
  set_property(GLOBAL PROPERTY QRV_LAYERS_DUMP 1)
  file(WRITE "${QRV_LAYERS_OUT}" "")
  function(qrv_layers_dump dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(srcdir ${t} SOURCE_DIR)
      file(APPEND "${QRV_LAYERS_OUT}" "target\t${t}\t${type}\t${srcdir}\n")
      foreach(p SOURCES INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(values ${t} ${p})
        if(values)
          foreach(v IN LISTS values)
            file(APPEND "${QRV_LAYERS_OUT}" "${p}\t${t}\t${v}\n")
          endforeach()
        endif()
      endforeach()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      qrv_layers_dump("${sub}")
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL qrv_layers_dump "${CMAKE_SOURCE_DIR}")
endif()
"""

Target = collections.namedtuple("Target", "name type folder sources includes interface")
LIBRARY_TYPES = {"EXECUTABLE", "STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY",
                 "INTERFACE_LIBRARY"}
BUILD_INTERFACE = re.compile(r"^\$<BUILD_INTERFACE:(.*)>$")


def _inside(root, path, base):
    """`path` (absolute, or relative to `base`) relative to the root, or None
    when it lies outside the root or is a generator expression."""
    m = BUILD_INTERFACE.match(path)
    if m:
        path = m.group(1)
    if not path or "$<" in path:
        return None
    full = os.path.normpath(os.path.join(base, path))
    rel = os.path.relpath(full, root)
    if rel == "." or rel.startswith(".."):
        return "" if rel == "." else None
    return rel


def read_targets(root, path):
    """The targets as the dump wrote them: name -> Target, with every path
    relative to the root (those outside it, in the build folder, left out)."""
    raw = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[0] == "target" and len(parts) == 4:
                _, name, kind, folder = parts
                raw[name] = (kind, folder, [], [], [])
            elif len(parts) == 3 and parts[1] in raw:
                key, name, value = parts
                slot = {"SOURCES": 2, "INCLUDE_DIRECTORIES": 3, "INTERFACE_INCLUDE_DIRECTORIES": 4}.get(key)
                if slot is not None:
                    raw[name][slot].append(value)
    targets = {}
    for name, (kind, folder, sources, includes, interface) in raw.items():
        if kind not in LIBRARY_TYPES:
            continue
        base = os.path.join(root, folder) if not os.path.isabs(folder) else folder
        rel = _inside(root, folder, root)
        if rel is None:
            continue

        def paths(values):
            return frozenset(p for p in (_inside(root, v, base) for v in values) if p is not None)
        targets[name] = Target(name, kind, rel, paths(sources), paths(includes), paths(interface))
    return targets


def _above(folder, path):
    """Whether `folder` (relative, "" for the root) holds `path`."""
    return folder == "" or path == folder or path.startswith(folder + "/")


class Owners:
    """Which targets a file belongs to, and what each target links."""

    def __init__(self, targets, graph):
        self.targets = targets
        # file -> targets listing it; folder/stem -> targets listing a source
        # of that stem; owning folder -> targets. Programs are kept apart: a
        # program's files are linked by nobody, so its headers are no
        # library's, but what its own sources include is checked.
        self.listed, self.stems, self.folders = ({False: collections.defaultdict(set), True: collections.defaultdict(set)}
                                                 for _ in range(3))
        for t in targets.values():
            for programs in (False, True):
                if t.type == "EXECUTABLE" and not programs:
                    if t.folder:  # a folder of programs only ends the search for an owner
                        self.folders[programs].setdefault(t.folder, set())
                    continue
                for source in t.sources:
                    self.listed[programs][source].add(t.name)
                    self.stems[programs][os.path.splitext(source)[0]].add(t.name)
                if t.folder:  # the top folder's own targets own nothing by folder
                    self.folders[programs][t.folder].add(t.name)
                for include in t.includes | t.interface:
                    if include and not _above(include, t.folder):
                        self.folders[programs][include].add(t.name)
        self.graph = graph
        self._closures = {}

    def of(self, path, programs=False):
        """The libraries (with `programs`, the programs too) a file belongs
        to, and whether it is listed by them (a source compiled into each)
        rather than found by its stem or folder."""
        listed = self.listed[programs].get(path)
        if listed:
            return listed, "listed"
        stem = self.stems[programs].get(os.path.splitext(path)[0])
        if stem:
            return stem, "stem"
        folder = os.path.dirname(path)
        while True:
            if folder in self.folders[programs]:
                return self.folders[programs][folder], "folder"
            if not folder:
                return set(), "folder"
            folder = os.path.dirname(folder)

    def closure(self, name):
        """The target and every target it links, directly or through others."""
        found = self._closures.get(name)
        if found is None:
            found, todo = {name}, [name]
            while todo:
                for n in self.graph.get(todo.pop(), ()):
                    if n not in found:
                        found.add(n)
                        todo.append(n)
            self._closures[name] = found
        return found

    def include_folders(self, names):
        """The folders a target's includes are looked up in: its own, and
        those its linked targets hand on."""
        folders = []
        for name in sorted(names):
            if name in self.targets:
                folders += sorted(self.targets[name].includes)
            for n in sorted(self.closure(name)):
                if n in self.targets:
                    folders += sorted(self.targets[n].interface)
        return folders


def resolve(root, including, name, folders, every_folder):
    """The file a quoted include names: beside the including file, else in
    the first include folder that has it (the including target's folders
    first, then any target's)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if not beside.startswith("..") and os.path.isfile(os.path.join(root, beside)):
        return beside
    for folder in list(folders) + list(every_folder):
        path = os.path.normpath(os.path.join(folder, name)) if folder else os.path.normpath(name)
        if not path.startswith("..") and os.path.isfile(os.path.join(root, path)):
            return path
    return None


def unlinked_allowed(including, included, found_by):
    for files, folder, header_only, _ in UNLINKED:
        if header_only and found_by != "folder":
            continue
        if allowed_pair(files, folder, including, included):
            return True
    return False


def owner_findings(root, files, owners):
    every_folder = sorted({f for t in owners.targets.values() for f in t.includes | t.interface})
    findings = []
    for including in sorted(files):
        mine, how = owners.of(including, programs=True)
        listed = how == "listed"
        if not mine:
            continue
        try:
            with open(os.path.join(root, including), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        folders = None
        for m in INCLUDE.finditer(text):
            if folders is None:
                folders = owners.include_folders(mine)
            included = resolve(root, including, m.group(1), folders, every_folder)
            if included is None or included == including:
                continue
            theirs, found_by = owners.of(included)
            if not theirs or mine & theirs:
                continue
            # A source compiled into several targets needs the owner in each;
            # a header found by its folder, in one of its folder's targets.
            linking = [a for a in sorted(mine) if owners.closure(a) & theirs]
            if (len(linking) == len(mine)) if listed else linking:
                continue
            if unlinked_allowed(including, included, found_by):
                continue
            line = text.count("\n", 0, m.start()) + 1
            missing = sorted(mine) if not listed else [a for a in sorted(mine) if a not in linking]
            findings.append(f"{including}:{line}: includes {included}, a header of {', '.join(sorted(theirs))}, "
                            f"which {', '.join(missing)} does not link")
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
    dump, listing = os.path.join(scratch, "dump.cmake"), os.path.join(scratch, "targets.tsv")
    with open(dump, "w", encoding="utf-8") as f:
        f.write(DUMP)
    command = ["cmake", "-S", source, "-B", os.path.join(scratch, "build"), f"--graphviz={dot}",
               f"-DCMAKE_PROJECT_INCLUDE={dump}", f"-DQRV_LAYERS_OUT={listing}"] + arguments + ["-DQRV_UNITY=OFF"]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.stdout.write(result.stdout)
        raise SystemExit("check_layers: configuring for the target graph failed")
    return dot, listing, scratch


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True)
    parser.add_argument("--graph")
    parser.add_argument("--targets")
    parser.add_argument("--configure", nargs=argparse.REMAINDER, default=None)
    options = parser.parse_args()
    root = os.path.abspath(options.source)

    scratch, listing = None, options.targets
    if options.graph:
        dot = options.graph
    elif options.configure is not None:
        dot, listing, scratch = configure_graph(root, options.configure)
    else:
        parser.error("give --graph or --configure")
    graph = read_graph(dot)
    targets = read_targets(root, listing) if listing else None
    if scratch:
        subprocess.run(["rm", "-rf", scratch], check=False)

    problems = []
    for component in cycles(graph):
        problems.append(f"targets link each other: {' -> '.join(a_cycle(graph, component))}"
                        f" (all of {', '.join(component)})")
    problems += test_support_findings(graph, bench_targets(root))
    files = sorted(source_files(root))
    problems += include_findings(root, set(files))
    if targets is not None:
        problems += owner_findings(root, files, Owners(targets, graph))
    for p in problems:
        print(p)
    print(f"check_layers: {len(graph)} targets, {len(files)} files, {len(problems)} findings")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
