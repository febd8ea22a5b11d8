/*
 * Stores raw bytes in a shared host object and reads or writes them through lightweight handles.
 * Each handle method first casts its reference back to BlobData, so a handle on nothing fails or
 * reads as empty. MakePresetProperty creates the objects that pass this cast.
 */
#include "platform/halvex/halvex_userdata.h"

namespace Halvex {

namespace {

std::shared_ptr<detail::BlobData> Blob(const CRef& ref) { return std::dynamic_pointer_cast<detail::BlobData>(ref.Data()); }

}  // namespace

// A reference to another kind of object casts to null here, so the handle starts out without one.
UserDataBlob::UserDataBlob(const CRef& ref) : Property(CRef(Blob(ref))) {}

CStatus UserDataBlob::Clear() {
    auto blob = Blob(*this);
    if (!blob) return CStatus::Fail;
    blob->bytes.clear();
    return CStatus::OK;
}

CStatus UserDataBlob::PutValue(const unsigned char* data, unsigned int size) {
    auto blob = Blob(*this);
    if (!blob || (!data && size > 0)) return CStatus::Fail;
    blob->bytes.assign(data, data + size);
    return CStatus::OK;
}

CStatus UserDataBlob::GetValue(const unsigned char*& data, unsigned int& size) const {
    data = nullptr;
    size = 0;
    auto blob = Blob(*this);
    if (!blob) return CStatus::Fail;
    // An empty vector's data() may be non-null, so the null set above is kept instead.
    if (!blob->bytes.empty()) {
        data = blob->bytes.data();
        size = static_cast<unsigned int>(blob->bytes.size());
    }
    return CStatus::OK;
}

bool UserDataBlob::IsEmpty() const {
    auto blob = Blob(*this);
    // True without a blob as well; GetValue's status tells the two cases apart.
    return !blob || blob->bytes.empty();
}

namespace detail {

std::shared_ptr<ObjectData> MakePresetProperty(const CString& preset, const CString& name) {
    if (preset == CString(L"CustomProperty")) return MakeObject("CustomProperty", name);
    if (preset != CString(L"UserDataBlob")) return nullptr;
    auto blob = std::make_shared<BlobData>();
    blob->className = "UserDataBlob";
    blob->name = name;
    return blob;
}

}  // namespace detail

}  // namespace Halvex
