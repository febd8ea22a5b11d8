#!/usr/bin/env python3
"""Prints, one a line, the names of the objects an independent reader finds in a file: the nodes
of a COLLADA document's scene as pycollada reads them (their names, depth first), or the block
names of the INSERT entities of a DXF drawing's model space as ezdxf reads them.

Usage: oracle_object_names.py FILE

Exits with 1 when the reader refuses the file.
"""
import sys


def collada_names(path):
    import collada

    document = collada.Collada(path, ignore=[collada.common.DaeUnsupportedError])
    if document.scene is None:
        raise ValueError("no scene")
    names = []
    pending = list(reversed(document.scene.nodes))
    while pending:
        node = pending.pop()
        names.append(node.xmlnode.get("name") or node.id or "")
        children = [c for c in getattr(node, "children", []) if isinstance(c, collada.scene.Node)]
        pending.extend(reversed(children))
    return names


def dxf_insert_names(path):
    import ezdxf

    document = ezdxf.readfile(path)
    return [insert.dxf.name for insert in document.modelspace().query("INSERT")]


def main():
    path = sys.argv[1]
    try:
        names = collada_names(path) if path.endswith(".dae") else dxf_insert_names(path)
    except Exception as error:  # any refusal of the reader's
        print(f"error: {error}")
        return 1
    sys.stdout.write("".join(name + "\n" for name in names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
