/*
 * Creates attributes and reads or changes them through function sets. A create call checks its
 * type code, then createAttribute makes the shared entity, attaches the function set to it and
 * returns an object for the same entity. Flags set afterwards therefore show through the returned
 * object, and in a node class that holds it.
 */
#include "platform/maya/maya_attribute.h"

using MayaHost::detail::AttributeEntity;

namespace {

// kLong and k3Long have the values of kInt and k3Int, so they pass as well; separate cases for
// them would not compile.
bool IsNumericType(int type) {
    switch (type) {
        case MFnNumericData::kInt:
        case MFnNumericData::k3Int:
        case MFnNumericData::kDouble:
        case MFnNumericData::k3Double:
            return true;
        default:
            return false;
    }
}

MStatus Report(MStatus* status, MStatus::MStatusCode code) {
    if (status) *status = code;
    return code;
}

}  // namespace

MFnAttribute::MFnAttribute(const MObject& attribute, MStatus* status) {
    const MStatus result = setObject(attribute);
    if (status) *status = result;
}

MStatus MFnAttribute::setObject(const MObject& attribute) {
    attribute_ = attribute.entityAs<AttributeEntity>();
    // A failed attach clears both fields, so they stay in step: object() is then null, the names
    // are empty and the flag setters fail instead of changing the former attribute.
    object_ = attribute_ ? attribute : MObject();
    return attribute_ ? MStatus::kSuccess : MStatus::kInvalidParameter;
}

MString MFnAttribute::name() const { return attribute_ ? attribute_->longName.c_str() : ""; }

MString MFnAttribute::shortName() const { return attribute_ ? attribute_->shortName.c_str() : ""; }

bool MFnAttribute::isWritable() const { return attribute_ && attribute_->writable; }

bool MFnAttribute::isStorable() const { return attribute_ && attribute_->storable; }

MStatus MFnAttribute::setWritable(bool state) {
    if (!attribute_) return MStatus::kFailure;
    attribute_->writable = state;
    return MStatus::kSuccess;
}

MStatus MFnAttribute::setStorable(bool state) {
    if (!attribute_) return MStatus::kFailure;
    attribute_->storable = state;
    return MStatus::kSuccess;
}

MObject MFnAttribute::createAttribute(const MString& longName, const MString& shortName,
                                      AttributeEntity::Kind kind, int type, double defaultValue,
                                      MStatus* status) {
    // An empty name is refused before anything changes, so the function set stays on the attribute
    // it had.
    if (longName.length() == 0 || shortName.length() == 0) {
        Report(status, MStatus::kInvalidParameter);
        return MObject();
    }
    auto attribute = std::make_shared<AttributeEntity>();
    attribute->longName = longName.asChar();
    attribute->shortName = shortName.asChar();
    attribute->kind = kind;
    attribute->type = type;
    attribute->defaultValue = defaultValue;
    const MObject object(attribute);
    // Attaching here lets the caller go straight on to setWritable or setStorable without passing
    // the object back in.
    setObject(object);
    Report(status, MStatus::kSuccess);
    return object;
}

MObject MFnNumericAttribute::create(const MString& longName, const MString& shortName,
                                    MFnNumericData::Type type, double defaultValue,
                                    MStatus* status) {
    if (!IsNumericType(type)) {
        Report(status, MStatus::kInvalidParameter);
        return MObject();
    }
    return createAttribute(longName, shortName, AttributeEntity::Kind::Numeric, type, defaultValue,
                           status);
}

MFnNumericData::Type MFnNumericAttribute::unitType(MStatus* status) const {
    const auto attribute = object().entityAs<AttributeEntity>();
    // The kind has to be tested because matrix attributes keep codes of their own in the same type
    // field: a double matrix stores 1, which is not among the numeric types.
    const bool numeric = attribute && attribute->kind == AttributeEntity::Kind::Numeric;
    Report(status, numeric ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return numeric ? static_cast<MFnNumericData::Type>(attribute->type) : MFnNumericData::kInvalid;
}

MObject MFnMatrixAttribute::create(const MString& longName, const MString& shortName, Type type,
                                   MStatus* status) {
    if (type != kFloat && type != kDouble) {
        Report(status, MStatus::kInvalidParameter);
        return MObject();
    }
    // The 0.0 only fills the entity's number field; a node's matrix does not take its starting
    // value from it.
    return createAttribute(longName, shortName, AttributeEntity::Kind::Matrix, type, 0.0, status);
}
