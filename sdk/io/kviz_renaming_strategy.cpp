#include "io/kviz_renaming_strategy.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "scene/kviz_node.h"

namespace {

const char kDuplicateMarker[] = "_ncl1_";
const char kCaseMarker[] = "_ncl2_";
const char kNameSpaceMarker[] = "_NSclash";
constexpr int kNameSpaceMarkerLength = sizeof(kNameSpaceMarker) - 1;
// The case masks hold one bit per character position, 32 when read. Encoding uses 31 of them: a
// mask with bit 31 set is written as a negative number, and cleaning the name in the duplicate
// pass would turn its "-" into "_", losing the bit.
constexpr int kMaskBits = 32;
constexpr int kEncodedMaskBits = 31;

// Character classes of the C locale: bytes from 0x80 up are neither letters nor digits.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool IsAlphaNum(char c) {
    return IsDigit(c) || IsUpper(c) || IsLower(c);
}
char ToLower(char c) {
    return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
char ToUpper(char c) {
    return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view ViewOf(const KString& text) {
    return std::string_view(text.Buffer(), static_cast<std::size_t>(text.GetLen()));
}

// The decimal integer at the start of the text as atoi reads it (blanks, a sign, digits), kept to
// its low 32 bits; text that does not start with one reads as 0.
std::uint32_t ReadMask(const char* text, const char* end) {
    while (text < end && (*text == ' ' || (*text >= '\t' && *text <= '\r'))) ++text;
    bool negative = false;
    if (text < end && (*text == '+' || *text == '-')) negative = *text++ == '-';
    std::uint64_t value = 0;
    for (; text < end && IsDigit(*text); ++text) {
        value = value * 10 + static_cast<std::uint64_t>(*text - '0');
        value &= 0xFFFFFFFFull;
    }
    const auto low = static_cast<std::uint32_t>(value);
    return negative ? 0u - low : low;
}

// The components of a name space, split at the separator (the whole text when it is '\0').
std::vector<std::string> SplitComponents(const KString& nameSpace, char separator) {
    std::vector<std::string> components;
    if (nameSpace.IsEmpty()) return components;
    const std::string_view text = ViewOf(nameSpace);
    std::size_t start = 0;
    for (std::size_t at = separator ? text.find(separator) : std::string_view::npos;
         at != std::string_view::npos; at = text.find(separator, start)) {
        components.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    components.emplace_back(text.substr(start));
    return components;
}

// The first occurrence of the component that stands as a whole component of the name space: at
// the start or after a separator, and followed by a separator. -1 when there is none.
int FindComponent(const KString& name, const KString& component, char separator) {
    if (component.IsEmpty()) return -1;
    if (!separator) return name.Find(component.Buffer());
    const int length = component.GetLen();
    for (int at = name.Find(component.Buffer()); at >= 0;
         at = name.Find(component.Buffer(), at + 1)) {
        if ((at == 0 || name[at - 1] == separator) && name[at + length] == separator) return at;
    }
    return -1;
}

// Letters beyond ASCII that XML names take (its Letter classes of the common scripts): Latin,
// Greek, Cyrillic, kana and the unified ideographs.
constexpr std::pair<std::uint32_t, std::uint32_t> kNameLetters[] = {
    {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x131},    {0x134, 0x13E},   {0x141, 0x148},
    {0x14A, 0x17E},   {0x180, 0x1C3},   {0x1CD, 0x1F0},   {0x1F4, 0x1F5},   {0x1FA, 0x217},
    {0x386, 0x386},   {0x388, 0x38A},   {0x38C, 0x38C},   {0x38E, 0x3A1},   {0x3A3, 0x3CE},
    {0x401, 0x40C},   {0x40E, 0x44F},   {0x451, 0x45C},   {0x45E, 0x481},   {0x3041, 0x3094},
    {0x30A1, 0x30FA}, {0x4E00, 0x9FA5}};

bool IsNameLetter(std::uint32_t code) {
    return std::any_of(std::begin(kNameLetters), std::end(kNameLetters),
                       [code](const auto& range) { return code >= range.first && code <= range.second; });
}

// The length of the well-formed UTF-8 sequence at the text that encodes a name letter; 0 when
// there is none there.
std::size_t NameLetterLength(const char* text, std::size_t left) {
    const auto lead = static_cast<unsigned char>(*text);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : 0;
    if (length == 0 || length > left) return 0;
    std::uint32_t code = lead & (length == 2 ? 0x1Fu : 0x0Fu);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    return IsNameLetter(code) ? length : 0;
}

// Every character that is not a letter or digit nor the separator ('\0': none) becomes the
// substitute, byte by byte; keeping printables, only control characters do; keeping name
// letters, the letters beyond ASCII that XML names take stay as well.
void CleanInPlace(char* text, std::size_t length, char separator, char substitute,
                  bool keepPrintable, bool keepNameLetters = false) {
    for (char* c = text; c != text + length; ++c) {
        if (keepPrintable) {
            if (static_cast<unsigned char>(*c) < 0x20) *c = substitute;
        } else if (const std::size_t letter =
                       keepNameLetters ? NameLetterLength(c, std::size_t(text + length - c)) : 0) {
            c += letter - 1;
        } else if (!IsAlphaNum(*c) && (*c != separator || !separator)) {
            *c = substitute;
        }
    }
}

// The hash the name tables use (a name never holds a NUL character).
std::uint32_t HashOf(std::string_view name, bool folded) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(folded ? ToLower(c) : c)) * 16777619u;
    }
    return hash;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToLower(a[i]) != ToLower(b[i])) return false;
    }
    return true;
}

