#pragma once
// Ordered lists of texts, each with an attached pointer, and their "~"-joined text form.

#include <cstring>
#include <new>

#include "core/support/kitem_array.h"
#include "core/support/kstring.h"

// One text and the reference its owner attaches to it (often null, never owned by the item).
struct KStringListItem {
    KStringListItem() = default;
    KStringListItem(const char* text, void* reference) : mString(text), mReference(reference) {}

    KString mString;
    void* mReference = nullptr;
};

// Each item lives in its own heap block, so inserting and removing move only pointers.
template <class Item>
class KStringListTemplate {
public:
    KStringListTemplate() = default;
    virtual ~KStringListTemplate() { DeleteItems(); }
    KStringListTemplate(const KStringListTemplate&) = delete;
    KStringListTemplate& operator=(const KStringListTemplate&) = delete;

    // Replaces the text at index; false when index is out of range.
    virtual bool SetStringAt(int index, const char* text) {
        if (index < 0 || index >= GetCount()) return false;
        mItems[index]->mString = text;
        return true;
    }
    // A new item at index (an index at or beyond the count appends); the index used, or -1 when
    // the item cannot be stored.
    virtual int InsertAt(int index, const char* text, void* reference = nullptr) {
        if (index < 0) return -1;
        if (index > GetCount()) index = GetCount();
        Item* item = new (std::nothrow) Item(text, reference);
        if (!item) return -1;
        const int placed = mItems.InsertAt(index, item);
        if (placed < 0) delete item;
        return placed;
    }
    // Deletes the item and closes the gap; out of range is ignored.
    virtual void RemoveAt(int index) {
        if (index < 0 || index >= GetCount()) return;
        delete mItems[index];
        mItems.RemoveAt(index);
    }
    virtual void Clear() {
        DeleteItems();
        mItems.Clear();
    }
    // Appends the texts to out with "~" between two of them.
    virtual void GetText(KString& out) const {
        for (int i = 0; i < GetCount(); ++i) {
            if (i > 0) out += '~';
            out += mItems[i]->mString;
        }
    }
    // Rebuilds the list from a "~"-joined text: every "~" ends an item (possibly empty); what
    // follows the last one is an item only when it is not empty.
    virtual void SetText(const char* text) {
        // The text may be one of this list's own items, which clearing deletes.
        const KString copy(text ? text : "");
        Clear();
        const char* start = copy.Buffer();
        for (const char* p = start; *p; ++p) {
            if (*p == '~') {
                AddRange(start, p);
                start = p + 1;
            }
        }
        if (*start) AddRange(start, start + std::strlen(start));
    }

    int Add(const char* text, void* reference = nullptr) {
        return InsertAt(GetCount(), text, reference);
    }
    // Appends the text to a list that is worth nothing short of it: std::bad_alloc when the
    // item cannot be stored.
    void AddWhole(const char* text, void* reference = nullptr) {
        if (Add(text, reference) < 0) throw std::bad_alloc();
    }
    int GetCount() const { return mItems.GetCount(); }
    // Not range-checked.
    Item* GetItemAt(int index) const { return mItems[index]; }
    // The text at index, or "" out of range.
    const char* GetStringAt(int index) const {
        return index >= 0 && index < GetCount() ? mItems[index]->mString.Buffer() : "";
    }
    // The reference at index, or null out of range.
    void* GetReferenceAt(int index) const {
        return index >= 0 && index < GetCount() ? mItems[index]->mReference : nullptr;
    }
    // False when index is out of range.
    bool SetReferenceAt(int index, void* reference) {
        if (index < 0 || index >= GetCount()) return false;
        mItems[index]->mReference = reference;
        return true;
    }
    // Not range-checked.
    KString& operator[](int index) { return mItems[index]->mString; }
    const KString& operator[](int index) const { return mItems[index]->mString; }

private:
    void AddRange(const char* begin, const char* end) {
        const KString text(begin, static_cast<int>(end - begin));
        Add(text.Buffer());
    }
    void DeleteItems() {
        for (int i = 0; i < GetCount(); ++i) delete mItems[i];
    }

    KArrayTemplate<Item*> mItems{16};
};

// The list most of the SDK uses: adds copying and search.
class KStringList : public KStringListTemplate<KStringListItem> {
public:
    KStringList() = default;
    KStringList(const KStringList& other);
    KStringList& operator=(const KStringList& other);

    // The index of the first item whose text equals the given one (case-sensitive), or -1.
    int Find(const char* text) const;
};
