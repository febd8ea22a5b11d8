#!/usr/bin/env python3
"""Loads COLLADA documents with pycollada and prints what it found in them, one fact a line, for
the Collada writer's tests to compare with the scene they wrote. A document pycollada cannot load
gives the fact "error" with the reason, and the exit status 1.

Facts (words separated by blanks; names hold no blanks in these documents):
  document
  schema ok | schema <first message>         validation against the COLLADA 1.4.1 schema
  geometry <id> <primitive count> <vertex count>
  primitive <geometry id> <material symbol or -> <polygon count> <corner count>
            <normals 0|1> <texcoord sets> <colour sets>
  material <id> <effect id> <shading> <diffuse>  diffuse: "color r g b a" or "texture <image id>"
  image <id> <path>
  imagedata <id> <bytes>|-                    the size of the file pycollada loads for the image
                                              from the document's folder, "-" when it finds none
  node <id> <instance kind> <target id> <bound symbol>=<material id>...
  camera <id> | light <id> <kind> | controller <id> <kind>
  animation <id> <channel count>
"""
import sys

import collada
import collada.schema
from lxml import etree


def number(value):
    return "%.6f" % float(value)


def diffuse_text(effect):
    diffuse = effect.diffuse
    if diffuse is None:
        return "none"
    if isinstance(diffuse, collada.material.Map):
        return "texture " + diffuse.sampler.surface.image.id
    return "color " + " ".join(number(v) for v in diffuse)


def primitive_facts(geometry, out):
    for primitive in geometry.primitives:
        polygons = len(primitive)
        corners = sum(len(primitive[i].indices) for i in range(polygons))
        normals = 1 if primitive.normal is not None else 0
        texcoords = len(primitive.texcoordset)
        colours = len(primitive.sources.get("COLOR", []))
        out.append("primitive %s %s %d %d %d %d %d" % (
            geometry.id, primitive.material or "-", polygons, corners, normals, texcoords,
            colours))


def node_facts(node, out):
    kind = "none"
    target = "-"
    bindings = []
    if hasattr(node, "children"):
        for child in node.children:
            if isinstance(child, collada.scene.GeometryNode):
                kind = "geometry"
                target = child.geometry.id
                bindings = ["%s=%s" % (m.symbol, m.target.id) for m in child.materials]
            elif isinstance(child, collada.scene.ControllerNode):
                kind = "controller"
                target = child.controller.id
                bindings = ["%s=%s" % (m.symbol, m.target.id) for m in child.materials]
            elif isinstance(child, collada.scene.CameraNode):
                kind = "camera"
                target = child.camera.id
            elif isinstance(child, collada.scene.LightNode):
                kind = "light"
                target = child.light.id
    if getattr(node, "id", None):
        out.append(" ".join(["node", node.id, kind, target] + bindings))
    for child in getattr(node, "children", []):
        if isinstance(child, collada.scene.Node):
            node_facts(child, out)


def facts(path):
    out = ["document"]
    tree = etree.parse(path)
    validator = collada.schema.ColladaValidator()
    if validator.validate(tree):
        out.append("schema ok")
    else:
        out.append("schema " + str(validator.COLLADA_SCHEMA_1_4_1_INSTANCE.error_log.last_error))
    document = collada.Collada(path)
    for geometry in document.geometries:
        vertices = len(geometry.sourceById[geometry.id + "-Position"].data) if (
            geometry.id + "-Position") in geometry.sourceById else -1
        out.append("geometry %s %d %d" % (geometry.id, len(geometry.primitives), vertices))
        primitive_facts(geometry, out)
    for material in document.materials:
        effect = material.effect
        out.append("material %s %s %s %s" % (material.id, effect.id, effect.shadingtype,
                                             diffuse_text(effect)))
    for image in document.images:
        out.append("image %s %s" % (image.id, image.path))
        try:
            data = image.getData()
        except Exception:  # a reference pycollada cannot follow
            data = None
        out.append("imagedata %s %s" % (image.id, len(data) if data else "-"))
    for camera in document.cameras:
        out.append("camera %s" % camera.id)
    for light in document.lights:
        out.append("light %s %s" % (light.id, type(light).__name__))
    for controller in document.controllers:
        out.append("controller %s %s" % (controller.id, type(controller).__name__))
    for animation in document.animations:
        out.append("animation %s %d" % (animation.id, len(animation.children)))
    if document.scene is not None:
        for node in document.scene.nodes:
            node_facts(node, out)
    return out


def main():
    status = 0
    for path in sys.argv[1:]:
        try:
            lines = facts(path)
        except Exception as error:  # every failure of pycollada is a fact to report
            lines = ["document", "error %s: %s" % (type(error).__name__, error)]
            status = 1
        print("\n".join(lines))
    return status


if __name__ == "__main__":
    sys.exit(main())