// The first record that the test accepts among those of the hash: the table covers the records
// it can hold (hashAt gives the hash of the record at a position), any beyond them are scanned.
// -1 when none is accepted.
template <class Record, class HashAt, class Accept>
int FindInTable(KNameTable& table, const std::vector<Record>& records, std::uint32_t hash,
                HashAt hashAt, Accept accept) {
    const int count = static_cast<int>(std::min<std::size_t>(records.size(), INT32_MAX));
    const int covered = std::min(count, KNameTable::kMaxPositions - 1);
    table.CoverUpTo(covered, hashAt);
    const int found = table.FindFirst(
        hash, [&](int at) { return accept(records[static_cast<std::size_t>(at)]); });
    if (found >= 0) return found;
    for (int at = covered; at < count; ++at) {
        if (accept(records[static_cast<std::size_t>(at)])) return at;
    }
    return -1;
}

// Every node of the tree below and including the node, parents before children, siblings in
// child order; walked without recursion, so deep hierarchies cannot exhaust the stack.
template <class Visit>
void ForEachInTree(KVizNode* node, Visit visit) {
    if (!node) return;
    std::vector<KVizNode*> pending{node};
    while (!pending.empty()) {
        KVizNode* current = pending.back();
        pending.pop_back();
        visit(current);
        for (int i = current->GetChildCount(); i-- > 0;) {
            if (KVizNode* child = current->GetChild(i)) pending.push_back(child);
        }
    }
}

}  // namespace

// The components of the name spaces of a node's ancestors, kept along a walk down the tree: one
// level per node on the path from the start, counted so that leaving a level forgets its part.
class KVizRenamingStrategy::AncestorSpaces {
public:
    bool Contains(const std::string& component) const {
        const auto found = mCounts.find(component);
        return found != mCounts.end() && found->second > 0;
    }
    void Push(std::vector<std::string> components) {
        for (const std::string& component : components) ++mCounts[component];
        mLevels.push_back(std::move(components));
    }
    void PopTo(std::size_t depth) {
        for (; mLevels.size() > depth; mLevels.pop_back()) {
            for (const std::string& component : mLevels.back()) --mCounts[component];
        }
    }

private:
    std::vector<std::vector<std::string>> mLevels;
    std::unordered_map<std::string, int> mCounts;
};

KVizRenamingStrategy::KVizRenamingStrategy(int decode) : mDecode(decode) {}

KVizRenamingStrategy::~KVizRenamingStrategy() = default;

