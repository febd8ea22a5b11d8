#include "formats/dxf/kviz_reader_dxf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

#include "formats/dxf/kviz_dxf_colors.h"
#include "formats/dxf/kviz_dxf_pair_reader_internal.h"
#include "formats/dxf/kviz_dxf_reader_tables_internal.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_stream_options_formats.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"

namespace {

const char* const kWarningTexts[] = {
    "Face records whose vertex indexes lie outside their POLYLINE were dropped\n",
    "Colour numbers outside 1 to 255 were ignored\n",
    "Meshes with more vertices or faces than a mesh can hold were dropped\n",
    "Lines longer than 1239 characters were cut to that length\n",
    ("POLYLINEs that are not polyface meshes (2D and 3D polylines, polygon meshes) and "
     "LWPOLYLINEs were not read\n"),
};

// The derivation modes of "OBJECT DERIVATION".
enum EDerivation { eByLayer = 0, ePerEntity = 1, eAsOneNode = 2 };

}  // namespace

bool DxfNameLess::operator()(const std::string& a, const std::string& b) const {
    const std::size_t count = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Names mostly share their first letters: equal bytes need no case folding.
        if (a[i] == b[i]) continue;
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

KVizReaderDxf::KVizReaderDxf(KVizSdkManagerBase* manager)
    : KVizReader(manager), mLayerTable(std::make_unique<DxfLayerTable>()) {}

KVizReaderDxf::~KVizReaderDxf() {
    FileClose();
}

bool KVizReaderDxf::FileOpen(const char* fileName) {
    FileClose();
    std::unique_ptr<std::FILE, FileCloser> file(fileName ? std::fopen(fileName, "rb") : nullptr);
    // Regular files only: the reader seeks, and a device or a pipe could keep it waiting.
    struct stat info;
    if (file && (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))) file.reset();
    if (!file) {
        GetError().SetLastError(eFileNotOpened);
        return false;
    }
    mFile = std::move(file);
    mFilePath = fileName;
    mPairs = std::make_unique<DxfPairReader>(mFile.get());
    mMaxNestedInsertions = kBaseNestedInsertions + info.st_size / kBytesPerNestedInsertion;
    mMaxBlockFaces = kBaseBlockFaces + info.st_size * kBlockFacesPerByte;
    // Offsets belong to the file they were taken in.
    mBlockPosition = 0;
    mBlocks = std::make_unique<DxfBlockIndex>();
    return true;
}

bool KVizReaderDxf::FileClose() {
    mPairs.reset();
    mBlocks.reset();
    mFilePath.Clear();
    if (!mFile) return true;
    return std::fclose(mFile.release()) == 0;
}

KVizStreamOptions* KVizReaderDxf::GetReadOptions(bool /*parseFile*/) {
    auto* options = KVizStreamOptionsDxfReader::Create(GetSdkManager(), "");
    if (!options) GetError().SetLastError(eUnidentifiedError, kVizReadOutOfMemory);
    return options;
}

void KVizReaderDxf::Warn(EWarning warning) {
    // A cut line is told as the line is read, which every read does, inserted or not.
    if (mInPassing && warning != eLineCut) {
        DxfBlockDefinition& block = *mInPassing;
        const auto code = static_cast<std::uint8_t>(warning);
        static_assert(eWarningCount <= sizeof block.mWarnings, "every warning has a place");
        const std::uint8_t* begin = block.mWarnings;
        const std::uint8_t* end = begin + block.mWarningCount;
        // After the damage, an insertion's read of the text would have stopped.
        if (block.mBroken || std::find(begin, end, code) != end) return;
        block.mWarnings[block.mWarningCount++] = code;
        return;
    }
    if (mWarned[warning]) return;
    mWarned[warning] = true;
    GetInfoText() += kWarningTexts[warning];
}

bool KVizReaderDxf::ReadGroupPair() {
    const std::int64_t start = mPairs->Tell();
    const bool read = mPairs->ReadPair(mCode, mValue);
    if (mPairs->TakeCutLine()) Warn(eLineCut);
    // The block index is built from the pairs as they come.
    if (read && mBlocks && mBlocks->IsScanning()) mBlocks->Take(start, mPairs->Tell(), mCode, mValue);
    return read;
}

double KVizReaderDxf::NumberValue() const {
    // The pair reader has mostly converted it while checking the line.
    const double* number = mPairs->GetNumber();
    return number ? *number : DxfParseDouble(mValue);
}

