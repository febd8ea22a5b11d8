#!/usr/bin/env python3
"""Loads COLLADA documents with pycollada and prints what it found of their scene: node matrices,
cameras, lights, controllers and animation sources, one fact a line, for the Collada writer's
tests to compare with the scene they wrote. A document pycollada cannot load gives the fact
"error" with the reason, and the exit status 1.

    pycollada_scene_check.py <document>...

Facts (words separated by blanks; ids hold no blanks in these documents):
  document
  schema ok | schema <first message>     validation against the COLLADA 1.4.1 schema
  node <id> <parent id or -> m00 m01 ... m33
                                         the node's world matrix, column vectors, row by row
  camera <id> perspective <xfov or -> <yfov or -> <aspect or -> <znear> <zfar>
  camera <id> orthographic <xmag or -> <ymag or -> <aspect or -> <znear> <zfar>
  light <id> <kind> r g b [falloff angle]
  skin <id> <geometry id> <joint>...
  bindshape <id> m00 ... m33
  jointmatrix <id> <joint> m00 ... m33   the inverse bind matrix, column vectors, row by row
  influences <id> <vertex> <joint> <weight> ...
  morph <id> <base geometry id> <target>=<weight>...
  source <animation id> <source id> <value>...
  channel <animation id> <sampler id> <target>
"""
import sys

import collada
import collada.schema
import numpy
from lxml import etree


def number(value):
    return "%.6f" % float(value)


def optional(value):
    return "-" if value is None else number(value)


def matrix_words(matrix):
    return [number(v) for v in numpy.asarray(matrix).reshape(16)]


def node_facts(node, parent, world, out):
    matrix = numpy.dot(world, node.matrix)
    out.append(" ".join(["node", node.id or "-", parent] + matrix_words(matrix)))
    for child in node.children:
        if isinstance(child, collada.scene.Node):
            node_facts(child, node.id or "-", matrix, out)


def camera_facts(camera, out):
    if isinstance(camera, collada.camera.PerspectiveCamera):
        out.append("camera %s perspective %s %s %s %s %s" % (
            camera.id, optional(camera.xfov), optional(camera.yfov),
            optional(camera.aspect_ratio), number(camera.znear), number(camera.zfar)))
    else:
        out.append("camera %s orthographic %s %s %s %s %s" % (
            camera.id, optional(camera.xmag), optional(camera.ymag),
            optional(camera.aspect_ratio), number(camera.znear), number(camera.zfar)))


def light_facts(light, out):
    words = ["light", light.id, type(light).__name__] + [number(v) for v in light.color[:3]]
    if isinstance(light, collada.light.SpotLight) and light.falloff_ang is not None:
        words.append(number(light.falloff_ang))
    out.append(" ".join(words))


def controller_facts(controller, out):
    if isinstance(controller, collada.controller.Skin):
        joints = [str(j) for j in controller.weight_joints]
        out.append(" ".join(["skin", controller.id, controller.geometry.id] + joints))
        out.append(" ".join(["bindshape", controller.id] +
                            matrix_words(controller.bind_shape_matrix)))
        for joint in joints:
            out.append(" ".join(["jointmatrix", controller.id, joint] +
                                matrix_words(controller.joint_matrices[joint])))
        weights = controller.weights.data.reshape(-1)
        for vertex, (joint_index, weight_index) in enumerate(
                zip(controller.joint_index, controller.weight_index)):
            words = ["influences", controller.id, str(vertex)]
            for j, w in zip(joint_index, weight_index):
                words += [joints[int(j)], number(weights[int(w)])]
            out.append(" ".join(words))
    elif isinstance(controller, collada.controller.Morph):
        words = ["morph", controller.id, controller.source_geometry.id]
        for geometry, weight in controller.target_list:
            words.append("%s=%s" % (geometry.id, number(weight)))
        out.append(" ".join(words))


def animation_facts(animation, out):
    for source_id, source in sorted(animation.sourceById.items()):
        if source_id is None or animation.xmlnode.find(
                "{*}source[@id='%s']" % source_id) is None:
            continue
        words = ["source", animation.id or "-", source_id]
        words += [str(v) if isinstance(v, str) else number(v)
                  for v in numpy.asarray(source.data).reshape(-1)]
        out.append(" ".join(words))
    for channel in animation.xmlnode.findall("{*}channel"):
        out.append("channel %s %s %s" % (animation.id or "-", channel.get("source"),
                                         channel.get("target")))
    for child in animation.children:
        animation_facts(child, out)


def facts(path):
    out = ["document"]
    tree = etree.parse(path)
    validator = collada.schema.ColladaValidator()
    if validator.validate(tree):
        out.append("schema ok")
    else:
        out.append("schema " + str(validator.COLLADA_SCHEMA_1_4_1_INSTANCE.error_log.last_error))
    document = collada.Collada(path)
    if document.scene is not None:
        for node in document.scene.nodes:
            node_facts(node, "-", numpy.identity(4), out)
    for camera in document.cameras:
        camera_facts(camera, out)
    for light in document.lights:
        light_facts(light, out)
    for controller in document.controllers:
        controller_facts(controller, out)
    for animation in document.animations:
        animation_facts(animation, out)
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
