#!/usr/bin/env python3
"""Loads the files the host runner exported with the formats' independent readers: every .dae with
pycollada (its scene's node names printed), every .dxf with ezdxf (its audit must find no error).

Usage: check_export_files.py FOLDER NAME:OBJECTS...

Each NAME must give a NAME.dae and a NAME.dxf in FOLDER; the COLLADA scene must hold a node for
each of the host scene's OBJECTS at least. Exits with 1 when a file is missing, does not load, or
fails its check.
"""
import pathlib
import sys

import collada
import ezdxf


def collada_nodes(node, names):
    names.append(node.id)
    for child in getattr(node, "children", []):
        if isinstance(child, collada.scene.Node):
            collada_nodes(child, names)


def check_dae(path, objects):
    document = collada.Collada(str(path), ignore=[collada.common.DaeUnsupportedError])
    if document.scene is None:
        return "no scene"
    names = []
    for node in document.scene.nodes:
        collada_nodes(node, names)
    print(f"{path.name}: {len(names)} nodes: {' '.join(sorted(names))}")
    return None if len(names) >= objects else f"{len(names)} nodes for {objects} objects"


def check_dxf(path, objects):
    document = ezdxf.readfile(str(path))
    auditor = document.audit()
    print(f"{path.name}: {len(document.modelspace())} entities, {len(auditor.errors)} audit errors")
    return "audit errors" if auditor.has_errors else None


def main():
    folder = pathlib.Path(sys.argv[1])
    failures = 0
    for argument in sys.argv[2:]:
        name, objects = argument.split(":")
        for extension, check in (("dae", check_dae), ("dxf", check_dxf)):
            path = folder / f"{name}.{extension}"
            try:
                problem = check(path, int(objects))
            except Exception as error:  # any reader failure is the file's
                problem = f"{type(error).__name__}: {error}"
            if problem:
                print(f"{path}: {problem}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
