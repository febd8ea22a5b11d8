// Data-type value texts from untrusted bytes: the first byte picks the type family, the rest is
// the text given to FromString. A parse must not crash nor write beyond the type's value size.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/plug/kdata_type.h"

namespace {

std::vector<KDataType*>& Types() {
    static KDataTypeNumber number("FuzzNumber");
    static KDataTypeTime time("FuzzTime");
    static KDataTypeVector vector("FuzzVector");
    static KDataTypeVector4 vector4("FuzzVector4");
    static KDataTypeMatrix matrix("FuzzMatrix");
    static std::vector<KDataType*> types = {&number, &time, &vector, &vector4, &matrix};
    return types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<KDataType*>& types = Types();
    const KDataType* type = types[data[0] % types.size()];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The value sits at the start of an exact-size allocation: an overrun shows under ASan.
    std::vector<unsigned char> value(static_cast<std::size_t>(type->GetValueSize()));
    type->FromString(text.c_str(), value.data());
    return 0;
}
