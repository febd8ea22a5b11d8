/*
 * Makes nodes of registered types and sets, reads and computes their attributes. Create gives each
 * attribute a value and marks the affected ones dirty; set stores numbers and marks what they
 * affect, and get computes a dirty attribute before reading it. Values and marks are keyed by the
 * attribute entity's address, which holds because the node keeps its class, and the class its
 * attributes, alive. Create attaches nothing but a HostNode, so the casts back to that type are
 * valid.
 */
#include <cmath>
#include <limits>

#include "platform/maya/host_state.h"
#include "platform/maya/maya_attribute.h"

namespace MayaHost {

using namespace detail;

namespace {

// A node with the type it was made from.
struct HostNode : NodeEntity {
    // Shared ownership, so the attribute list stays usable after the type has been taken out of
    // the registry.
    std::shared_ptr<NodeClass> nodeClass;
};

MObject FindAttribute(const NodeClass& nodeClass, const std::string& name) {
    for (const MObject& attribute : nodeClass.attributes) {
        const auto entity = attribute.entityAs<AttributeEntity>();
        // Long and short names are equally good, and the first match in the order added wins.
        if (entity->longName == name || entity->shortName == name) return attribute;
    }
    return MObject();
}

std::shared_ptr<Value> DefaultValue(const AttributeEntity& attribute) {
    auto value = std::make_shared<Value>();
    const double start = attribute.defaultValue;
    // Converting a double outside the range of int is undefined, so such defaults become 0 in the
    // integer slots: 2.7 gives 2, 1e10 gives 0. The double slots keep the default unchanged. Both
    // sets are filled, and the attribute's type decides which one is read.
    const bool whole = std::isfinite(start) && std::fabs(start) <= std::numeric_limits<int>::max();
    for (int k = 0; k < 3; ++k) {
        value->d[k] = start;
        value->i[k] = whole ? static_cast<int>(start) : 0;
    }
    return value;
}

unsigned ComponentCount(const AttributeEntity& attribute) {
    if (attribute.kind == AttributeEntity::Kind::Matrix) return 16;
    return attribute.type == MFnNumericData::k3Int || attribute.type == MFnNumericData::k3Double ? 3 : 1;
}

// Tells whether the cast to int in Store is exact and defined: 3.0 passes, while 2.5, 3e9,
// infinity and NaN do not.
bool IsWhole(double value) {
    return std::isfinite(value) && value == std::trunc(value) &&
           value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

bool Store(const AttributeEntity& attribute, const std::vector<double>& values, Value& value) {
    // The count must match exactly, so a single number is not spread over a three-part attribute.
    if (values.size() != ComponentCount(attribute)) return false;
    if (attribute.kind == AttributeEntity::Kind::Matrix) {
        for (unsigned k = 0; k < 16; ++k) value.m(k / 4, k % 4) = values[k];
        return true;
    }
    const bool integer =
        attribute.type == MFnNumericData::kInt || attribute.type == MFnNumericData::k3Int;
    for (unsigned k = 0; k < values.size(); ++k) {
        if (integer && !IsWhole(values[k])) return false;
        if (integer)
            value.i[k] = static_cast<int>(values[k]);
        else
            value.d[k] = values[k];
    }
    return true;
}

}  // namespace

Node Node::Create(const std::string& typeName) {
    Node made;
    const auto nodeClass = FindNodeClassNamed(typeName);
    if (!nodeClass) return made;
    auto entity = std::make_shared<HostNode>();
    entity->typeName = typeName;
    entity->nodeClass = nodeClass;
    for (const MObject& attribute : nodeClass->attributes)
        entity->values[attribute.entityAs<Entity>().get()] =
            DefaultValue(*attribute.entityAs<AttributeEntity>());
    // Affected attributes start dirty, so the first get computes them instead of returning the
    // default.
    for (const auto& affected : nodeClass->affects)
        entity->dirty.insert(affected.second.entityAs<Entity>().get());
    entity->node.reset(static_cast<MPxNode*>(CallCreator(nodeClass->creator)));
    // If the creator returned null the node stays invalid, which lets the other methods use
    // entity_->node without testing it.
    if (entity->node) made.entity_ = entity;
    return made;
}

MStatus Node::set(const std::string& name, const std::vector<double>& values) {
    if (!entity_) return MStatus::kFailure;
    const auto& nodeClass = *static_cast<HostNode&>(*entity_).nodeClass;
    const MObject attribute = FindAttribute(nodeClass, name);
    if (attribute.isNull()) return MStatus::kInvalidParameter;
    if (!Store(*attribute.entityAs<AttributeEntity>(), values, *entity_->find(attribute)))
        return MStatus::kInvalidParameter;
    // Only the listed pairs count, with no chaining: if a affects b and b affects c, setting a
    // marks c only when the pair a, c was added too.
    for (const auto& [cause, effect] : nodeClass.affects)
        if (cause == attribute) entity_->dirty.insert(effect.entityAs<Entity>().get());
    return MStatus::kSuccess;
}

MStatus Node::setMatrix(const std::string& attribute, const MMatrix& matrix) {
    std::vector<double> values;
    // Flattens row by row, the layout Store expects: k = 6 is row 1, column 2. An attribute that
    // is not a matrix is refused by set, as 16 numbers do not fit it.
    for (unsigned k = 0; k < 16; ++k) values.push_back(matrix(k / 4, k % 4));
    return set(attribute, values);
}

double Node::get(const std::string& name, MStatus* status) {
    // Set in advance so that both early returns report it; past them it is replaced by the
    // computation's result.
    if (status) *status = MStatus::kInvalidParameter;
    if (!entity_) return 0.0;
    const MObject attribute = FindAttribute(*static_cast<HostNode&>(*entity_).nodeClass, name);
    if (attribute.isNull()) return 0.0;
    MStatus result;
    // A failed computation does not stop the read: the stored value is returned and the status
    // tells of the failure.
    if (isDirty(name)) result = compute(name);
    if (status) *status = result;
    const auto entity = attribute.entityAs<AttributeEntity>();
    const Value& value = *entity_->find(attribute);
    const bool integer = entity->type == MFnNumericData::kInt || entity->type == MFnNumericData::k3Int;
    return entity->kind == AttributeEntity::Kind::Numeric && integer ? value.i[0] : value.d[0];
}

MStatus Node::compute(const std::string& name) {
    if (!entity_) return MStatus::kFailure;
    const MObject attribute = FindAttribute(*static_cast<HostNode&>(*entity_).nodeClass, name);
    if (attribute.isNull()) return MStatus::kInvalidParameter;
    // The plug names the attribute wanted, so a node with several outputs can tell them apart. The
    // dirty mark is not consulted here; get does that.
    MPlug plug(MObject(entity_), attribute);
    MDataBlock data(*entity_);
    return entity_->node->compute(plug, data);
}

bool Node::isDirty(const std::string& name) const {
    if (!entity_) return false;
    const MObject attribute = FindAttribute(*static_cast<HostNode&>(*entity_).nodeClass, name);
    return entity_->dirty.count(attribute.entityAs<Entity>().get()) > 0;
}

void Node::failReads(const std::string& name) {
    if (!entity_) return;
    const MObject attribute = FindAttribute(*static_cast<HostNode&>(*entity_).nodeClass, name);
    // The mark belongs to this node, so others of the same type still read the attribute normally.
    // An unknown name is ignored.
    if (!attribute.isNull()) entity_->failingReads.insert(attribute.entityAs<Entity>().get());
}

}  // namespace MayaHost