bool KVizRenamingStrategy::Rename(KVizObjectName& name) {
    return mDecode ? DecodeName(name) : EncodeName(name);
}

void KVizRenamingStrategy::SetSourceNameSpaceSeparator(KString separator) {
    mSourceSeparator = std::move(separator);
    NoteSeparators();
}

void KVizRenamingStrategy::SetTargetNameSpaceSeparator(KString separator) {
    mTargetSeparator = std::move(separator);
    NoteSeparators();
}

// Asked once for every name prepared: noted once for the pair.
void KVizRenamingStrategy::NoteSeparators() {
    mReplacesSeparators = !mSourceSeparator.IsEmpty() && !(mSourceSeparator == mTargetSeparator);
}

void KVizRenamingStrategy::SetMode(int mode) {
    if (mode != mMode) ForgetKnown();
    mMode = mode;
}

KString KVizRenamingStrategy::StripNameSpace(const KString& name) {
    return KVizObject::StripNamePrefix(name);
}

KString KVizRenamingStrategy::StripNameSpaceOf(const char* name) {
    return KVizObject::StripNamePrefix(name);
}

char KVizRenamingStrategy::TargetSeparatorChar() const {
    return mTargetSeparator[0];
}

void KVizRenamingStrategy::ReplaceSeparators(std::string& text) const {
    if (!mReplacesSeparators) return;
    const std::string_view source = ViewOf(mSourceSeparator);
    const std::string_view target = ViewOf(mTargetSeparator);
    // A target that contains the source would be found again after every replacement: such a
    // pair is replaced in one pass from left to right instead.
    const bool onePass = target.find(source) != std::string_view::npos;
    for (std::size_t at = text.find(source); at != std::string::npos;) {
        text.replace(at, source.size(), target);
        // Nothing before the replaced occurrence matched; only a match overlapping the
        // replacement's start can be new.
        const std::size_t from =
            onePass ? at + target.size() : at - std::min(at, source.size() - 1);
        at = text.find(source, from);
    }
}

void KVizRenamingStrategy::ReplaceSeparators(KString& text) const {
    std::string replaced(ViewOf(text));
    ReplaceSeparators(replaced);
    text = replaced.c_str();
}

// ---- the known-name table ---------------------------------------------------------------------

KVizRenamingStrategy::KnownName* KVizRenamingStrategy::FindExact(std::string_view name,
                                                                 std::uint32_t hash) {
    const int at = FindInTable(
        mKnownExact, mKnown, hash,
        [this](int position) { return mKnownHashes[static_cast<std::size_t>(position)]; },
        [name](const KnownName& record) { return record.mName == name; });
    return at < 0 ? nullptr : &mKnown[static_cast<std::size_t>(at)];
}

KVizRenamingStrategy::KnownName* KVizRenamingStrategy::FindIgnoringCase(std::string_view name) {
    const int at = FindInTable(
        mKnownFolded, mKnown, HashOf(name, true),
        [this](int position) {
            return HashOf(mKnown[static_cast<std::size_t>(position)].mName, true);
        },
        [name](const KnownName& record) { return EqualIgnoringCase(record.mName, name); });
    return at < 0 ? nullptr : &mKnown[static_cast<std::size_t>(at)];
}

void KVizRenamingStrategy::AddKnown(const std::string& name, std::uint32_t hash) {
    if (KnownName* known = FindExact(name, hash)) {
        known->mCount = 0;
        return;
    }
    AppendKnown(name, hash);
}

void KVizRenamingStrategy::AppendKnown(std::string name, std::uint32_t hash) {
    mKnown.push_back({std::move(name)});
    mKnownHashes.push_back(hash);
}

void KVizRenamingStrategy::ReserveKnown(std::size_t count) {
    mKnown.reserve(count);
    mKnownHashes.reserve(count);
}

void KVizRenamingStrategy::ForgetKnown() {
    mKnownExact.Clear();
    mKnownFolded.Clear();
    mKnown.clear();
    mKnownHashes.clear();
}

