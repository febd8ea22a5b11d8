#pragma once
// UTF-16 forms of the path normalisation and of the token helpers behind it.
#include <string>
#include <string_view>

// The same normalisation as KVizPathClean, on a UTF-16 text.
std::u16string KVizWidePathClean(std::u16string_view path);

// True when c occurs in set (a zero-terminated text; null is empty). The terminator itself is
// never found.
bool KVizWideStringContains(char16_t c, const char16_t* set);

// The number of tokens of text: maximal runs of characters outside the delimiter set. A null
// text has none.
int KVizWideTokenCount(const char16_t* text, const char16_t* delimiters);

// The token of that index, counted from 0; "" when the index is negative or not below the count.
std::u16string KVizWideGetToken(int index, const char16_t* text, const char16_t* delimiters);
