"""Writes the DXF drawings of testdata/dxf with ezdxf, an independent DXF library, and beside each
drawing NAME.expected: every face ezdxf finds in it, in world space (block insertions resolved
by ezdxf), with its colour number.

Usage: make_ezdxf_drawings.py [FOLDER [NAME...]]   (default: testdata/dxf of the source tree,
every drawing)

Each line of NAME.expected is "face COLOUR N x1 y1 z1 ... xN yN zN": the corners in the order
the file gives them (71, 72, 73, 74 of a polyface face record; corners 1 to 4 of a 3DFACE, the
fourth left out when it repeats the third), the colour being the face's own colour number, else
its POLYLINE's, else its layer's (made positive).
"""
import math
import pathlib
import sys

import ezdxf

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_FOLDER = HERE.parents[3] / "testdata" / "dxf"

BY_LAYER = 256


def add_layers(doc, layers):
    for name, color in layers:
        layer = doc.layers.add(name, color=abs(color))
        if color < 0:
            layer.off()


def faces_drawing():
    """3DFACEs on two layers, one of them off, with and without colours of their own."""
    doc = ezdxf.new("R12")
    add_layers(doc, [("Walls", 3), ("Roof", -5)])
    msp = doc.modelspace()
    msp.add_3dface([(0, 0, 0), (4, 0, 0), (4, 0, 3), (0, 0, 3)], dxfattribs={"layer": "Walls"})
    msp.add_3dface([(4, 0, 0), (4, 5, 0), (4, 5, 3)], dxfattribs={"layer": "Walls", "color": 1})
    msp.add_3dface([(0, 0, 3), (4, 0, 3), (2, 2.5, 5)], dxfattribs={"layer": "Roof"})
    msp.add_3dface([(4, 0, 3), (4, 5, 3), (2, 2.5, 5), (2.5, 2.25, 4.5)],
                   dxfattribs={"layer": "Roof", "color": 30})
    msp.add_line((0, 0, 0), (10, 10, 10), dxfattribs={"layer": "Walls"})
    return doc


def polyface_drawing():
    """Polyface meshes of triangles and quads with face colours, lines and a circle beside."""
    doc = ezdxf.new("R2000")
    add_layers(doc, [("Mesh", 4), ("Other", 6)])
    msp = doc.modelspace()
    box = msp.add_polyface(dxfattribs={"layer": "Mesh"})
    corners = [(0, 0, 0), (2, 0, 0), (2, 3, 0), (0, 3, 0), (0, 0, 1.5), (2, 0, 1.5), (2, 3, 1.5),
               (0, 3, 1.5)]
    quads = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6)]
    box.append_faces([[corners[i] for i in quad] for quad in quads])
    box.append_faces([[corners[3], corners[0], corners[4]], [corners[3], corners[4], corners[7]]],
                     dxfattribs={"color": 2})
    box.optimize()
    tent = msp.add_polyface(dxfattribs={"layer": "Other", "color": 1})
    tent.append_faces([[(10, 0, 0), (12, 0, 0), (11, 1, 2)], [(12, 0, 0), (12, 2, 0), (11, 1, 2)]])
    tent.optimize()
    msp.add_line((0, 0, 0), (1, 1, 1), dxfattribs={"layer": "Mesh"})
    msp.add_circle((5, 5, 0), 2, dxfattribs={"layer": "Mesh"})
    return doc


def blocks_drawing():
    """Blocks with base points, inserted turned and scaled, one of them inside another. (ezdxf
    resolves a block turned inside a block scaled unevenly without its shear: none here.)"""
    doc = ezdxf.new("R2010")
    add_layers(doc, [("Parts", 2), ("Site", 5)])
    wheel = doc.blocks.new("Wheel", base_point=(0.5, 0.5, 0))
    wheel.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], dxfattribs={"layer": "Parts"})
    car = doc.blocks.new("Car", base_point=(1, 0, 0))
    body = car.add_polyface(dxfattribs={"layer": "Parts", "color": 1})
    body.append_faces([[(0, 0, 0.5), (4, 0, 0.5), (4, 2, 0.5), (0, 2, 0.5)],
                       [(0, 0, 0.5), (4, 0, 0.5), (2, 0, 1.5)]])
    body.optimize()
    car.add_blockref("Wheel", (1, 0, 0), dxfattribs={"xscale": 0.5, "yscale": 0.5, "zscale": 0.5})
    car.add_blockref("Wheel", (3, 0, 0), dxfattribs={"rotation": 90})
    car.add_line((0, 0, 0), (4, 0, 0), dxfattribs={"layer": "Parts"})
    msp = doc.modelspace()
    msp.add_blockref("Car", (10, 20, 0), dxfattribs={"layer": "Site", "rotation": 30,
                                                     "xscale": 2, "yscale": 2, "zscale": 2})
    msp.add_blockref("Car", (-5, 0, 2), dxfattribs={"layer": "Site"})
    msp.add_blockref("Wheel", (0, 0, 0), dxfattribs={"layer": "Site", "rotation": -45,
                                                     "xscale": 1.5, "yscale": 0.5, "zscale": 2})
    msp.add_3dface([(0, -3, 0), (1, -3, 0), (1, -2, 0)], dxfattribs={"layer": "Site"})
    return doc


