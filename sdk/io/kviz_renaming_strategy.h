#pragma once
// KVizRenamingStrategy: encodes VIZ object names for a target that wants unique names, compares
// them without regard to case, uses another name-space separator or allows only letters, digits
// and "_", and decodes them again. Every change that decoding must undo leaves a marker:
// "_ncl1_" and a number for an exact duplicate, "_ncl2_" and case masks for a name that differs
// from an earlier one only in letter case, "_NSclash" and a number for a name-space component
// that already occurs in another branch of the node tree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/object/kviz_object.h"
#include "core/support/kname_table.h"
#include "core/support/kstring.h"
#include "io/krenaming_strategy.h"

class KVizNode;

class KVizRenamingStrategy : public KRenamingStrategy {
public:
    // decode 0: Rename encodes; anything else: Rename decodes.
    explicit KVizRenamingStrategy(int decode);
    ~KVizRenamingStrategy() override;

    // Nothing: the strategy lives for one pass over a scene.
    void Clear() override {}
    bool Rename(KVizObjectName& name) override;
    // No copy is made: null.
    KRenamingStrategy* Clone() override { return nullptr; }

    // The name space split off by the last CleanName that split one.
    virtual const char* GetNameSpace() const { return mNameSpace.Buffer(); }
    virtual void SetSourceNameSpaceSeparator(KString separator);
    // Only its first character splits names.
    virtual void SetTargetNameSpaceSeparator(KString separator);
    virtual void SetCaseSensitive(bool caseSensitive) { mCaseSensitive = caseSensitive; }
    virtual void SetReplaceNonAlphaNum(bool replace) { mReplaceNonAlphaNum = replace; }
    virtual void SetFirstNotNumeric(bool firstNotNumeric) { mFirstNotNumeric = firstNotNumeric; }
    // With it, replacing non-alphanumerics touches control characters only.
    void SetKeepPrintable(bool keep) { mKeepPrintable = keep; }
    // With it, replacing non-alphanumerics keeps the letters beyond ASCII that XML names take.
    void SetKeepNameLetters(bool keep) { mKeepNameLetters = keep; }

    // The name-space pass over the node's tree: a component of a node's own name space that
    // another branch already used becomes component + "_NSclash" + number, in the node and in
    // every descendant. reset empties the list of components met before and after. False.
    virtual bool DecodeNameSpace(KVizNode* node, bool reset);
    // Takes every "_NSclash" marker and its number out of the names of the node's tree. False.
    virtual bool RemoveNameSpaceClash(KVizNode* node);
    // Appends every component of the name spaces of the node's ancestors, once each.
    virtual void SplitNameSpace(KVizNode* node, std::vector<KString>& components);
    // Replaces the name-space component in the names of the node's tree. False.
    virtual bool ReplaceNameSpaceRecursive(KVizNode* node, KString oldComponent,
                                           KString newComponent);
    // True when a clash marker was added.
    virtual bool EncodeName(KVizObjectName& name);
    // Encoding's steps before the known names are asked: source separators replaced by the
    // target's, the name cleaned, a leading digit marked. Its result, prepared again, stays as
    // it is, unless the target separator holds the source one (see PreparedNamesStay).
    std::string PrepareName(const char* name) const;
    // Whether PrepareName leaves what it gave as it is: not so when the target separator holds
    // the source one, as each preparation then replaces the source in it again.
    bool PreparedNamesStay() const;
    // Encoding of a name PrepareName gave: the known names asked, a clash marked, the result
    // recorded; text becomes the encoded name. True when a clash marker was added.
    bool EncodePrepared(std::string& text);
    // Where an encoded name's name space ends: its last target separator; npos without one.
    std::size_t NameSpaceEnd(const std::string& name) const;
    // True when a clash marker was removed.
    virtual bool DecodeName(KVizObjectName& name);
    // Every character that is not an ASCII letter or digit nor the target separator becomes the
    // first character of the replacement. Unless whole, the part up to the last target separator
    // is split off first (cleaned, it becomes the strategy's name space) and the rest is cleaned.
    virtual KString& CleanName(KString& name, const char* replacement, bool whole);

    // 2: case clashes only; 1: exact duplicates only; 0: both. A new mode forgets the names met.
    void SetMode(int mode);
    // Room for as many names met as the count, which a pass over that many objects records.
    void ReserveKnown(std::size_t count);

    // The text after the first "::" of the name; the whole name when it has none.
    static KString StripNameSpace(const KString& name);
    static KString StripNameSpaceOf(const char* name);

private:
    struct KnownName {
        std::string mName;
        int mCount = 0;
        // For the first name of the names equal to it but for case: how many of those were
        // numbered for lack of mask bits.
        int mNumbered = 0;
    };
    struct NameSpaceRecord {
        std::string mComponent;
        int mCount = 0;
    };
    class AncestorSpaces;

    // The first character of the target separator; '\0' when it is empty.
    char TargetSeparatorChar() const;
    // Every source separator of the text becomes the target separator.
    void ReplaceSeparators(std::string& text) const;
    void NoteSeparators();
    void ReplaceSeparators(KString& text) const;
    // The record of the name, or of the first name recorded equal to it but for case; null
    // when there is none. Valid until the next name is recorded.
    KnownName* FindExact(std::string_view name, std::uint32_t hash);
    KnownName* FindIgnoringCase(std::string_view name);
    // Records the name (hash: its exact hash), or starts the count of a known one over.
    void AddKnown(const std::string& name, std::uint32_t hash);
    void AppendKnown(std::string name, std::uint32_t hash);
    void ForgetKnown();
    // The encoded name of text, which equals the known name but for letter case.
    static std::string CaseClashName(KnownName& known, const std::string& text);
    // The text with its "_ncl2_" case masks applied, cut before the marker at markerAt.
    static KString UndoCaseClash(const KString& text, int markerAt);

    // Steps of the name-space pass.
    void DecodeNodeNameSpace(KVizNode* node, const AncestorSpaces& ancestors);
    void AddNameSpace(const std::string& component);
    void ForgetNameSpaces();
    // The node's name with the first occurrence of the component, as a whole component,
    // replaced; the name and its name space are then set on the node.
    void ReplaceComponent(KVizNode* node, const KString& oldComponent,
                          const KString& newComponent) const;
    // Sets the node's name and its name space (the name up to its last target separator).
    void SetNodeName(KVizNode* node, const KString& name) const;

    int mDecode;
    int mMode = 0;
    // One record per name, in the order met; recording a known name again starts its count over.
    // The tables index the records by the hash of their names, exact and ignoring case; the
    // second is brought up to date only when it is asked, so passes that compare exactly never
    // build it.
    std::vector<KnownName> mKnown;
    // The exact hash of each record's name, apart: the table asks for them all when it grows.
    std::vector<std::uint32_t> mKnownHashes;
    KNameTable mKnownExact;
    KNameTable mKnownFolded;
    std::vector<NameSpaceRecord> mNameSpaces;
    // The first record of each component.
    std::unordered_map<std::string, std::size_t> mNameSpaceIndex;
    bool mCaseSensitive = false;
    bool mReplaceNonAlphaNum = true;
    bool mFirstNotNumeric = false;
    bool mKeepPrintable = false;
    bool mKeepNameLetters = false;
    KString mNameSpace;
    KString mSourceSeparator{":"};
    KString mTargetSeparator{":"};
    // The separators differ and the source is not empty (NoteSeparators).
    bool mReplacesSeparators = false;
};
