#pragma once
// KFirstInPlaceList<T>: an ordered list of Ts, each made by the list with T's default
// constructor, whose first element lives inside the list itself and the others in blocks of
// their own. Most holders keep one element all their life (a geometry's one layer), and then
// neither the element nor the list costs a heap block.
//
// The rules, kept here: the list is never copied or moved, since its first element's address is
// part of it; an element's address stays the same from its making to its end (ending the first
// and making a new one may give the same address again); elements end last first, and ending
// never allocates or throws. T must be default-constructible and need not be movable.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

template <class T>
class KFirstInPlaceList {
public:
    KFirstInPlaceList() = default;
    ~KFirstInPlaceList() { Clear(); }
    KFirstInPlaceList(const KFirstInPlaceList&) = delete;
    KFirstInPlaceList& operator=(const KFirstInPlaceList&) = delete;

    std::size_t size() const noexcept { return mFirst ? 1 + mRest.size() : 0; }
    bool empty() const noexcept { return !mFirst; }
    // Not range-checked.
    T* operator[](std::size_t index) const noexcept {
        return index == 0 ? First() : mRest[index - 1].get();
    }

    // Appends a new element and answers it. What the allocation or T's constructor throws leaves
    // the list as it was.
    T& EmplaceBack() {
        if (!mFirst) return mFirst.emplace();
        mRest.push_back(std::make_unique<T>());
        return *mRest.back();
    }
    // Ends the last element; nothing when empty.
    void PopBack() noexcept {
        if (!mRest.empty()) {
            mRest.pop_back();
        } else {
            mFirst.reset();
        }
    }
    // Ends every element, the last first.
    void Clear() noexcept {
        while (!empty()) PopBack();
    }

    template <class Visit>
    void ForEach(Visit&& visit) const {
        if (!mFirst) return;
        visit(*First());
        for (const std::unique_ptr<T>& element : mRest) visit(*element);
    }

private:
    T* First() const noexcept { return mFirst ? const_cast<T*>(&*mFirst) : nullptr; }

    std::optional<T> mFirst;
    // Never holds anything while the first is absent.
    std::vector<std::unique_ptr<T>> mRest;
};