def inserts_drawing():
    """Insertions the simple case leaves out: a block inserted inside a block that is turned and
    scaled unevenly (the inner block comes out sheared), insertions along extrusion directions
    (their points and turns in the object coordinates of the direction), and polylines that
    draw lines only, which give no faces."""
    doc = ezdxf.new("R2010")
    add_layers(doc, [("Parts", 3)])
    tile = doc.blocks.new("Tile", base_point=(0.5, 0.5, 0))
    tile.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0.25), (0, 1, 0)], dxfattribs={"layer": "Parts"})
    frame = doc.blocks.new("Frame", base_point=(1, 0, 0))
    rail = frame.add_polyface(dxfattribs={"layer": "Parts", "color": 1})
    rail.append_faces([[(0, 0, 0), (2, 0, 0), (2, 1, 0.5)]])
    rail.optimize()
    frame.add_blockref("Tile", (3, 1, 0), dxfattribs={"rotation": 30})
    msp = doc.modelspace()
    msp.add_blockref("Frame", (10, 5, 0), dxfattribs={"rotation": 45, "xscale": 2,
                                                      "yscale": 0.5, "zscale": 1})
    msp.add_blockref("Tile", (1, 2, 3), dxfattribs={"rotation": 20, "xscale": 1.5,
                                                    "extrusion": (1, 1, 1)})
    msp.add_blockref("Frame", (-4, 2, 1), dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_blockref("Tile", (2, -1, 0.5), dxfattribs={"rotation": -60,
                                                       "extrusion": (0.6, -0.8, 0)})
    msp.add_blockref("Tile", (0, 0, 7), dxfattribs={"extrusion": (0.001, 0.002, 1)})
    msp.add_polyline2d([(0, 0), (1, 0), (1, 1)], dxfattribs={"layer": "Parts"})
    msp.add_polyline3d([(0, 0, 0), (1, 0, 1), (1, 1, 2)], dxfattribs={"layer": "Parts"})
    mesh = msp.add_polymesh((2, 2), dxfattribs={"layer": "Parts"})
    for m, n, z in [(0, 0, 0), (0, 1, 1), (1, 0, 1), (1, 1, 2)]:
        mesh.set_mesh_vertex((m, n), (m, n, z))
    msp.add_lwpolyline([(0, 0), (2, 0), (2, 2)], dxfattribs={"layer": "Parts"})
    return doc


def nested_drawing(version):
    """Blocks three deep with base points, each inserted turned and scaled unevenly (one of them
    mirrored, one along an extrusion direction), so that the innermost faces come out sheared."""
    doc = ezdxf.new(version)
    add_layers(doc, [("Parts", 3)])
    tile = doc.blocks.new("Tile", base_point=(0.5, 0.5, 0))
    tile.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0.25), (0, 1, 0)], dxfattribs={"layer": "Parts"})
    inner = doc.blocks.new("Inner", base_point=(0.2, -0.3, 0.4))
    inner.add_blockref("Tile", (1, 1, 1), dxfattribs={"rotation": 50, "xscale": 0.7, "yscale": 1.3,
                                                      "zscale": 2})
    inner.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0.25), (0, 1, 0)], dxfattribs={"layer": "Parts"})
    frame = doc.blocks.new("Frame", base_point=(1, 0, 0))
    frame.add_blockref("Tile", (3, 1, 0), dxfattribs={"rotation": 30})
    frame.add_blockref("Inner", (2, -1, 0.5), dxfattribs={"rotation": -70, "xscale": 1.5,
                                                          "yscale": 0.25, "zscale": 3})
    frame.add_blockref("Tile", (1, 2, 3), dxfattribs={"rotation": 20, "xscale": 1.5,
                                                      "extrusion": (1, 1, 1)})
    msp = doc.modelspace()
    msp.add_blockref("Frame", (10, 5, 0), dxfattribs={"rotation": 45, "xscale": 2, "yscale": 0.5,
                                                      "zscale": 3})
    msp.add_blockref("Frame", (0, 5, 0), dxfattribs={"rotation": 135, "xscale": -2, "yscale": 0.5})
    msp.add_blockref("Frame", (0, 0, 0), dxfattribs={"rotation": 10, "yscale": 3,
                                                     "extrusion": (0.3, 0.2, 1)})
    return doc


