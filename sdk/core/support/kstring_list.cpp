/*
 * Copies and searches lists; a copy adds the texts anew but shares the reference pointers.
 */
#include "core/support/kstring_list.h"

KStringList::KStringList(const KStringList& other) : KStringListTemplate() {
    *this = other;
}

KStringList& KStringList::operator=(const KStringList& other) {
    // Clear would otherwise delete the very items about to be copied.
    if (this == &other) return *this;
    Clear();
    for (int i = 0; i < other.GetCount(); ++i) {
        const KStringListItem* item = other.GetItemAt(i);
        Add(item->mString.Buffer(), item->mReference);
    }
    return *this;
}

int KStringList::Find(const char* text) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItemAt(i)->mString == text) return i;
    }
    return -1;
}
