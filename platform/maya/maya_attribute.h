#pragma once

#include <memory>
#include <string>

#include "platform/maya/maya_object.h"
#include "platform/maya/maya_status.h"
#include "platform/maya/maya_string.h"

namespace MayaHost::detail {
// An attribute as the host keeps it: names, kind, data type code, default and flags.
struct AttributeEntity : Entity {
    enum class Kind { Numeric, Matrix };

    std::string longName;
    std::string shortName;
    Kind kind = Kind::Numeric;
    int type = 0;
    double defaultValue = 0.0;
    bool writable = true;
    bool storable = true;
};
}  // namespace MayaHost::detail

// Data types of numeric attributes.
namespace MFnNumericData {
enum Type {
    kInvalid = 0,
    kInt = 7,
    kLong = kInt,
    k3Int = 9,
    k3Long = k3Int,
    kDouble = 13,
    k3Double = 15,
};
}  // namespace MFnNumericData

// Function set over an attribute: its names and flags.
class MFnAttribute {
public:
    MFnAttribute() = default;
    explicit MFnAttribute(const MObject& attribute, MStatus* status = nullptr);
    virtual ~MFnAttribute() = default;

    MStatus setObject(const MObject& attribute);
    MObject object() const { return object_; }
    MString name() const;
    MString shortName() const;
    bool isWritable() const;
    bool isStorable() const;
    MStatus setWritable(bool state);
    MStatus setStorable(bool state);

protected:
    MObject createAttribute(const MString& longName, const MString& shortName,
                            MayaHost::detail::AttributeEntity::Kind kind, int type,
                            double defaultValue, MStatus* status);

private:
    MObject object_;
    std::shared_ptr<MayaHost::detail::AttributeEntity> attribute_;
};

class MFnNumericAttribute : public MFnAttribute {
public:
    using MFnAttribute::MFnAttribute;
    // Every component of the attribute starts at the default.
    MObject create(const MString& longName, const MString& shortName, MFnNumericData::Type type,
                   double defaultValue = 0.0, MStatus* status = nullptr);
    MFnNumericData::Type unitType(MStatus* status = nullptr) const;
};

class MFnMatrixAttribute : public MFnAttribute {
public:
    enum Type { kFloat = 0, kDouble = 1 };

    using MFnAttribute::MFnAttribute;
    // The attribute starts at the identity matrix.
    MObject create(const MString& longName, const MString& shortName, Type type = kDouble,
                   MStatus* status = nullptr);
};