def grid_drawing():
    """Grids of insertions (MINSERT: rows and columns of one block, the grid turned with the
    insertion but not scaled), one inside a block turned and scaled unevenly, one along an
    extrusion direction, one whose rows lie on each other; and insertions naming their block in
    other letter cases, as DXF names are."""
    doc = ezdxf.new("R2000")
    add_layers(doc, [("Parts", 3)])
    tile = doc.blocks.new("Tile", base_point=(0.5, 0.5, 0))
    tile.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0.25), (0, 1, 0)], dxfattribs={"layer": "Parts"})
    frame = doc.blocks.new("Frame", base_point=(1, 0, 0))
    frame.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0)], dxfattribs={"layer": "Parts"})
    grid = frame.add_blockref("Tile", (3, 1, 0), dxfattribs={"rotation": 30, "xscale": 2,
                                                              "yscale": 0.5})
    grid.grid(size=(2, 3), spacing=(1.5, 2.5))
    msp = doc.modelspace()
    grid = msp.add_blockref("Frame", (10, 5, 0), dxfattribs={"rotation": 45, "xscale": 2,
                                                             "yscale": 0.5, "zscale": 3})
    grid.grid(size=(2, 2), spacing=(4, 7))
    grid = msp.add_blockref("TILE", (0, 0, 0), dxfattribs={"rotation": 10,
                                                           "extrusion": (0.3, 0.2, 1)})
    grid.grid(size=(3, 1), spacing=(2, 0))
    grid = msp.add_blockref("tile", (-5, 0, 0))
    grid.grid(size=(3, 2), spacing=(0, 1.25))
    return doc


def deep_drawing():
    """A chain of 300 blocks, each holding a face and inserting the next one moved and turned:
    deeper than a reader that walks nested blocks on its call stack can go on a small stack."""
    doc = ezdxf.new("R12")
    add_layers(doc, [("Parts", 3)])
    levels = 300
    for level in range(levels):
        block = doc.blocks.new(f"Link{level}", base_point=(0.5, 0, 0))
        block.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0.25), (0, 1, 0)],
                         dxfattribs={"layer": "Parts"})
        if level + 1 < levels:
            block.add_blockref(f"Link{level + 1}", (1, 0.25, 0.125), dxfattribs={"rotation": 1.5})
    doc.modelspace().add_blockref("Link0", (2, 3, 4), dxfattribs={"rotation": 10})
    return doc


def layer_color(doc, name):
    layer = doc.layers.get(name)
    return abs(layer.dxf.color) if layer is not None else 0


def own_color(entity):
    color = entity.dxf.get("color", BY_LAYER)
    return 0 if color == BY_LAYER else color


def faces_of(doc, entity, matrix=None):
    """(colour, corners) of every face of the entity, insertions resolved by composing the
    insertions' matrices (ezdxf's own virtual entities leave out the shear of a block turned
    inside a block scaled unevenly)."""
    place = (lambda point: tuple(matrix.transform(point))) if matrix else tuple
    kind = entity.dxftype()
    if kind == "INSERT" and entity.mcount > 1:
        for one in entity.multi_insert():
            yield from faces_of(doc, one, matrix)
    elif kind == "INSERT":
        inserted = entity.matrix44() if matrix is None else entity.matrix44() @ matrix
        for child in doc.blocks[entity.dxf.name]:
            yield from faces_of(doc, child, inserted)
    elif kind == "3DFACE":
        # ezdxf leaves out a fourth corner that repeats the third.
        corners = [place(v) for v in entity.wcs_vertices()]
        if len(corners) == 4 and math.dist(corners[2], corners[3]) < 1e-9:
            corners = corners[:3]
        yield own_color(entity) or layer_color(doc, entity.dxf.layer), corners
    elif kind == "POLYLINE" and entity.is_poly_face_mesh:
        polyline_color = own_color(entity) or layer_color(doc, entity.dxf.layer)
        for face in entity.faces():
            record = face[-1]
            corners = [place(vertex.dxf.location) for vertex in face[:-1]]
            yield own_color(record) or polyline_color, corners


def expectations(doc):
    lines = []
    for entity in doc.modelspace():
        for color, corners in faces_of(doc, entity):
            numbers = " ".join(f"{value:.9g}" for corner in corners for value in corner)
            lines.append(f"face {color} {len(corners)} {numbers}")
    return "\n".join(lines) + "\n"


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_FOLDER
    only = sys.argv[2:]
    folder.mkdir(parents=True, exist_ok=True)
    for name, make in [("faces_r12", faces_drawing), ("polyface_r2000", polyface_drawing),
                       ("blocks_r2010", blocks_drawing), ("inserts_r2010", inserts_drawing),
                       ("nest_r12", lambda: nested_drawing("R12")),
                       ("nest_r2000", lambda: nested_drawing("R2000")),
                       ("nest_r2018", lambda: nested_drawing("R2018")),
                       ("grid_r2000", grid_drawing), ("deep_r12", deep_drawing)]:
        if only and name not in only:
            continue
        doc = make()
        doc.saveas(folder / f"{name}.dxf")
        # Read back from the file, as a reader of the file would.
        (folder / f"{name}.expected").write_text(expectations(ezdxf.readfile(folder / f"{name}.dxf")))
        print(f"{name}.dxf")


if __name__ == "__main__":
    main()
