"""Checks the drawings the DXF writer made with ezdxf, an independent DXF reader.

Usage: check_with_ezdxf.py FOLDER

FOLDER holds NAME.dxf files and, beside each, NAME.json with what the drawing must hold (see
kviz_dxf_oracle_files_test.cpp): every file must open and pass ezdxf's audit without errors, have
exactly the expected layers with their colours (negative: off), and hold exactly the expected
polyface meshes in order, with their layer, colour, vertices and faces (indices and colours).
"""
import json
import math
import pathlib
import sys

import ezdxf

# Layers ezdxf adds to every drawing it loads.
EZDXF_LAYERS = {"0", "Defpoints"}
# Coordinates are written with six decimals.
TOLERANCE = 1e-5


def check_layers(doc, expected, errors):
    names = {layer.dxf.name for layer in doc.layers} - EZDXF_LAYERS
    wanted = {polyline["layer"] for polyline in expected["polylines"]}
    if names != wanted:
        errors.append(f"layers {sorted(names)}, expected {sorted(wanted)}")
    for polyline in expected["polylines"]:
        layer = doc.layers.get(polyline["layer"])
        color = polyline["layer_color"]
        if layer is None:
            continue
        if layer.dxf.color != color:
            errors.append(f"layer {polyline['layer']}: colour {layer.dxf.color}, expected {color}")
        if layer.is_on() != (color >= 0):
            errors.append(f"layer {polyline['layer']}: on is {layer.is_on()}")


def face_normal(corners):
    """Newell's normal of the corners in their order."""
    n = [0.0, 0.0, 0.0]
    for k, a in enumerate(corners):
        b = corners[(k + 1) % len(corners)]
        n[0] += (a[1] - b[1]) * (a[2] + b[2])
        n[1] += (a[2] - b[2]) * (a[0] + b[0])
        n[2] += (a[0] - b[0]) * (a[1] + b[1])
    return n


def check_polyline(entity, expected, errors):
    where = f"POLYLINE on {expected['layer']}"
    if entity.dxftype() != "POLYLINE" or not entity.is_poly_face_mesh:
        errors.append(f"{entity.dxftype()} where a polyface mesh on {expected['layer']} was expected")
        return
    if entity.dxf.layer != expected["layer"]:
        errors.append(f"{where}: layer {entity.dxf.layer}")
    if entity.dxf.get("color", 256) != expected["color"]:
        errors.append(f"{where}: colour {entity.dxf.get('color', 256)}, expected {expected['color']}")
    vertices, faces = entity.indexed_faces()
    faces = list(faces)
    points = [tuple(vertex.dxf.location) for vertex in vertices]
    if len(points) != len(expected["vertices"]):
        errors.append(f"{where}: {len(points)} vertices, expected {len(expected['vertices'])}")
    for i, (point, wanted) in enumerate(zip(points, expected["vertices"])):
        if any(not math.isclose(a, b, abs_tol=TOLERANCE) for a, b in zip(point, wanted)):
            errors.append(f"{where}: vertex {i} at {point}, expected {tuple(wanted)}")
    if len(faces) != len(expected["faces"]):
        errors.append(f"{where}: {len(faces)} faces, expected {len(expected['faces'])}")
    for i, (face, wanted) in enumerate(zip(faces, expected["faces"])):
        if list(face.indices) != wanted["indices"]:
            errors.append(f"{where}: face {i} indices {list(face.indices)}, expected {wanted['indices']}")
        # The front of the face as ezdxf sees it (its corners turning anticlockwise) must be
        # the side the scene's polygon faces.
        corners = [points[index] for index in face.indices if 0 <= index < len(points)]
        if len(corners) >= 3 and sum(a * b for a, b in zip(face_normal(corners), wanted["normal"])) <= 0:
            errors.append(f"{where}: face {i} turned the other way from the scene's polygon")
        color = face.face_record.dxf.get("color", 256)
        if color != wanted["color"]:
            errors.append(f"{where}: face {i} colour {color}, expected {wanted['color']}")


def check_drawing(path, expected):
    errors = []
    doc = ezdxf.readfile(str(path))
    auditor = doc.audit()
    errors.extend(f"audit: {error.message}" for error in auditor.errors)
    check_layers(doc, expected, errors)
    entities = list(doc.modelspace())
    if len(entities) != len(expected["polylines"]):
        errors.append(f"{len(entities)} entities, expected {len(expected['polylines'])}")
    for entity, polyline in zip(entities, expected["polylines"]):
        check_polyline(entity, polyline, errors)
    return errors


def main():
    folder = pathlib.Path(sys.argv[1])
    expectations = sorted(folder.glob("*.json"))
    if not expectations:
        print(f"no drawings to check in {folder}")
        return 1
    failed = 0
    for expectation in expectations:
        drawing = expectation.with_suffix(".dxf")
        errors = check_drawing(drawing, json.loads(expectation.read_text()))
        for error in errors:
            print(f"{drawing.name}: {error}")
        failed += bool(errors)
        print(f"{drawing.name}: {'FAILED' if errors else 'ok'}")
    print(f"{len(expectations) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
