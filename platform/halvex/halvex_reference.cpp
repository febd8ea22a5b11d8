// Values holding references, and the host's reading of object names in values.
#include "platform/halvex/halvex_clip.h"
#include "platform/halvex/halvex_host.h"

namespace Halvex {

namespace {

// The scene object whose full name, or else whose name, is the text; depth first, first match.
CRef FindSceneObject(const std::shared_ptr<detail::ObjectData>& under, const CString& name) {
    for (const auto& child : under->children) {
        if (HXObject(CRef(child)).GetFullName() == name || child->name == name) return CRef(child);
        if (CRef found = FindSceneObject(child, name); found.IsValid()) return found;
    }
    return CRef();
}

CRef FindByName(const CString& name) {
    if (name.IsEmpty()) return CRef();
    const CRef root = Application().GetActiveSceneRoot();
    if (root.IsValid()) {
        if (CRef found = FindSceneObject(root.Data(), name); found.IsValid()) return found;
    }
    return detail::FindClip(name);
}

std::wstring Trimmed(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

}  // namespace

CValue::CValue(const CRef& ref) : type_(siRef), ref_(ref.Data()) {}

CString CValue::RefText() const { return ref_ ? HXObject(CRef(ref_)).GetFullName() : CString(); }

CValue::operator CRef() const {
    if (type_ == siRef) return CRef(ref_);
    if (type_ == siString) return FindByName(text_);
    return CRef();
}

CValue::operator CRefArray() const {
    CRefArray out;
    if (type_ == siArray && array_) {
        for (const CValue& item : *array_) out.Add(static_cast<CRef>(item));
    } else if (type_ == siRef) {
        out.Add(CRef(ref_));
    } else if (type_ == siString) {
        const std::wstring& text = text_.GetWideString();
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t comma = std::min(text.find(L',', start), text.size());
            const std::wstring name = Trimmed(text.substr(start, comma - start));
            if (!name.empty()) out.Add(FindByName(name));
            start = comma + 1;
        }
    }
    return out;
}

}  // namespace Halvex
