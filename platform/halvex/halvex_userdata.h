#pragma once

#include <memory>
#include <vector>

#include "platform/halvex/halvex_object.h"

namespace Halvex {

// A property of named raw bytes, saved with the scene (the "UserDataBlob" preset).
class UserDataBlob : public Property {
public:
    UserDataBlob() = default;
    UserDataBlob(const CRef& ref);
    CStatus Clear();
    CStatus PutValue(const unsigned char* data, unsigned int size);
    // The bytes stay the blob's: valid until it changes. Null and 0 when it is empty.
    CStatus GetValue(const unsigned char*& data, unsigned int& size) const;
    bool IsEmpty() const;
};

namespace detail {

struct BlobData : ObjectData {
    std::vector<unsigned char> bytes;
};

// A new property of one of the host's presets ("UserDataBlob", an empty "CustomProperty"), or null
// when the name is no preset.
std::shared_ptr<ObjectData> MakePresetProperty(const CString& preset, const CString& name);

}  // namespace detail

}  // namespace Halvex