// ---- encoding and decoding --------------------------------------------------------------------

std::string KVizRenamingStrategy::CaseClashName(KnownName& known, const std::string& text) {
    const std::string& knownName = known.mName;
    std::uint32_t upperToLower = 0;
    std::uint32_t lowerToUpper = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char was = knownName[i];
        if (was == text[i]) continue;
        if (i >= kEncodedMaskBits) {
            // The masks cannot tell this position apart: the name is numbered as a duplicate
            // instead, which decodes to the name itself. The numbers count within the group of
            // names equal but for case and have a leading 0, a form the duplicate pass never
            // writes: no two such names, nor one of them and a numbered exact duplicate, can
            // then be equal but for case.
            return text + kDuplicateMarker + "0" + std::to_string(++known.mNumbered);
        }
        if (IsUpper(was)) {
            upperToLower += 1u << i;
        } else {
            lowerToUpper += 1u << i;
        }
    }
    std::string name = knownName + kCaseMarker;
    // As signed 32-bit numbers; encoding leaves bit 31 clear, so both are positive.
    if (upperToLower) name += "ul" + std::to_string(static_cast<std::int32_t>(upperToLower));
    if (lowerToUpper) name += "lu" + std::to_string(static_cast<std::int32_t>(lowerToUpper));
    return name;
}

std::string KVizRenamingStrategy::PrepareName(const char* name) const {
    std::string text(name ? name : "");
    ReplaceSeparators(text);
    if (mReplaceNonAlphaNum) {
        CleanInPlace(text.data(), text.size(), TargetSeparatorChar(), '_', mKeepPrintable,
                     mKeepNameLetters);
    }
    if (mFirstNotNumeric && !text.empty() && IsDigit(text[0])) text.insert(0, 1, '_');
    return text;
}

bool KVizRenamingStrategy::PreparedNamesStay() const {
    return mSourceSeparator.IsEmpty() || mSourceSeparator == mTargetSeparator ||
           ViewOf(mTargetSeparator).find(ViewOf(mSourceSeparator)) == std::string_view::npos;
}

bool KVizRenamingStrategy::EncodePrepared(std::string& text) {
    bool result = false;
    const std::uint32_t hash = HashOf(text, false);
    KnownName* duplicate = FindExact(text, hash);
    if (!mCaseSensitive && mMode != 1 && !duplicate) {
        if (KnownName* known = FindIgnoringCase(text)) {
            text = CaseClashName(*known, text);
            result = true;
        }
    }
    if (mMode != 2 && duplicate) {
        text = duplicate->mName + kDuplicateMarker + std::to_string(++duplicate->mCount);
        result = true;
    }
    if (result) {
        AddKnown(text, HashOf(text, false));
    } else if (duplicate) {
        // The same name recorded again.
        duplicate->mCount = 0;
    } else {
        AppendKnown(text, hash);
    }
    return result;
}

std::size_t KVizRenamingStrategy::NameSpaceEnd(const std::string& name) const {
    const char separator = TargetSeparatorChar();
    if (!separator) return std::string::npos;
    // Names are short: a plain look from the end.
    for (std::size_t at = name.size(); at-- > 0;) {
        if (name[at] == separator) return at;
    }
    return std::string::npos;
}

bool KVizRenamingStrategy::EncodeName(KVizObjectName& name) {
    std::string text = PrepareName(name.GetCurrentName());
    const bool result = EncodePrepared(text);
    name.SetCurrentName(text.c_str());
    const std::size_t last = NameSpaceEnd(text);
    if (last != std::string::npos) name.SetNameSpace(text.substr(0, last).c_str());
    return result;
}

