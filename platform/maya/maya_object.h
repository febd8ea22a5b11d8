#pragma once

#include <memory>

namespace MayaHost::detail {
// What a handle stands for inside the host (an attribute, a plug-in, a node).
struct Entity {
    virtual ~Entity() = default;
};
}  // namespace MayaHost::detail

// A handle on something the host owns; null until given one.
class MObject {
public:
    MObject() = default;
    explicit MObject(std::shared_ptr<MayaHost::detail::Entity> entity) : entity_(std::move(entity)) {}

    bool isNull() const { return !entity_; }
    bool operator==(const MObject& other) const { return entity_ == other.entity_; }
    bool operator!=(const MObject& other) const { return entity_ != other.entity_; }

    template <class T>
    std::shared_ptr<T> entityAs() const {
        return std::dynamic_pointer_cast<T>(entity_);
    }

    static const MObject kNullObj;

private:
    std::shared_ptr<MayaHost::detail::Entity> entity_;
};

// The unique id of a node type.
class MTypeId {
public:
    MTypeId() = default;
    explicit MTypeId(unsigned int id) : id_(id) {}

    unsigned int id() const { return id_; }
    bool operator==(const MTypeId& other) const { return id_ == other.id_; }
    bool operator!=(const MTypeId& other) const { return id_ != other.id_; }

private:
    unsigned int id_ = 0;
};
