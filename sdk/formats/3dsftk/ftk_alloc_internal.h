#pragma once
// Typed forms of the toolkit's allocation wrappers for its own modules. Records and arrays are
// plain data; every one is zero-filled when made.
#include <cstddef>
#include <cstring>
#include <string>

#include "formats/3dsftk/ftk_error.h"

// A zero-filled array of count items, or null (ERR_NO_MEM pushed) when it cannot be had.
template <typename T>
T* FtkNewArray(const char* module, int line, std::size_t count) {
    auto* items = static_cast<T*>(FtkCalloc(module, line, count == 0 ? 1 : count, sizeof(T)));
    if (!items) FtkPushError(ERR_NO_MEM);
    return items;
}

// One zero-filled record, or null (ERR_NO_MEM pushed).
template <typename T>
T* FtkNewRecord(const char* module, int line) {
    return FtkNewArray<T>(module, line, 1);
}

// A copy of count items, null for a null source or no items; ERR_NO_MEM when it cannot be had.
template <typename T>
T* FtkCopyArray(const char* module, int line, const T* source, std::size_t count) {
    if (!source || count == 0) return nullptr;
    T* copy = FtkNewArray<T>(module, line, count);
    if (copy) std::memcpy(copy, source, count * sizeof(T));
    return copy;
}

// A copy of the text, the empty text for null; ERR_NO_MEM when it cannot be had.
inline char* FtkCopyText(const char* text) {
    char* copy = FtkStrDup(text ? text : "");
    if (!copy) FtkPushError(ERR_NO_MEM);
    return copy;
}

// Copies a text into a fixed field of size bytes, cut to fit and always zero-terminated.
inline void FtkCopyToField(char* field, std::size_t size, const char* text) {
    if (size == 0) return;
    const std::size_t length = text ? strnlen(text, size - 1) : 0;
    if (length) std::memcpy(field, text, length);
    std::memset(field + length, 0, size - length);
}

template <std::size_t N>
void FtkCopyToField(char (&field)[N], const char* text) {
    FtkCopyToField(field, N, text);
}

// The text of a fixed field: at most the N - 1 characters the field has room for, whether or not
// a zero ends them.
template <std::size_t N>
std::string FtkFieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N - 1));
}
