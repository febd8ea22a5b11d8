#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/maya/maya_math.h"
#include "platform/maya/maya_object.h"
#include "platform/maya/maya_status.h"

typedef double double3[3];
typedef int int3[3];

class MPxNode;

namespace MayaHost::detail {
// The data of one attribute of one node; each accessor reads its own part.
struct Value {
    double d[3] = {0.0, 0.0, 0.0};
    int i[3] = {0, 0, 0};
    MMatrix m;
};

// A node the host has made: the plug-in's object and the values of its attributes.
struct NodeEntity : Entity {
    std::string typeName;
    std::unique_ptr<MPxNode> node;
    std::map<const Entity*, std::shared_ptr<Value>> values;
    std::set<const Entity*> failingReads;
    std::set<const Entity*> dirty;

    ~NodeEntity() override;
    std::shared_ptr<Value> find(const MObject& attribute) const;
};
}  // namespace MayaHost::detail

// One attribute of one node.
class MPlug {
public:
    MPlug() = default;
    MPlug(const MObject& node, const MObject& attribute) : node_(node), attribute_(attribute) {}

    MObject node() const { return node_; }
    MObject attribute() const { return attribute_; }
    bool isNull() const { return attribute_.isNull(); }
    bool operator==(const MObject& attribute) const { return attribute_ == attribute; }
    bool operator!=(const MObject& attribute) const { return attribute_ != attribute; }

private:
    MObject node_;
    MObject attribute_;
};

// Access to one attribute's data during a computation. A handle that could not be had reads
// zeros.
class MDataHandle {
public:
    MDataHandle() : value_(std::make_shared<MayaHost::detail::Value>()) {}
    explicit MDataHandle(std::shared_ptr<MayaHost::detail::Value> value) : value_(std::move(value)) {}

    double& asDouble() { return value_->d[0]; }
    double3& asDouble3() { return value_->d; }
    int& asInt() { return value_->i[0]; }
    int& asLong() { return value_->i[0]; }
    int3& asInt3() { return value_->i; }
    const MMatrix& asMatrix() const { return value_->m; }
    void set(double value) { value_->d[0] = value; }

private:
    std::shared_ptr<MayaHost::detail::Value> value_;
};

// The data of one node, as its computation sees it.
class MDataBlock {
public:
    explicit MDataBlock(MayaHost::detail::NodeEntity& node) : node_(node) {}

    MDataHandle inputValue(const MObject& attribute, MStatus* status = nullptr);
    MDataHandle outputValue(const MObject& attribute, MStatus* status = nullptr);
    MStatus setClean(const MPlug& plug);

private:
    MayaHost::detail::NodeEntity& node_;
};

// Base of the plug-ins' dependency nodes.
class MPxNode {
public:
    enum Type { kDependNode = 0 };

    virtual ~MPxNode() = default;
    virtual MStatus compute(const MPlug& plug, MDataBlock& data);

    // Both act on the node type being registered, from its initialize function.
    static MStatus addAttribute(const MObject& attribute);
    static MStatus attributeAffects(const MObject& whenChanges, const MObject& isAffected);
};
