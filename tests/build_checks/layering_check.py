#!/usr/bin/env python3
"""Fails when object files call each other in a circle, so that the library
and the program stay in layers, or when a vector level's object defines a
weak function.

For each object file, alone or as a member of an archive, nm lists the
symbols it defines and the ones it needs; an object depends on every object
that defines a symbol it needs. Weak definitions (inline functions, emitted
wherever they are used) make no dependency. Any cycle is printed and the
check fails; otherwise the objects are printed in layers, those that need
nothing first.

A level's object is built for its instruction set. A weak function there is
inline code of some header compiled for that level, and the linker may keep
that copy for every caller of the code, on processors without the level:
the objects named after --level-objects must have none. (Weak data, such as
the type descriptions that the undefined-behaviour sanitizer adds, holds no
instructions.)

    layering_check.py NM FILE... [--level-objects OBJECT...]
"""
import subprocess
import sys
from collections import defaultdict

STRONG_DEFINITIONS = set("TDBRCG")  # nm's kinds of global, non-weak definitions
WEAK_FUNCTIONS = set("W")  # nm's kind of weak definitions that are not data


def read_symbols(nm, files):
    """Returns {object: needed symbols} and {symbol: objects defining it}."""
    needs, definers = defaultdict(set), defaultdict(set)
    for path in files:
        listing = subprocess.run([nm, "-A", "-P", path], capture_output=True, text=True, check=True).stdout
        for line in listing.splitlines():
            # "archive[member]: symbol kind ..." or "object: symbol kind ..."
            where, _, rest = line.rpartition(": ")
            fields = rest.split()
            if len(fields) < 2:
                continue
            name = where.rsplit("/", 1)[-1]
            needs[name]  # every object is a node, even one that needs nothing
            if fields[1] == "U":
                needs[name].add(fields[0])
            elif fields[1] in STRONG_DEFINITIONS:
                definers[fields[0]].add(name)
    return needs, definers


def cycles(graph):
    """The strongly connected components of more than one node (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in graph[node]:
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            component = []
            while True:
                other = stack.pop()
                on_stack.discard(other)
                component.append(other)
                if other == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def weak_functions(nm, path):
    """The weak functions an object file defines. ELF marks them W. COFF
    (Windows) has no weak kind for them: GCC puts each in a section of its
    own, ".text$" and its name, that the linker keeps once, and nm lists it
    as an ordinary T."""
    listing = subprocess.run([nm, "-P", path], capture_output=True, text=True, check=True).stdout
    symbols = [line.split()[:2] for line in listing.splitlines() if len(line.split()) >= 2]
    once_only = {name[len(".text$"):] for name, _ in symbols if name.startswith(".text$")}
    return [name for name, kind in symbols
            if kind in WEAK_FUNCTIONS or (kind == "T" and name in once_only)]


def main():
    nm, arguments = sys.argv[1], sys.argv[2:]
    level_objects = []
    if "--level-objects" in arguments:
        at = arguments.index("--level-objects")
        arguments, level_objects = arguments[:at], arguments[at + 1:]
    weak = [(path, symbol) for path in level_objects for symbol in weak_functions(nm, path)]
    for path, symbol in weak:
        print(f"weak function in a level's object: {path.rsplit('/', 1)[-1]}: {symbol}")
    if weak:
        return 1
    needs, definers = read_symbols(nm, arguments)
    graph = {obj: sorted({d for s in symbols for d in definers.get(s, ()) if d != obj})
             for obj, symbols in needs.items()}
    found = cycles(graph)
    for component in found:
        print("cycle among: " + ", ".join(component))
        for obj in component:
            print(f"  {obj} needs {', '.join(d for d in graph[obj] if d in component)}")
    if found:
        return 1
    # Layers: each object above everything it needs.
    layer = {}

    def depth(obj):
        if obj not in layer:
            layer[obj] = 1 + max((depth(d) for d in graph[obj]), default=-1)
        return layer[obj]

    for obj in graph:
        depth(obj)
    for level in range(max(layer.values(), default=-1) + 1):
        print(f"layer {level}: " + " ".join(sorted(o for o in layer if layer[o] == level)))
    print(f"{len(graph)} objects, no cycles; {len(level_objects)} level objects, no weak functions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
