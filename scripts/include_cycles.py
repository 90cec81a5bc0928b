#!/usr/bin/env python3
"""The include graph's cycles, over the #include "..." lines of the program's own
code (frame, picture, convert, library, console, entry): between files, and
between units (a name's .h and .cpp taken as one). Exits with status 1 when
there is any. Usage: python3 scripts/include_cycles.py [root]"""
import os, re, sys
root = sys.argv[1] if len(sys.argv) > 1 else '.'
folders = ['frame', 'picture', 'convert', 'library', 'console', 'entry']
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
files = {}
for folder in folders:
    for base, _, names in os.walk(os.path.join(root, folder)):
        for name in names:
            if name.endswith(('.h', '.cpp')):
                path = os.path.relpath(os.path.join(base, name), root)
                files[path] = include.findall(open(os.path.join(root, path), errors='replace').read())
def cycles(graph):
    # Strongly connected components of more than one node (Tarjan).
    index, low, stack, on, out, counter = {}, {}, [], set(), [], [0]
    sys.setrecursionlimit(10000)
    def visit(v):
        index[v] = low[v] = counter[0]; counter[0] += 1; stack.append(v); on.add(v)
        for w in graph.get(v, ()):
            if w not in graph: continue
            if w not in index: visit(w); low[v] = min(low[v], low[w])
            elif w in on: low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop(); on.discard(w); comp.append(w)
                if w == v: break
            if len(comp) > 1: out.append(sorted(comp))
    for v in sorted(graph):
        if v not in index: visit(v)
    return out
file_graph = {f: [i for i in inc if i in files] for f, inc in files.items()}
unit = lambda p: os.path.splitext(p)[0]
unit_graph = {}
for f, inc in file_graph.items():
    unit_graph.setdefault(unit(f), set()).update(unit(i) for i in inc if unit(i) != unit(f))
file_cycles, unit_cycles = cycles(file_graph), cycles(unit_graph)
print('file cycles:', file_cycles or 'none')
print('unit cycles (a name\'s .h and .cpp as one):', '' if unit_cycles else 'none')
for c in unit_cycles: print('  ', ' <-> '.join(c))
sys.exit(1 if file_cycles or unit_cycles else 0)
