// The host's reading of object names in command arguments.
#include <algorithm>
#include <vector>

#include "platform/halvex/halvex_clip.h"
#include "platform/halvex/halvex_host.h"

namespace Halvex {

namespace {

// The scene object whose full name, or else whose name, is the text; depth first, first match.
CRef FindSceneObject(const std::shared_ptr<detail::ObjectData>& under, const CString& name) {
    // A full name is the owners' names joined by '.': a text without one can only be a name, and
    // no full name need be made for it.
    const bool dotted = name.GetWideString().find(L'.') != std::wstring::npos;
    std::vector<std::shared_ptr<detail::ObjectData>> pending(under->children.rbegin(), under->children.rend());
    while (!pending.empty()) {
        const std::shared_ptr<detail::ObjectData> child = std::move(pending.back());
        pending.pop_back();
        if (child->name == name || (dotted && HXObject(CRef(child)).GetFullName() == name)) return CRef(child);
        pending.insert(pending.end(), child->children.rbegin(), child->children.rend());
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

CRef ReferenceOf(const CValue& value) {
    if (value.GetType() == CValue::siString) return FindByName(static_cast<CString>(value));
    return value.GetRef();
}

CRefArray ReferencesOf(const CValue& value) {
    CRefArray out;
    if (value.GetType() == CValue::siArray) {
        const CValueArray items = value.GetArray();
        for (std::size_t i = 0; i < items.GetCount(); ++i) out.Add(ReferenceOf(items[i]));
    } else if (value.GetType() == CValue::siString) {
        const std::wstring text = static_cast<CString>(value).GetWideString();
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t comma = std::min(text.find(L',', start), text.size());
            const std::wstring name = Trimmed(text.substr(start, comma - start));
            if (!name.empty()) out.Add(FindByName(name));
            start = comma + 1;
        }
    } else {
        out = value.GetRefArray();
    }
    return out;
}

}  // namespace Halvex
