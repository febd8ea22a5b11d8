/*
 * Gives a node's computation access to its attribute values, and lets a node type declare its
 * attributes while it is being registered. MDataBlock finds data in the NodeEntity by the
 * attribute entity's address, not by name. MPxNode's static functions take no class argument; they
 * add to the one State().initializing points to, which MFnPlugin::registerNode sets around the
 * initialize call.
 */
#include "platform/maya/maya_node.h"

#include "platform/maya/host_state.h"
#include "platform/maya/maya_attribute.h"

namespace MayaHost::detail {

NodeEntity::~NodeEntity() = default;

std::shared_ptr<Value> NodeEntity::find(const MObject& attribute) const {
    const auto entity = attribute.entityAs<Entity>();
    const auto found = values.find(entity.get());
    return found == values.end() ? nullptr : found->second;
}

}  // namespace MayaHost::detail

using MayaHost::detail::State;

MDataHandle MDataBlock::inputValue(const MObject& attribute, MStatus* status) {
    auto value = node_.find(attribute);
    // An attribute listed in failingReads fails here even though its value exists, and the caller
    // gets a detached handle of zeros.
    const bool failing = node_.failingReads.count(attribute.entityAs<MayaHost::detail::Entity>().get());
    if (status) *status = value && !failing ? MStatus::kSuccess : MStatus::kInvalidParameter;
    return value && !failing ? MDataHandle(value) : MDataHandle();
}

MDataHandle MDataBlock::outputValue(const MObject& attribute, MStatus* status) {
    auto value = node_.find(attribute);
    if (status) *status = value ? MStatus::kSuccess : MStatus::kInvalidParameter;
    // The handle shares the stored Value, so writes through it land in the node; after a failure
    // they go to a detached Value and are lost.
    return value ? MDataHandle(value) : MDataHandle();
}

MStatus MDataBlock::setClean(const MPlug& plug) {
    if (!node_.find(plug.attribute())) return MStatus::kInvalidParameter;
    node_.dirty.erase(plug.attribute().entityAs<MayaHost::detail::Entity>().get());
    return MStatus::kSuccess;
}

MStatus MPxNode::compute(const MPlug&, MDataBlock&) { return MStatus::kUnknownParameter; }

MStatus MPxNode::addAttribute(const MObject& attribute) {
    auto* nodeClass = State().initializing;
    const auto entity = attribute.entityAs<MayaHost::detail::AttributeEntity>();
    if (!nodeClass || !entity) return MStatus::kInvalidParameter;
    for (const MObject& known : nodeClass->attributes) {
        const auto other = known.entityAs<MayaHost::detail::AttributeEntity>();
        // Long names are compared with long names and short with short.
        if (known == attribute || other->longName == entity->longName ||
            other->shortName == entity->shortName)
            return MStatus::kFailure;
    }
    nodeClass->attributes.push_back(attribute);
    return MStatus::kSuccess;
}

MStatus MPxNode::attributeAffects(const MObject& whenChanges, const MObject& isAffected) {
    auto* nodeClass = State().initializing;
    if (!nodeClass || !nodeClass->has(whenChanges) || !nodeClass->has(isAffected))
        return MStatus::kInvalidParameter;
    nodeClass->affects.emplace_back(whenChanges, isAffected);
    return MStatus::kSuccess;
}
