/*
 * Normalises UTF-16 paths through the template the 8-bit functions use, and splits UTF-16 text
 * into tokens. Counting and fetching share one walk over the text, so an index below the count
 * finds its token.
 */
#include "core/support/kfile_path_wide.h"

#include "core/support/kfile_path_clean.h"

namespace {

// Calls visit(start, length) for each token of text, in order, until it answers false.
template <typename Visit>
void ForEachToken(const char16_t* text, const char16_t* delimiters, Visit visit) {
    if (!text) return;
    const char16_t* at = text;
    while (*at) {
        while (*at && KVizWideStringContains(*at, delimiters)) ++at;
        // Delimiters at the end produce no empty token: with "," as the set, ",a,,b," has just a
        // and b.
        if (!*at) return;
        const char16_t* start = at;
        while (*at && !KVizWideStringContains(*at, delimiters)) ++at;
        if (!visit(start, static_cast<std::size_t>(at - start))) return;
    }
}

}  // namespace

std::u16string KVizWidePathClean(std::u16string_view path) {
    return kfile_path_detail::CleanPath(path);
}

bool KVizWideStringContains(char16_t c, const char16_t* set) {
    if (!set || c == u'\0') return false;
    for (const char16_t* at = set; *at; ++at) {
        if (*at == c) return true;
    }
    return false;
}

int KVizWideTokenCount(const char16_t* text, const char16_t* delimiters) {
    int count = 0;
    ForEachToken(text, delimiters, [&count](const char16_t*, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::u16string KVizWideGetToken(int index, const char16_t* text, const char16_t* delimiters) {
    std::u16string token;
    if (index < 0) return token;
    int current = 0;
    ForEachToken(text, delimiters, [&](const char16_t* start, std::size_t length) {
        // Earlier tokens are passed over, and answering false ends the walk once the wanted one is
        // copied. An index past the last token never gets that far, so token stays empty.
        if (current++ < index) return true;
        token.assign(start, length);
        return false;
    });
    return token;
}