KString KVizRenamingStrategy::UndoCaseClash(const KString& text, int markerAt) {
    const char* marker = text.Buffer() + markerAt;
    const char* end = text.Buffer() + text.GetLen();
    const std::string_view tail(marker, static_cast<std::size_t>(end - marker));
    const std::size_t ul = tail.find("ul");
    const std::size_t lu = tail.find("lu");
    std::uint32_t upperToLower = 0;
    if (ul != std::string_view::npos) {
        const char* stop = lu != std::string_view::npos ? marker + lu : end;
        upperToLower = ReadMask(marker + ul + 2, std::max(stop, marker + ul + 2));
    }
    const std::uint32_t lowerToUpper =
        lu != std::string_view::npos ? ReadMask(marker + lu + 2, end) : 0;
    KString name(text);
    const int limit = std::min(text.GetLen(), kMaskBits);
    for (int b = 0; b < limit; ++b) {
        if (upperToLower & (1u << b)) name[b] = ToLower(name[b]);
    }
    for (int b = 0; b < limit; ++b) {
        if (lowerToUpper & (1u << b)) name[b] = ToUpper(name[b]);
    }
    return name.Left(markerAt);
}

bool KVizRenamingStrategy::DecodeName(KVizObjectName& name) {
    KString text(name.GetCurrentName());
    ReplaceSeparators(text);
    bool result = false;
    const int duplicateAt = text.Find(kDuplicateMarker);
    if (duplicateAt >= 0) {
        // A host numbering "(digits)" before the marker goes with it.
        const int open = text.ReverseFind('(');
        const int cut = open >= 0 ? open : duplicateAt;
        const int close = text.ReverseFind(')');
        bool digitsOnly = true;
        for (int i = cut + 1; i < close; ++i) digitsOnly = digitsOnly && IsDigit(text[i]);
        if ((close < 0 || cut >= close || digitsOnly) && cut >= 1) {
            text = text.Left(cut);
            result = true;
        }
    }
    const int caseAt = text.Find(kCaseMarker);
    if (caseAt >= 0) {
        text = UndoCaseClash(text, caseAt);
        result = true;
    }
    if (mReplaceNonAlphaNum) CleanName(text, "_", false);
    if (!mNameSpace.IsEmpty()) {
        name.SetCurrentName((mNameSpace + mTargetSeparator + text).Buffer());
        name.SetNameSpace(mNameSpace.Buffer());
    } else {
        name.SetCurrentName(text.Buffer());
    }
    return result;
}

KString& KVizRenamingStrategy::CleanName(KString& name, const char* replacement, bool whole) {
    const char separator = TargetSeparatorChar();
    if (!whole) {
        const int last = separator ? name.ReverseFind(separator) : -1;
        if (last < 0) {
            mNameSpace = "";
        } else {
            KString nameSpace = name.Left(last);
            mNameSpace = CleanName(nameSpace, replacement, true);
            name = name.Mid(last + 1);
        }
    }
    const char substitute = replacement && *replacement ? *replacement : '_';
    CleanInPlace(name.Buffer(), static_cast<std::size_t>(name.GetLen()), separator, substitute,
                 mKeepPrintable, mKeepNameLetters);
    return name;
}

// ---- the name-space pass ----------------------------------------------------------------------

void KVizRenamingStrategy::SplitNameSpace(KVizNode* node, std::vector<KString>& components) {
    const char separator = TargetSeparatorChar();
    std::unordered_set<std::string> listed;
    for (const KString& component : components) listed.emplace(ViewOf(component));
    for (KVizNode* parent = node ? node->GetParent() : nullptr; parent;
         parent = parent->GetParent()) {
        std::vector<std::string> parts = SplitComponents(parent->GetNameSpace(), separator);
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            if (listed.insert(*part).second) components.emplace_back(part->c_str());
        }
    }
}

bool KVizRenamingStrategy::DecodeNameSpace(KVizNode* node, bool reset) {
    if (reset) ForgetNameSpaces();
    if (node) {
        const char separator = TargetSeparatorChar();
        AncestorSpaces ancestors;
        std::vector<KString> above;
        SplitNameSpace(node, above);
        std::vector<std::string> aboveParts;
        for (const KString& component : above) aboveParts.emplace_back(ViewOf(component));
        ancestors.Push(std::move(aboveParts));
        // Depth first in child order, as the recursion over the children would go: a node's
        // ancestors are done (and their names final) before it.
        std::vector<std::pair<KVizNode*, std::size_t>> pending{{node, 1}};
        while (!pending.empty()) {
            const auto [current, depth] = pending.back();
            pending.pop_back();
            ancestors.PopTo(depth);
            DecodeNodeNameSpace(current, ancestors);
            ancestors.Push(SplitComponents(current->GetNameSpace(), separator));
            for (int i = current->GetChildCount(); i-- > 0;) {
                if (KVizNode* child = current->GetChild(i)) pending.push_back({child, depth + 1});
            }
        }
    }
    if (reset) ForgetNameSpaces();
    return false;
}

