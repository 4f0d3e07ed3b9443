#!/usr/bin/env python3
"""Joins a page's module and the modules it imports into one file.

A page whose module imports a dozen others asks the program for each of them,
and the program answers every request on its UI thread. Joined, the page asks
once. The join is done on the staged copy of the pages, in place of the entry
module; the sources stay separate files.

Each module becomes a function scope that returns its exports, run in the
order the page would run the modules (depth first, in import order, each
once); an import becomes a constant taken from the scope it names. Only the
plain forms the pages use are joined:

    import {a, b as c} from './x.js';      import './x.js';
    export const|function|async function|class NAME ...
    export {a, b};

The entry alone may also load a module later, `import('./y.js')` with the
address written out: the joined file stands at the entry's address, so the
address resolves as before. A module graph with anything else (default or
namespace imports, `export let`, any other dynamic import, one of a module the
graph joins, import.meta, a cycle, a module outside the folder) is left as it
is, with a line saying why, so the page still loads its modules one by one.

Usage: join_modules.py STAGING_FOLDER ENTRY [ENTRY ...]  (entries relative to
the folder, e.g. settings/settings.js)
"""

import os
import re
import sys

NAME = r"[A-Za-z_$][\w$]*"
IMPORT = re.compile(r"^import\s*(?:\{([^}]*)\}\s*from\s*)?(['\"])([^'\"]+)\2\s*;?[ \t]*$", re.M)
EXPORT_DECL = re.compile(r"^export\s+(?=(?:const|function|async\s+function|class)\b)"
                         r"(?:const|function\*?|async\s+function\*?|class)\s+(" + NAME + r")", re.M)
EXPORT_LIST = re.compile(r"^export\s*\{([^}]*)\}\s*;?[ \t]*$", re.M)
LINE_START_KEYWORD = re.compile(r"^(import|export)\b", re.M)
DYNAMIC_IMPORT = re.compile(r"\bimport\s*\(")
LATER_IMPORT = re.compile(r"\bimport\((['\"])(\.{1,2}/[^'\"]+)\1\)")


class Unsupported(Exception):
    pass


