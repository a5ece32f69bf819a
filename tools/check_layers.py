#!/usr/bin/env python3
"""Checks that dependencies between the source folders point one way, down.

The layer order is read from the table under "## Layers" in docs/ARCHITECTURE.md:
one row per folder of src/ and the folders it may include. A file in src/<folder>
or tests/<folder> may include its own folder and those of its row; files
directly in src/ belong to the top layer. The folders' actual includes must
also form no cycle. Exits with 1 and one line per fault when anything is wrong.

    tools/check_layers.py [repository root]
"""

import os
import re
import sys

EVERYTHING = "everything"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ROW = re.compile(r"^\|\s*`([\w/]+)`\s*\|(.*)\|\s*$")


def read_layers(architecture):
    """Answers {folder: set of folders it may include}, in table order."""
    layers = {}
    in_section = False
    with open(architecture, encoding="utf-8") as text:
        for line in text:
            if line.startswith("## "):
                in_section = line.strip() == "## Layers"
                continue
            match = ROW.match(line) if in_section else None
            if match:
                allowed = match.group(2).strip()
                layers[match.group(1)] = (
                    EVERYTHING if allowed == EVERYTHING else set(re.findall(r"`([\w/]+)`", allowed)))
    for folder, allowed in layers.items():
        if allowed == EVERYTHING:
            layers[folder] = set(layers) - {folder}
    return layers


def folder_of(path, layers):
    """The longest layer that `path` (relative, with '/') lies in, or None."""
    best = None
    for folder in layers:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def find_cycle(graph):
    """One cycle of the folder graph as a list of folders, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for target in sorted(graph.get(node, ())):
            if state.get(target) == "open":
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target, path + [target])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def check(root):
    """Answers the list of faults found under `root`."""
    layers = read_layers(os.path.join(root, "docs", "ARCHITECTURE.md"))
    if not layers:
        return ["docs/ARCHITECTURE.md: no layer table under \"## Layers\""]
    top = [folder for folder, allowed in layers.items() if allowed == set(layers) - {folder}]
    faults = []
    graph = {}
    for base in ("src", "tests"):
        for directory, _, files in os.walk(os.path.join(root, base)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, os.path.join(root, base)).replace(os.sep, "/")
                own = folder_of(relative, layers)
                if own is None:
                    if base == "tests" or "/" in relative or not top:
                        continue  # test helpers outside any layer's folder
                    own = top[0]  # the program's entry beside the folders
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match or "/" not in match.group(1):
                            continue
                        target = folder_of(match.group(1), layers)
                        where = f"{base}/{relative}:{number}"
                        if target is None:
                            faults.append(f"{where}: includes \"{match.group(1)}\", in no layer of docs/ARCHITECTURE.md")
                        elif target != own:
                            graph.setdefault(own, set()).add(target)
                            if target not in layers[own]:
                                faults.append(f"{where}: {own} includes \"{match.group(1)}\" from {target}, "
                                              "which is not below it")
    cycle = find_cycle(graph)
    if cycle:
        faults.append("folders include each other in a cycle: " + " -> ".join(cycle))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
