#pragma once
// The large number texts of a document being written (a mesh's arrays and polygon lists), printed
// straight to the output while the document is saved instead of being held in its tree. The tree
// keeps a short marker text in each one's place; the saved bytes pass through DaeStreamedTexts,
// which prints each text where its marker comes out. The bytes are those the text would have
// given in the tree: the texts are numbers, blanks and ready "p" markup, which the save writes
// as they are. The values each text writes as 0 are counted (DaeNoteNonFinite) as it is printed.
//
// A marker is "<" followed by a byte 1: the save escapes every "<" of a text or an attribute and
// no element name holds a byte 1, so only a marker ever brings the two together.

#include <libxml/tree.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/collada/kviz_collada_dae_internal.h"

// Where saved bytes go: false when they cannot all be written.
using DaeByteOutput = std::function<bool(const char* bytes, std::size_t size)>;

// Prints numbers and text into a buffer handed to the output in large pieces. After a failed
// piece nothing more is handed on and Failed() is true; numbers are still counted. A printer
// without an output has failed from the start: it only counts.
class DaeTextPrinter {
public:
    explicit DaeTextPrinter(const DaeByteOutput* output);
    DaeTextPrinter(const DaeTextPrinter&) = delete;
    DaeTextPrinter& operator=(const DaeTextPrinter&) = delete;

    // As DaeAppendDouble prints it: a NaN or an infinity is printed as 0 and counted.
    DaeTextPrinter& Double(double value) {
        if (!std::isfinite(value)) {
            ++mNonFinite;
            value = 0.0;
        }
        if (!mFailed) {
            MakeRoom(kDaeDoubleRoom);
            mEnd = DaePrintDouble(mEnd, mEnd + kDaeDoubleRoom, value);
        }
        return *this;
    }
    DaeTextPrinter& Int(int value);
    DaeTextPrinter& Char(char c);
    DaeTextPrinter& Text(const char* text, std::size_t length);
    // Hands what is left to the output; false when any piece failed.
    bool Flush();
    bool Failed() const { return mFailed; }
    // The values printed as 0 so far.
    long NonFinite() const { return mNonFinite; }

private:
    static constexpr std::size_t kSize = 1 << 16;
    void MakeRoom(std::size_t size) {
        if (static_cast<std::size_t>(mEnd - mBuffer.get()) + size > kSize) Flush();
    }

    const DaeByteOutput* mOutput;
    std::unique_ptr<char[]> mBuffer;
    char* mEnd = nullptr;
    bool mFailed;
    long mNonFinite = 0;
};

class DaeStreamedTexts {
public:
    // Prints one whole text. Once the printer has failed it may stop early, but only where no
    // number is left that could be counted as written as 0 (DaeNoteNonFinite).
    using Print = std::function<void(DaeTextPrinter& printer)>;

    // A text node for the tree standing for the text printed by print (null when memory ran
    // out). What print reads must stay as it is until the save is done; the node must be saved
    // once at most.
    xmlNode* Add(xmlDoc* document, Print print);
    // Keeps an object the texts read until Clear.
    void Keep(std::shared_ptr<void> object);
    // Passes a piece of the saved document on, each marker replaced by its text; false when the
    // output failed or a marker names no text still to be printed.
    bool Pass(const char* bytes, std::size_t size, const DaeByteOutput& output);
    // After the save: the held-back bytes go out; false when they cannot. A text whose marker
    // left the tree before the save (an element given up) is not printed.
    bool Finish(const DaeByteOutput& output);
    // Counts the values written as 0 of every text not printed (a save that stopped before it,
    // an element given up), as if it had been: each text's are counted once, whatever happened.
    void CountUnprinted();
    // Forgets the texts and lets go of the kept objects.
    void Clear();

private:
    bool Scan(const char* bytes, std::size_t size, const DaeByteOutput& output);
    bool PrintText(const char* marker, const DaeByteOutput& output);

    std::vector<Print> mTexts;
    std::vector<std::shared_ptr<void>> mKept;
    // The end of the last piece, while it may be the start of a marker.
    std::string mPending;
};