int KVizReaderDxf::IntValue() const {
    const double* number = mPairs->GetNumber();
    if (!number) return DxfParseInt(mValue);
    // A plain decimal's whole part, clamped to an int, as DxfParseInt takes it.
    if (*number <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (*number >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(*number);
}

void KVizReaderDxf::NoteEntity() {
    if (mValue == "LWPOLYLINE") Warn(eLinesNotRead);
}

bool KVizReaderDxf::IsPair(int code, const char* value) const {
    return mCode == code && mValue == value;
}

bool KVizReaderDxf::ReadScene(KVizScene* scene, KVizStreamOptions* options) {
    GetError().Clear();
    mInPassing = nullptr;
    if (mBlocks) mBlocks->ForgetReads();
    const bool read = KVizFailOnOutOfMemory(GetError(), kVizReadOutOfMemory,
                                            [&] { return ReadDrawing(scene, options); });
    mInPassing = nullptr;
    // What the texts made is let go: the scene holds the meshes, and the next read reads anew.
    if (mBlocks) mBlocks->ForgetReads();
    if (read) return true;
    // Every failure that did not name its cause is a drawing that ends early or does not parse:
    // the caller is told so rather than given an empty message.
    if (GetError().GetLastErrorID() == KErrorState::kNoError) GetError().SetLastError(eFileCorrupted);
    NoteDamage();
    return false;
}

void KVizReaderDxf::NoteDamage() {
    if (!mPairs) return;
    const DxfPairReader::EDamage damage = mPairs->GetDamage();
    if (damage != DxfPairReader::eCodeNotANumber && damage != DxfPairReader::eValueNotANumber) {
        return;
    }
    KString text("Line ");
    text += std::to_string(mPairs->LineAt(mPairs->GetDamageOffset())).c_str();
    if (damage == DxfPairReader::eCodeNotANumber) {
        text += " is not a group code: the drawing is damaged\n";
    } else {
        text += " is not a number, which group code ";
        text += mPairs->GetDamageCode();
        text += " needs: the drawing is damaged\n";
    }
    GetInfoText() += text;
}

bool KVizReaderDxf::ReadDrawing(KVizScene* scene, KVizStreamOptions* options) {
    if (!mFile) {
        GetError().SetLastError(eFileNotOpened);
        return false;
    }
    auto* dxfOptions = dynamic_cast<KVizStreamOptionsDxfReader*>(options);
    if (!dxfOptions) {
        GetError().SetLastError(eStreamOptionsNotSet);
        return false;
    }
    KVizNode* parent = scene ? scene->GetRootNode() : nullptr;
    mDerivation = dxfOptions->GetObjectDerivation();
    mWeld = false;
    mReferenceNode = false;
    dxfOptions->GetOption("WELD VERTICES").GetBool(mWeld);
    dxfOptions->GetOption("REFERENCENODE").GetBool(mReferenceNode);
    if (!parent) {
        GetError().SetLastError(eUnidentifiedError);
        return false;
    }
    if (mDerivation < eByLayer || mDerivation > eAsOneNode) {
        GetError().SetLastError(eStreamOptionsNotSet);
        return false;
    }
    if (mReferenceNode) {
        KVizNode* reference = KVizMadeOrOutOfMemory(KVizNode::Create(GetSdkManager(), "Viz_Root"));
        parent->AddChild(reference);
        // Undoes the axis turn of the points: below it the drawing keeps its Z up.
        reference->SetLclRotation(KVizVec4(90.0, 0.0, 0.0));
        parent = reference;
    }
    mNestedInsertions = 0;
    mBlockFaces = 0;
    bool inSection = false;
    while (true) {
        if (!ReadGroupPair()) return false;
        if (mCode == 2 && !ReadBlockInPassing()) return false;
        if (mCode != 0) continue;
        // The end of a drawing without entities; inside a section, the drawing was cut short.
        if (mValue == "EOF") return !inSection;
        if (mValue == "ENDSEC") inSection = false;
        if (mValue != "SECTION") continue;
        if (inSection) return false;  // the section before never ended
        inSection = true;
        if (!ReadGroupPair()) return false;
        if (mCode != 2) continue;
        if (mValue == "TABLES") {
            // Texts read before the layers are known are read again when inserted.
            mBlocks->ForgetReads();
            if (ReadLayerTable()) inSection = false;
        } else if (mValue == "BLOCKS") {
            mBlockPosition = mPairs->Tell();
            // The definitions are indexed as this loop passes over them.
            if (!mBlocks->IsScanStarted() || mBlocks->IsScanning()) mBlocks->StartScan(mBlockPosition);
        } else if (mValue == "ENTITIES") {
            break;
        }
    }
    return ReadEntities(parent) && ReadToEnd();
}

bool KVizReaderDxf::ReadEntities(KVizNode* parent) {
    switch (mDerivation) {
        case eByLayer:
            return ReadEntitiesByLayer(parent);
        case ePerEntity:
            return ReadEntitiesPerEntity(parent);
        default:
            return ReadEntitiesAsOneNode(parent, "ENTITIES");
    }
}

bool KVizReaderDxf::ReadToEnd() {
    // Nothing after the entities is used, but a drawing that does not end, or whose sections do
    // not close, was cut short or broken: other programs refuse it, and so does the read.
    bool inSection = false;
    while (ReadGroupPair()) {
        if (mCode != 0) continue;
        if (mValue == "EOF") return !inSection;
        if (mValue == "ENDSEC") {
            inSection = false;
        } else if (mValue == "SECTION") {
            if (inSection) return false;
            inSection = true;
        }
    }
    return false;
}

// ---- the LAYER table ----------------------------------------------------------------------------

bool KVizReaderDxf::ReadLayerTable() {
    while (ReadGroupPair()) {
        if (IsPair(0, "ENDSEC")) return true;
        if (!IsPair(0, "TABLE")) continue;
        if (!ReadGroupPair()) return false;
        const bool read = IsPair(2, "LAYER") ? ReadLayerEntries() : SkipTable();
        if (!read) return false;
    }
    return false;
}

bool KVizReaderDxf::ReadLayerEntries() {
    // An entry without a name or a colour keeps those of the entry before it.
    std::string name;
    int color = 0;
    bool inEntry = false;
    while (ReadGroupPair()) {
        if (mCode == 0) {
            if (inEntry && !name.empty()) mLayerTable->Insert(name, color);
            if (mValue == "ENDTAB") return true;
            inEntry = mValue == "LAYER";
        } else if (inEntry && mCode == 2) {
            name = mValue;
        } else if (inEntry && mCode == 62) {
            color = IntValue();
        }
    }
    return false;
}

bool KVizReaderDxf::SkipTable() {
    while (ReadGroupPair()) {
        if (IsPair(0, "ENDTAB")) return true;
    }
    return false;
}

// ---- colours and materials ----------------------------------------------------------------------

int KVizReaderDxf::CheckedColor(std::int64_t colorNumber) {
    if (colorNumber >= 1 && colorNumber <= 255) return static_cast<int>(colorNumber);
    if (colorNumber != 0) Warn(eColorOutOfRange);
    return 0;
}

int KVizReaderDxf::ResolveColor(int ownColor, const std::string& layer) {
    if (const int own = CheckedColor(ownColor)) return own;
    const int* layerColor = mLayerTable->Find(layer);
    if (!layerColor) return 0;
    // A layer that is off has its colour negated.
    const std::int64_t value = *layerColor;
    return CheckedColor(value < 0 ? -value : value);
}

KVizSurfaceLambert* KVizReaderDxf::GetMaterialForColor(int colorNumber) {
    if (colorNumber < 1 || colorNumber > 255) return nullptr;
    if (KVizSurfaceLambert* cached = mMaterials[colorNumber].Get()) return cached;
    KString name("Material");
    name += mMaterialCounter;
    KVizSurfaceLambert* material =
        KVizMadeOrOutOfMemory(KVizSurfaceLambert::Create(GetSdkManager(), name.Buffer()));
    ++mMaterialCounter;
    double red = 1.0;
    double green = 1.0;
    double blue = 1.0;
    KVizDxfColorIndexToRgb(colorNumber, red, green, blue);
    material->GetDiffuseColor().Set(vizVectorTemplate3<double>(red, green, blue));
    mMaterials[colorNumber].Reset(material);
    return material;
}

KVizReader* KVizCreateDxfReader(KVizSdkManagerBase* manager, KVizImporter* /*importer*/,
                                int /*subIndex*/) {
    return new KVizReaderDxf(manager);
}
