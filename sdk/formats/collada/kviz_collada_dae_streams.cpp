/*
 * Lets large texts bypass the document tree: a short marker node stands for each text, and the
 * text is printed only when the saved bytes reach its marker. Add files a print function and
 * returns the marker node; during the save, Pass scans each piece, forwards plain bytes and runs
 * the print function a marker names through a buffering DaeTextPrinter. mPending carries an
 * unfinished marker from one piece to the next, so the pieces must arrive in order. Finish then
 * sends held-back bytes, and CountUnprinted runs the remaining texts for their non-finite counts
 * alone.
 */
#include "formats/collada/kviz_collada_dae_streams_internal.h"

#include <libxml/parserInternals.h>

#include <charconv>
#include <cstring>
#include <new>

namespace {

// "<", a byte 1, then the text's index in ten decimal digits.
constexpr char kMarkerLead[] = "<\x01";
constexpr std::size_t kLeadLength = 2;
constexpr std::size_t kIndexDigits = 10;
constexpr std::size_t kMarkerLength = kLeadLength + kIndexDigits;

bool Out(const DaeByteOutput& output, const char* begin, const char* end) {
    return begin == end || output(begin, static_cast<std::size_t>(end - begin));
}

// The first marker lead from begin on, or a "<" ending the piece (which the next piece may carry
// on into a marker); end when there is neither.
const char* FindLead(const char* begin, const char* end) {
    const char* from = begin;
    while (from < end) {
        const auto* one = static_cast<const char*>(
            std::memchr(from, '\x01', static_cast<std::size_t>(end - from)));
        if (!one) break;
        if (one > begin && one[-1] == '<') return one - 1;
        from = one + 1;
    }
    // If the search stopped right after a byte 1, from equals end and there is no last byte left
    // to test.
    return end > from && end[-1] == '<' ? end - 1 : end;
}

}  // namespace

// ---- printer ----

DaeTextPrinter::DaeTextPrinter(const DaeByteOutput* output)
    : mOutput(output), mFailed(output == nullptr) {
    if (mOutput) {
        mBuffer.reset(new char[kSize]);
        mEnd = mBuffer.get();
    }
}

// Twelve bytes hold any 32-bit int: the longest, -2147483648, takes eleven.
DaeTextPrinter& DaeTextPrinter::Int(int value) {
    if (mFailed) return *this;
    MakeRoom(12);
    mEnd = std::to_chars(mEnd, mEnd + 12, value).ptr;
    return *this;
}

DaeTextPrinter& DaeTextPrinter::Char(char c) {
    if (mFailed) return *this;
    MakeRoom(1);
    *mEnd++ = c;
    return *this;
}

DaeTextPrinter& DaeTextPrinter::Text(const char* text, std::size_t length) {
    if (mFailed) return *this;
    // A text larger than the whole buffer goes straight to the output, after a flush that keeps
    // the bytes in order. One of exactly 65536 bytes still fits and is copied.
    if (length > kSize) {
        if (Flush() && !(*mOutput)(text, length)) mFailed = true;
        return *this;
    }
    MakeRoom(length);
    std::memcpy(mEnd, text, length);
    mEnd += length;
    return *this;
}

bool DaeTextPrinter::Flush() {
    if (mFailed) return false;
    const std::size_t size = static_cast<std::size_t>(mEnd - mBuffer.get());
    // The buffer is emptied before the output is called, so even after a failed piece the caller
    // that asked for room can write without overrunning it.
    mEnd = mBuffer.get();
    if (size > 0 && !(*mOutput)(mBuffer.get(), size)) mFailed = true;
    return !mFailed;
}

// ---- streamed texts ----

