/*
 * Stores user data by columns: the direct array holds one pointer per column, each to a heap array
 * of that column's values. The data types drive the layout, so they must be filled in before
 * AllocateColumns runs. Construction and assignment both go that way, and ReleaseData takes
 * everything down for the destructor and before an assignment. Slots are reached through ColumnAt
 * and SetColumnAt, which do not check the range themselves.
 */
#include "scene/kviz_layer_element_user_data.h"

#include <cstring>
#include <new>

namespace {

constexpr int kColumnPointerSize = static_cast<int>(sizeof(KItemArray*));

}  // namespace

KVizLayerElementUserData::KVizLayerElementUserData(
    int id, const KArrayTemplate<KVizPropertyDataType>& dataTypes,
    const KArrayTemplate<const char*>& dataNames)
    : KVizLayerElement(kColumnPointerSize), mId(id), mDataTypes(dataTypes.GetBlockSize()) {
    for (int i = 0; i < dataTypes.GetCount(); ++i) mDataTypes.Add(dataTypes[i]);
    AllocateColumns();
    for (int i = 0; i < dataNames.GetCount(); ++i) {
        // The name array holds bare pointers, so a copy that Add turns away is freed here.
        auto* name = new (std::nothrow) KString(dataNames[i] ? dataNames[i] : "");
        if (name && mDataNames.Add(name) < 0) delete name;
    }
}

// The base is built afresh, since its copy constructor is deleted; the arrays start empty, so the
// ReleaseData inside the assignment finds nothing to free.
KVizLayerElementUserData::KVizLayerElementUserData(const KVizLayerElementUserData& other)
    : KVizLayerElement(kColumnPointerSize) {
    *this = other;
}

KVizLayerElementUserData::~KVizLayerElementUserData() {
    ReleaseData();
}

int KVizLayerElementUserData::GetValueSize(const KVizPropertyDataType& type) {
    switch (type.GetType()) {
        case 1:
            return 1;  // bool
        case 2:
            return 4;  // integer
        case 3:
            return 4;  // float
        case 4:
            return 8;  // double
        default:
            return 0;
    }
}

KItemArray* KVizLayerElementUserData::ColumnAt(int column) const {
    KItemArray* values = nullptr;
    // The slot is untyped storage of pointer size, so the pointer is moved out by bytes.
    std::memcpy(&values, GetDirectArray().GetItem(column), sizeof(values));
    return values;
}

void KVizLayerElementUserData::SetColumnAt(int column, KItemArray* values) {
    std::memcpy(GetDirectArray().GetItem(column), &values, sizeof(values));
}

void KVizLayerElementUserData::ReleaseData() {
    for (int i = GetDirectArray().GetCount() - 1; i >= 0; --i) {
        delete ColumnAt(i);
        // Clearing the slot leaves no freed pointer in the array while the rest is released.
        SetColumnAt(i, nullptr);
    }
    for (int i = mDataNames.GetCount() - 1; i >= 0; --i) delete mDataNames[i];
    mDataNames.Empty();
    mDataTypes.Empty();
    GetDirectArray().Empty();
    GetIndexArray().Empty();
}

void KVizLayerElementUserData::AllocateColumns() {
    KItemArray& direct = GetDirectArray();
    const int columns = mDataTypes.GetCount();
    // Columns already held keep their arrays; slots beyond the columns give theirs up.
    for (int i = columns; i < direct.GetCount(); ++i) delete ColumnAt(i);
    // Taken before SetCount changes the count: with three data types and one slot present, held is
    // 1 and only slots 1 and 2 get new arrays.
    const int held = direct.GetCount() < columns ? direct.GetCount() : columns;
    if (!direct.SetCount(columns)) return;
    for (int i = held; i < columns; ++i) {
        const int size = GetValueSize(mDataTypes[i]);
        SetColumnAt(i, size > 0 ? new (std::nothrow) KItemArray(kArrayBlockSize, size) : nullptr);
    }
}

KVizLayerElementUserData& KVizLayerElementUserData::operator=(
    const KVizLayerElementUserData& other) {
    // ReleaseData would otherwise empty the source as well.
    if (&other == this) return *this;
    ReleaseData();
    for (int i = 0; i < other.mDataNames.GetCount(); ++i) {
        auto* name = new (std::nothrow) KString(*other.mDataNames[i]);
        if (name && mDataNames.Add(name) < 0) delete name;
    }
    for (int i = 0; i < other.mDataTypes.GetCount(); ++i) mDataTypes.Add(other.mDataTypes[i]);
    AllocateColumns();
    const int columns = other.GetDirectArray().GetCount();
    for (int i = 0; i < columns && i < GetDirectArray().GetCount(); ++i) {
        KItemArray* to = ColumnAt(i);
        const KItemArray* from = other.ColumnAt(i);
        // Either pointer may be null, as for a column whose type has no value size; such a column
        // is passed over.
        if (to && from) CopyItems(*to, *from);
    }
    mId = other.mId;
    CopyItems(GetIndexArray(), other.GetIndexArray());
    return *this;
}

KVizPropertyDataType KVizLayerElementUserData::GetDataType(int column) const {
    if (column < 0 || column >= mDataTypes.GetCount()) return KVizPropertyDataType();
    return mDataTypes[column];
}

const char* KVizLayerElementUserData::GetDataName(int column) const {
    if (column < 0 || column >= mDataNames.GetCount()) return nullptr;
    return mDataNames[column]->Buffer();
}

KItemArray* KVizLayerElementUserData::GetDirectArrayVoid(int column) {
    if (column < 0 || column >= GetDirectArray().GetCount()) return nullptr;
    return ColumnAt(column);
}

const KItemArray* KVizLayerElementUserData::GetDirectArrayVoid(int column) const {
    if (column < 0 || column >= GetDirectArray().GetCount()) return nullptr;
    return ColumnAt(column);
}
