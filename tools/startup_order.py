#!/usr/bin/env python3
"""Records the functions of the program that its start runs, for the link to
put first (see qrv_code_order in cmake/QrvBuild.cmake).

Starts the Release program of a bench build (`make bench`) once under
valgrind's callgrind, through startup_bench (the local service, a fresh
home, the main page loaded and 15 s idle), and writes the symbols of the
program's own functions that ran, the main process's first, to
client/src/application/startup-order.txt. Run it again when the start has
changed much; a list that names functions the program no longer has, or
misses new ones, only lays the code out less well.

    tools/startup_order.py [--bench-dir build/bench] [--out FILE]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OUT = os.path.join(ROOT, "client", "src", "application", "startup-order.txt")

HEADER = """\
# The program's functions that its start runs (to its main page loaded and
# 15 s idle), recorded by tools/startup_order.py; the link puts them first.
"""


def functions_of(profile, program):
    """The symbols of `program`'s functions in one callgrind profile, in the
    order the profile names them (names compressed as "(id) name")."""
    objects, functions = {}, {}
    current = None
    seen = []
    named = re.compile(r"^(c?)(ob|fn)=\((\d+)\)(?: (.*))?$")
    with open(profile, errors="replace") as f:
        for line in f:
            m = named.match(line.rstrip("\n"))
            if not m:
                continue
            called, kind, ident, name = m.groups()
            table = objects if kind == "ob" else functions
            if name:
                table[ident] = name
            if called:
                continue
            if kind == "ob":
                current = objects.get(ident)
            elif current == program:
                seen.append(functions.get(ident, ""))
    return seen


def symbol(name):
    """The linker's name for a callgrind function name; None for what is not
    a symbol (unnamed code, callgrind's own entries)."""
    name = name.split("'", 1)[0]  # callgrind's mark of a recursion level
    if not name or name.startswith(("0x", "(")):
        return None
    return name


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--out", default=DEFAULT_OUT)
    args = parser.parse_args()

    bench = os.path.join(args.bench_dir, "bench", "startup_bench")
    program = os.path.realpath(os.path.join(args.bench_dir, "client", "Quorvane"))
    for path in (bench, program):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build it with `make bench` first")
    if not shutil.which("valgrind"):
        sys.exit("valgrind is missing (scripts/install-deps installs it)")

    with tempfile.TemporaryDirectory(prefix="startup-order-") as folder:
        wrapper = os.path.join(folder, "Quorvane")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    f"exec valgrind --tool=callgrind --callgrind-out-file={folder}/callgrind.%p "
                    f"--demangle=no --dump-instr=no {program} \"$@\"\n")
        os.chmod(wrapper, 0o755)
        run = subprocess.run([bench, "--rounds", "1", "--settle", "15", "--also", wrapper],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            sys.exit("startup_bench failed:\n" + run.stdout)
        profiles = [os.path.join(folder, n) for n in os.listdir(folder) if n.startswith("callgrind.")]
        if not profiles:
            sys.exit("callgrind wrote no profile:\n" + run.stdout)
        # The main process ran the most; the others are its forks (the crash
        # handler's start).
        lists = sorted((functions_of(p, program) for p in profiles), key=len, reverse=True)

    order, known = [], set()
    for names in lists:
        for name in names:
            s = symbol(name)
            if s and s not in known:
                known.add(s)
                order.append(s)
    if len(order) < 100:
        sys.exit(f"only {len(order)} functions recorded: is {program} the program that ran?")
    with open(args.out, "w") as f:
        f.write(HEADER)
        f.write("\n".join(order) + "\n")
    print(f"{len(order)} functions written to {args.out}")


if __name__ == "__main__":
    main()