xmlNode* DaeStreamedTexts::Add(xmlDoc* document, Print print) {
    const std::size_t index = mTexts.size();
    char marker[kMarkerLength + 1] = {kMarkerLead[0], kMarkerLead[1]};
    char* digits = marker + kLeadLength;
    // Leading zeros keep every marker equally long.
    std::memset(digits, '0', kIndexDigits);
    char number[kIndexDigits + 1];
    const auto printed = std::to_chars(number, number + sizeof number, index);
    // An index of more than ten digits would break the fixed marker length, so it gets no node and
    // no text is filed.
    if (printed.ec != std::errc() || printed.ptr - number > static_cast<long>(kIndexDigits)) {
        return nullptr;
    }
    // The number is right-aligned over the zeros: index 42 is copied to digits + 8 and gives
    // 0000000042.
    std::memcpy(digits + kIndexDigits - (printed.ptr - number), number,
                static_cast<std::size_t>(printed.ptr - number));
    xmlNode* node = xmlNewDocTextLen(document, reinterpret_cast<const xmlChar*>(marker),
                                     static_cast<int>(kMarkerLength));
    // A list left out for want of memory would be a document short of it.
    if (!node) throw std::bad_alloc();
    // Saved as it is: escaping would turn the marker's "<" into "&lt;".
    node->name = xmlStringTextNoenc;
    mTexts.push_back(std::move(print));
    return node;
}

void DaeStreamedTexts::Keep(std::shared_ptr<void> object) {
    mKept.push_back(std::move(object));
}

bool DaeStreamedTexts::Pass(const char* bytes, std::size_t size, const DaeByteOutput& output) {
    if (mPending.empty()) return Scan(bytes, size, output);
    // Swapping empties mPending before the scan, which may fill it again if the joined bytes still
    // end inside a marker.
    std::string joined;
    joined.swap(mPending);
    joined.append(bytes, size);
    return Scan(joined.data(), joined.size(), output);
}

bool DaeStreamedTexts::Scan(const char* bytes, std::size_t size, const DaeByteOutput& output) {
    const char* at = bytes;
    const char* const end = bytes + size;
    while (true) {
        const char* lead = FindLead(at, end);
        if (lead == end) return Out(output, at, end);
        if (!Out(output, at, lead)) return false;
        // With fewer than 12 bytes left the marker may go on in the next piece. If 5 bytes have
        // come, they wait here and the next 7 complete it.
        if (static_cast<std::size_t>(end - lead) < kMarkerLength) {
            mPending.assign(lead, end);
            return true;
        }
        if (!PrintText(lead, output)) return false;
        at = lead + kMarkerLength;
    }
}

bool DaeStreamedTexts::PrintText(const char* marker, const DaeByteOutput& output) {
    std::size_t index = 0;
    const char* digits = marker + kLeadLength;
    const auto read = std::from_chars(digits, digits + kIndexDigits, index);
    if (read.ec != std::errc() || read.ptr != digits + kIndexDigits || index >= mTexts.size() ||
        !mTexts[index]) {
        return false;
    }
    DaeTextPrinter printer(&output);
    mTexts[index](printer);
    // An emptied entry marks the text as printed: a second marker with this index is refused, and
    // CountUnprinted passes over it.
    mTexts[index] = nullptr;
    DaeNoteNonFinite(printer.NonFinite());
    return printer.Flush();
}

void DaeStreamedTexts::CountUnprinted() {
    for (Print& print : mTexts) {
        if (!print) continue;
        // A printer without an output writes nothing, so running the text only counts its values.
        DaeTextPrinter counter(nullptr);
        print(counter);
        print = nullptr;
        DaeNoteNonFinite(counter.NonFinite());
    }
}

bool DaeStreamedTexts::Finish(const DaeByteOutput& output) {
    // Only a lone "<" can be left: a marker never ends a document.
    const bool sent =
        mPending.size() <= 1 && Out(output, mPending.data(), mPending.data() + mPending.size());
    mPending.clear();
    return sent;
}

void DaeStreamedTexts::Clear() {
    mTexts.clear();
    mKept.clear();
    mPending.clear();
}
