#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a layer includes a higher one, or an engine layer includes Qt.
Subfolders belong to their layer; "../" in a name is followed.

The layers, lowest first: text, http, value, report, account, history, team, export,
run, ui, app. A file may include headers of its own layer and of lower ones; tests,
benchmarks and tools may include any. Engine layers (all but ui and app)
include no Qt header. Of history/, other layers include only the public
headers of its parts (HISTORY_PUBLIC); the rest is the parts' own.

Usage: check_layers.py [SOURCE_DIR]"""
import os
import pathlib
import re
import sys

LAYERS = ["text", "http", "value", "report", "account", "history", "team", "export", "run", "ui", "app"]
ENGINE = set(LAYERS[:LAYERS.index("ui")])
HISTORY_PUBLIC = {
    "history/store/HistoryStore.h", "history/store/Sqlite.h", "history/store/ChangeQueries.h",
    "history/merge/Merge.h", "history/merge/TransactionFields.h",
    "history/analysis/Analysis.h", "history/analysis/AnalysisRows.h",
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def layers_of(root, path, name):
    """The top folders an include may reach: the compiler looks for a quoted
    name beside the including file first, then in the include folders (whose
    links a "../" walks out of), so both readings are checked."""
    folder = path.parent.relative_to(root).as_posix()
    return {os.path.normpath(n).split("/", 1)[0] for n in (os.path.join(folder, name), name)}


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults = []
    for layer in LAYERS:
        rank = LAYERS.index(layer)
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".in"):
                continue
            for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                for top in sorted(layers_of(root, path, name)):
                    if top in LAYERS and LAYERS.index(top) > rank:
                        faults.append(f"{path.relative_to(root)}: {layer}/ includes {name} of the higher layer {top}/")
                reached = os.path.normpath(name)
                above_history = rank > LAYERS.index("history")
                if above_history and reached.startswith("history/") and reached not in HISTORY_PUBLIC:
                    faults.append(f"{path.relative_to(root)}: {layer}/ includes {name}, private to history/")
                if layer in ENGINE and re.match(r"Q[A-Za-z]*(/|$)", name):
                    faults.append(f"{path.relative_to(root)}: the engine layer {layer}/ includes the Qt header {name}")
    for f in faults:
        print(f)
    print(f"{0 if faults else 1} passed, {len(faults) and 1 or 0} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