void KVizRenamingStrategy::DecodeNodeNameSpace(KVizNode* node, const AncestorSpaces& ancestors) {
    std::vector<std::string> own = SplitComponents(node->GetNameSpace(), TargetSeparatorChar());
    // From the last component to the first; an empty part between two separators names no
    // name space.
    std::reverse(own.begin(), own.end());
    own.erase(std::remove_if(own.begin(), own.end(),
                             [&ancestors](const std::string& component) {
                                 return component.empty() || ancestors.Contains(component);
                             }),
              own.end());
    if (!own.empty()) node->SetNameSpaceFlag(true);
    for (const std::string& component : own) {
        const auto found = mNameSpaceIndex.find(component);
        if (found == mNameSpaceIndex.end()) {
            AddNameSpace(component);
            continue;
        }
        const int count = ++mNameSpaces[found->second].mCount;
        const std::string marked = component + kNameSpaceMarker + std::to_string(count);
        AddNameSpace(marked);
        const KString oldComponent(component.c_str());
        const KString newComponent(marked.c_str());
        ReplaceComponent(node, oldComponent, newComponent);
        for (int i = 0; i < node->GetChildCount(); ++i) {
            ReplaceNameSpaceRecursive(node->GetChild(i), oldComponent, newComponent);
        }
    }
}

void KVizRenamingStrategy::AddNameSpace(const std::string& component) {
    mNameSpaceIndex.emplace(component, mNameSpaces.size());
    mNameSpaces.push_back({component, 0});
}

void KVizRenamingStrategy::ForgetNameSpaces() {
    mNameSpaceIndex.clear();
    mNameSpaces.clear();
}

bool KVizRenamingStrategy::ReplaceNameSpaceRecursive(KVizNode* node, KString oldComponent,
                                                     KString newComponent) {
    ForEachInTree(
        node, [&](KVizNode* current) { ReplaceComponent(current, oldComponent, newComponent); });
    return false;
}

void KVizRenamingStrategy::ReplaceComponent(KVizNode* node, const KString& oldComponent,
                                            const KString& newComponent) const {
    KString name(node->GetName());
    const int at = FindComponent(name, oldComponent, TargetSeparatorChar());
    if (at >= 0) name = name.Left(at) + newComponent + name.Mid(at + oldComponent.GetLen());
    SetNodeName(node, name);
}

void KVizRenamingStrategy::SetNodeName(KVizNode* node, const KString& name) const {
    const char separator = TargetSeparatorChar();
    const int last = separator ? name.ReverseFind(separator) : -1;
    node->SetName(name.Buffer(), false);
    node->SetNameSpace(last >= 0 ? name.Left(last) : KString());
}

bool KVizRenamingStrategy::RemoveNameSpaceClash(KVizNode* node) {
    const char separator = TargetSeparatorChar();
    ForEachInTree(node, [&](KVizNode* current) {
        KString name(current->GetName());
        bool changed = false;
        for (int at = name.Find(kNameSpaceMarker); at >= 0; at = name.Find(kNameSpaceMarker, at)) {
            // The separator is looked for after the marker, which may itself contain it ("_").
            // A marker that no separator follows is part of the object's own name and stays.
            const int next = separator ? name.Find(separator, at + kNameSpaceMarkerLength) : -1;
            if (next < 0) break;
            name = name.Left(at) + name.Mid(next);
            changed = true;
        }
        if (changed) SetNodeName(current, name);
    });
    return false;
}