def declares_more_than_one(text, start):
    """True when the declaration from `start` has a comma outside brackets,
    strings and comments before it ends (`export const a = 1, b = 2;`): only
    the first name would be seen."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c in "'\"`":
            i += 1
            while i < len(text) and text[i] != c:
                i += 2 if text[i] == "\\" else 1
        elif text.startswith("//", i):
            i = text.find("\n", i)
            if i < 0:
                return False
            continue
        elif text.startswith("/*", i):
            i = text.find("*/", i) + 1
            if i <= 0:
                return False
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c == ",":
            return True
        elif depth == 0 and c in ";\n":
            return False
        i += 1
    return False


def bound_names(text, path):
    """The (imported, local) names of an import's or export's braces."""
    out = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        m = re.fullmatch(r"(" + NAME + r")(?:\s+as\s+(" + NAME + r"))?", part)
        if not m:
            raise Unsupported(f"{path}: cannot join the names '{part}'")
        out.append((m.group(1), m.group(2) or m.group(1)))
    return out


class Module:
    def __init__(self, folder, path, entry=False):
        self.path = path
        self.var = "__joined_" + re.sub(r"[^\w]", "_", path[:-3] if path.endswith(".js") else path)
        with open(os.path.join(folder, path), encoding="utf-8") as f:
            self.text = f.read()
        if "import.meta" in self.text:
            raise Unsupported(f"{path}: import.meta")
        # The modules the entry loads later, by their paths in the folder.
        self.later = []
        later = list(LATER_IMPORT.finditer(self.text)) if entry else []
        if len(DYNAMIC_IMPORT.findall(self.text)) != len(later):
            raise Unsupported(f"{path}: dynamic import")
        for m in later:
            self.later.append(os.path.normpath(os.path.join(os.path.dirname(path), m.group(2))))
        self.later_starts = {m.start() for m in later}
        self.imports = []  # (position, end, dependency path, [(imported, local)])
        for m in IMPORT.finditer(self.text):
            dependency = os.path.normpath(os.path.join(os.path.dirname(path), m.group(3)))
            if not m.group(3).startswith("."):
                raise Unsupported(f"{path}: '{m.group(3)}' is no relative address")
            if dependency.startswith(".."):
                raise Unsupported(f"{path}: '{m.group(3)}' lies outside the folder")
            names = bound_names(m.group(1), path) if m.group(1) is not None else []
            self.imports.append((m.start(), m.end(), dependency, names))
        self.exports = []  # names
        for m in EXPORT_DECL.finditer(self.text):
            if m.group(0).split()[1] == "const" and declares_more_than_one(self.text, m.end()):
                raise Unsupported(f"{path}: more than one name in '{m.group(0)}'")
            self.exports.append(m.group(1))
        self.export_lists = list(EXPORT_LIST.finditer(self.text))
        for m in self.export_lists:
            for local, exported in bound_names(m.group(1), path):
                if local != exported:
                    raise Unsupported(f"{path}: renamed export '{local} as {exported}'")
                self.exports.append(local)
        # Every import and export at the start of a line must be one of the
        # forms above.
        known = {m.start() for m in IMPORT.finditer(self.text)}
        known |= {m.start() for m in EXPORT_DECL.finditer(self.text)}
        known |= {m.start() for m in self.export_lists}
        known |= self.later_starts
        for m in LINE_START_KEYWORD.finditer(self.text):
            if m.start() not in known:
                line = self.text[m.start():self.text.find("\n", m.start())]
                raise Unsupported(f"{path}: cannot join '{line.strip()}'")

    def body(self, modules):
        """The module's text with its imports and export keywords rewritten."""
        edits = []
        for start, end, dependency, names in self.imports:
            if names:
                taken = ", ".join(a if a == b else f"{a}: {b}" for a, b in names)
                edits.append((start, end, f"const {{{taken}}} = {modules[dependency].var};"))
            else:
                edits.append((start, end, ""))
        for m in EXPORT_DECL.finditer(self.text):
            edits.append((m.start(), m.start() + len("export"), ""))
        for m in self.export_lists:
            edits.append((m.start(), m.end(), ""))
        out = self.text
        for start, end, replacement in sorted(edits, reverse=True):
            if replacement == "" and out[start:end].startswith("export") and end - start == len("export"):
                # "export const x" -> "const x": drop the keyword and its blank.
                end += len(out[end:]) - len(out[end:].lstrip(" "))
            out = out[:start] + replacement + out[end:]
        return out


def join(folder, entry):
    modules = {}
    order = []
    visiting = set()

    def visit(path):
        if path in modules:
            return
        if path in visiting:
            raise Unsupported(f"{path}: imported in a cycle")
        visiting.add(path)
        module = Module(folder, path, entry=path == entry)
        for _, _, dependency, _ in module.imports:
            if not os.path.isfile(os.path.join(folder, dependency)):
                raise Unsupported(f"{path}: '{dependency}' is missing")
            visit(dependency)
        visiting.discard(path)
        modules[path] = module
        order.append(module)

    visit(entry)
    for later in modules[entry].later:
        if later in modules:
            raise Unsupported(f"{entry}: '{later}' is both imported and loaded later")
    parts = [f"// {entry} and the modules it imports, joined when the pages were packed; the sources are\n"
             f"// separate files: {', '.join(m.path for m in order)}.\n"]
    for module in order:
        names = ", ".join(dict.fromkeys(module.exports))
        if module.path == entry:
            parts.append(f"// ---- {module.path}\n{{\n{module.body(modules)}\n}}\n")
        else:
            parts.append(f"// ---- {module.path}\nconst {module.var} = (() => {{\n{module.body(modules)}\n"
                         f"return {{{names}}};\n}})();\n")
    return "".join(parts), len(order)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder = argv[1]
    for entry in argv[2:]:
        try:
            text, count = join(folder, entry)
        except (Unsupported, OSError, UnicodeDecodeError) as e:
            print(f"join_modules: {entry} left as separate modules: {e}")
            continue
        with open(os.path.join(folder, entry), "w", encoding="utf-8") as f:
            f.write(text)
        print(f"join_modules: {entry} joined from {count} modules")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
