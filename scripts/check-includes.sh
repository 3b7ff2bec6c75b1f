#!/bin/sh
# Fails when an include breaks the layout's rules (README, "Layout"):
# - a detail/ header is included from outside the folder that holds it (the
#   fuzzers excepted: they check the private parts that read outside input);
# - a C library's header is included in the product outside the one folder
#   that wraps it: curl in platform/net, libzip in platform/zip, libxml2 in
#   platform/html (tests, fuzzers and benchmarks may use them directly);
# - project headers include each other in a cycle.
set -eu
cd "$(dirname "$0")/.."

git ls-files -- '*.h' '*.cpp' | python3 -c '
import os, re, sys

files = sys.stdin.read().split()
project = set(files)
quoted = re.compile(r"^\s*#\s*include\s+\"([^\"]+)\"", re.M)
angled = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)
product = ("app/", "drive_links/", "launchers/", "packs/", "platform/")
libraries = {"curl/": "platform/net/", "zip.h": "platform/zip/", "libxml/": "platform/html/"}
problems = []
graph = {}

def resolve(name, including):
    for candidate in (name, os.path.normpath(os.path.join(os.path.dirname(including), name))):
        if candidate in project:
            return candidate
    return None

for path in files:
    text = open(path, encoding="utf-8", errors="replace").read()
    graph[path] = []
    for name in quoted.findall(text):
        target = resolve(name, path)
        if target is None:
            continue
        graph[path].append(target)
        owner = target.split("/detail/")[0] + "/"
        if "/detail/" in target and not path.startswith((owner, "fuzz/")):
            problems.append(f"{path}: includes {target}, private to {owner}")
    if path.startswith(product):
        for name in angled.findall(text):
            for library, folder in libraries.items():
                if name.startswith(library) and not path.startswith(folder):
                    problems.append(f"{path}: includes <{name}>, which only {folder} may")

# Depth-first walk; a grey file met again closes a cycle.
state = {}
def walk(path, trail):
    state[path] = "grey"
    trail.append(path)
    for target in graph.get(path, []):
        if state.get(target) == "grey":
            cycle = trail[trail.index(target):] + [target]
            problems.append("include cycle: " + " -> ".join(cycle))
        elif target not in state:
            walk(target, trail)
    trail.pop()
    state[path] = "black"

sys.setrecursionlimit(10000)
for path in sorted(graph):
    if path not in state:
        walk(path, [])

for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
'
