// The catalogue of data layouts and of the own data that comes before a chunk's children.
#include <algorithm>
#include <vector>

#include "formats/3dsftk/ftk_chunk_data.h"
#include "formats/3dsftk/ftk_chunk_layout_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"
#include "formats/3dsftk/ftk_file_internal.h"

using namespace FtkTag;

namespace {

// These tags have no data of their own in front of their children. IsContainer asks here for
// whatever its own list lacks, so a tag added here is treated as a container everywhere.
bool IsMaterialHolder(std::int32_t tag) {
    switch (tag) {
        case MAT_AMBIENT:
        case MAT_DIFFUSE:
        case MAT_SPECULAR:
        case MAT_SHININESS:
        case MAT_SHIN2PCT:
        case MAT_SHIN3PCT:
        case MAT_TRANSPARENCY:
        case MAT_XPFALL:
        case MAT_REFBLUR:
        case MAT_SELF_ILPCT:
        case MAT_TEXMAP:
        case MAT_SPECMAP:
        case MAT_OPACMAP:
        case MAT_REFLMAP:
        case MAT_BUMPMAP:
        case MAT_TEX2MAP:
        case MAT_SHINMAP:
        case MAT_SELFIMAP:
        case MAT_TEXMASK:
        case MAT_TEX2MASK:
        case MAT_OPACMASK:
        case MAT_BUMPMASK:
        case MAT_SHINMASK:
        case MAT_SPECMASK:
        case MAT_SELFIMASK:
        case MAT_REFLMASK:
            return true;
        default:
            return false;
    }
}

// A container's children start right behind its header. That has two effects: FtkLayoutOf gives it
// no record, and SkipRuleOf gives it 0 bytes to skip. Tags such as NAMED_OBJECT, with a text in
// front of their children, must stay out of this list or the text would be taken for a child
// chunk.
bool IsContainer(std::int32_t tag) {
    switch (tag) {
        case M3DMAGIC:
        case CMAGIC:
        case MLIBMAGIC:
        case MATMAGIC:
        case SMAGIC:
        case LMAGIC:
        case MDATA:
        case KFDATA:
        case AMBIENT_NODE_TAG:
        case OBJECT_NODE_TAG:
        case CAMERA_NODE_TAG:
        case TARGET_NODE_TAG:
        case LIGHT_NODE_TAG:
        case L_TARGET_NODE_TAG:
        case SPOTLIGHT_NODE_TAG:
        case N_TRI_OBJECT:
        case SOLID_BGND:
        case AMBIENT_LIGHT:
        case DEFAULT_VIEW:
        case MAT_ENTRY:
        case XDATA_SECTION:
        case XDATA_ENTRY:
            return true;
        default:
            return IsMaterialHolder(tag);
    }
}

// Data kept as plain bytes, without a look inside. SkipRuleOf has no entry for these tags, so they
// are passed over whole and never searched for children.
bool IsProceduralBlock(std::int32_t tag) {
    switch (tag) {
        case PROC_DATA:
        case MAT_SXP_TEXT_DATA:
        case MAT_SXP_TEXT2_DATA:
        case MAT_SXP_OPAC_DATA:
        case MAT_SXP_BUMP_DATA:
        case MAT_SXP_SPEC_DATA:
        case MAT_SXP_SHIN_DATA:
        case MAT_SXP_SELFI_DATA:
        case MAT_SXP_TEXT_MASKDATA:
        case MAT_SXP_TEXT2_MASKDATA:
        case MAT_SXP_OPAC_MASKDATA:
        case MAT_SXP_BUMP_MASKDATA:
        case MAT_SXP_SPEC_MASKDATA:
        case MAT_SXP_SHIN_MASKDATA:
        case MAT_SXP_SELFI_MASKDATA:
        case MAT_SXP_REFL_MASKDATA:
            return true;
        default:
            return false;
    }
}

// The last stop of FtkLayoutOf, for tags holding a single value, a color or a text. The second
// number is the text's bound in characters, without its zero, and means nothing for the other
// layouts.
FtkTagLayout ValueLayoutOf(std::int32_t tag) {
    switch (tag) {
        case M3D_VERSION:
        case MESH_VERSION:
        case SHADOW_RANGE:
        case KFCURTIME:
            return {FtkLayout::Int32, 0};
        case INT_PERCENTAGE:
        case SHADOW_MAP_SIZE:
        case SHADOW_SAMPLES:
        case MAT_SHADING:
        case MAT_BUMP_PERCENT:
        case NODE_ID:
            return {FtkLayout::Int16, 0};
        case MAT_MAP_TILING:
            return {FtkLayout::Word, 0};
        case FLOAT_PERCENTAGE:
        case MASTER_SCALE:
        case V_GRADIENT:
        case LO_SHADOW_BIAS:
        case HI_SHADOW_BIAS:
        case SHADOW_FILTER:
        case RAY_BIAS:
        case DL_SPOT_ROLL:
        case DL_SPOT_ASPECT:
        case DL_RAY_BIAS:
        case DL_INNER_RANGE:
        case DL_OUTER_RANGE:
        case DL_MULTIPLIER:
        case MAT_WIRESIZE:
        case MAT_MAP_TEXBLUR:
        case MAT_MAP_USCALE:
        case MAT_MAP_VSCALE:
        case MAT_MAP_UOFFSET:
        case MAT_MAP_VOFFSET:
        case MAT_MAP_ANG:
        case MORPH_SMOOTH:
            return {FtkLayout::Float, 0};
        case MESH_COLOR:
            return {FtkLayout::Byte, 0};
        case COLOR_F:
        case LIN_COLOR_F:
            return {FtkLayout::ColorF, 0};
        case COLOR_24:
        case LIN_COLOR_24:
        case MAT_MAP_COL1:
        case MAT_MAP_COL2:
        case MAT_MAP_RCOL:
        case MAT_MAP_GCOL:
        case MAT_MAP_BCOL:
            return {FtkLayout::Color24, 0};
        case VIEW_CAMERA:
        case NAMED_OBJECT:
        case DL_EXCLUDE:
        case INSTANCE_NAME:
            return {FtkLayout::Text, kFtkLongestName};
        case BIT_MAP:
        case PROC_NAME:
        case DL_SPOT_PROJECTOR:
            return {FtkLayout::Text, kFtkLongestName};
        case MAT_NAME:
        case MAT_MAPNAME:
            return {FtkLayout::Text, kFtkLongestName};
        case XDATA_APPNAME:
        case XDATA_STRING:
            // A bound of 0 means no limit but the chunk's end.
            return {FtkLayout::Text, 0};
        default:
            // An unlisted tag still gets a record: all its bytes, in file order and unconverted.
            return {FtkLayout::Raw, 0};
    }
}

}  // namespace

// Maps a tag to the form of its record. The reader casts the record by this answer, so the layout,
// FtkLayoutRecordSize and the reader's case must name the same type.
FtkTagLayout FtkLayoutOf(std::int32_t tag) {
    // XDATA_GROUP has no record, like a container, but is not one for SkipRuleOf, which passes
    // over it whole.
    if (IsContainer(tag) || tag == XDATA_GROUP) return {FtkLayout::None, 0};
    if (IsProceduralBlock(tag)) return {FtkLayout::Block, 0};
    // A test by number: any tag from POS_TRACK_TAG to HIDE_TRACK_TAG is read as a track and does
    // not reach the switch below.
    if (tag >= POS_TRACK_TAG && tag <= HIDE_TRACK_TAG) return {FtkLayout::Track, 0};
    switch (tag) {
        case POINT_ARRAY:
            return {FtkLayout::PointArray, 0};
        case POINT_FLAG_ARRAY:
            return {FtkLayout::PointFlagArray, 0};
        case FACE_ARRAY:
            return {FtkLayout::FaceArray, 0};
        case MSH_MAT_GROUP:
            return {FtkLayout::MaterialGroup, kFtkLongestName};
        case TEX_VERTS:
            return {FtkLayout::TexVerts, 0};
        case SMOOTH_GROUP:
            return {FtkLayout::SmoothGroup, 0};
        case MSH_BOXMAP:
            // Each name of the record may have up to 16 characters plus its zero.
            return {FtkLayout::BoxMap, 16};
        case MESH_MATRIX:
            return {FtkLayout::MeshMatrix, 0};
        case MESH_TEXTURE_INFO:
            return {FtkLayout::MeshTextureInfo, 0};
        // These three share one record of three floats, whatever the numbers mean for the tag.
        case PIVOT:
        case O_CONSTS:
        case N_DIRECT_LIGHT:
            return {FtkLayout::Point, 0};
        case BOUNDBOX:
            return {FtkLayout::BoundBox, 0};
        case FOG:
        case DISTANCE_CUE:
            return {FtkLayout::Fog, 0};
        case LAYER_FOG:
            return {FtkLayout::LayerFog, 0};
        case VIEW_TOP:
        case VIEW_BOTTOM:
        case VIEW_LEFT:
        case VIEW_RIGHT:
        case VIEW_FRONT:
        case VIEW_BACK:
            return {FtkLayout::View, 0};
        case VIEW_USER:
            return {FtkLayout::ViewUser, 0};
        case DL_SPOTLIGHT:
            return {FtkLayout::Spotlight, 0};
        case DL_LOCAL_SHADOW2:
            return {FtkLayout::LocalShadow2, 0};
        case N_CAMERA:
            return {FtkLayout::Camera, 0};
        case CAM_RANGES:
            return {FtkLayout::CamRanges, 0};
        case VIEWPORT_LAYOUT:
            return {FtkLayout::ViewportLayout, 0};
        case VIEWPORT_DATA:
        case VIEWPORT_DATA_3:
            // The camera name fills a fixed field of 10 + 1 = 11 bytes at the end of the data.
            return {FtkLayout::ViewportData, 10};
        case VIEWPORT_SIZE:
            return {FtkLayout::ViewportSize, 0};
        case MAT_ACUBIC:
            return {FtkLayout::AutoCubic, 0};
        case KFHDR:
            return {FtkLayout::KfHeader, 512};
        case KFSEG:
            return {FtkLayout::KfSegment, 0};
        case NODE_HDR:
            return {FtkLayout::NodeHeader, kFtkLongestName};
        case PARENT_NAME:
            // A record of this layout is not read from the file: FtkReadChunkData returns null for
            // it before it seeks. It has a size below because it uses the text record in memory.
            return {FtkLayout::ParentName, 0};
        default:
            return ValueLayoutOf(tag);
    }
}

// Gives the size of the record in memory, not of the data in the file: a text or an array counts
// as its pointer and count alone. FtkReadChunkData allocates by this number, so one smaller than
// the type the reader casts to would let it write past the block.
std::size_t FtkLayoutRecordSize(FtkLayout layout) {
    switch (layout) {
        case FtkLayout::None:
            return 0;
        case FtkLayout::Raw:
        case FtkLayout::Block:
            return sizeof(FtkBlockData);
        case FtkLayout::Int32:
            return sizeof(FtkIntData);
        case FtkLayout::Int16:
            return sizeof(FtkShortData);
        case FtkLayout::Word:
            return sizeof(FtkWordData);
        case FtkLayout::Float:
            return sizeof(FtkFloatData);
        case FtkLayout::Byte:
            return sizeof(FtkByteData);
        case FtkLayout::ColorF:
            return sizeof(FtkColorF);
        case FtkLayout::Color24:
            return sizeof(FtkColor24);
        case FtkLayout::Text:
        case FtkLayout::ParentName:
            return sizeof(FtkTextData);
        case FtkLayout::PointArray:
            return sizeof(FtkPointArrayData);
        case FtkLayout::PointFlagArray:
            return sizeof(FtkPointFlagArrayData);
        case FtkLayout::FaceArray:
            return sizeof(FtkFaceArrayData);
        case FtkLayout::MaterialGroup:
            return sizeof(FtkMaterialGroupData);
        case FtkLayout::TexVerts:
            return sizeof(FtkTexVertsData);
        case FtkLayout::SmoothGroup:
            return sizeof(FtkSmoothGroupData);
        case FtkLayout::BoxMap:
            return sizeof(FtkBoxMapData);
        case FtkLayout::MeshMatrix:
            return sizeof(FtkMeshMatrixData);
        case FtkLayout::MeshTextureInfo:
            return sizeof(FtkMeshTextureInfoData);
        case FtkLayout::Point:
            return sizeof(FtkPoint);
        case FtkLayout::BoundBox:
            return sizeof(FtkBoundBoxData);
        case FtkLayout::Fog:
            return sizeof(FtkFogData);
        case FtkLayout::LayerFog:
            return sizeof(FtkLayerFogData);
        case FtkLayout::View:
            return sizeof(FtkViewData);
        case FtkLayout::ViewUser:
            return sizeof(FtkViewUserData);
        case FtkLayout::Spotlight:
            return sizeof(FtkSpotlightData);
        case FtkLayout::LocalShadow2:
            return sizeof(FtkLocalShadow2Data);
        case FtkLayout::Camera:
            return sizeof(FtkCameraData);
        case FtkLayout::CamRanges:
            return sizeof(FtkCamRangesData);
        case FtkLayout::ViewportLayout:
            return sizeof(FtkViewportLayoutData);
        case FtkLayout::ViewportData:
            return sizeof(FtkViewportData);
        case FtkLayout::ViewportSize:
            return sizeof(FtkViewportSizeData);
        case FtkLayout::AutoCubic:
            return sizeof(FtkAutoCubicData);
        case FtkLayout::KfHeader:
            return sizeof(FtkKfHeaderData);
        case FtkLayout::KfSegment:
            return sizeof(FtkKfSegmentData);
        case FtkLayout::NodeHeader:
            return sizeof(FtkNodeHeaderData);
        case FtkLayout::Track:
            return sizeof(FtkTrackData);
    }
    // The switch has no default, so compilers that check enum switches can report a layout left
    // out; a value outside the enum ends here.
    return 0;
}

// The size of one value in a track's value array. Apart from the morph value, ReadTrack fills it
// as size / 4 floats, so these types must consist of floats alone, without padding.
std::uint32_t FtkTrackValueSize(std::int32_t tag) {
    switch (tag) {
        case POS_TRACK_TAG:
        case SCL_TRACK_TAG:
            return sizeof(FtkPoint);
        case ROT_TRACK_TAG:
            return sizeof(FtkRotationValue);
        case COL_TRACK_TAG:
            return sizeof(FtkColorF);
        case MORPH_TRACK_TAG:
            return sizeof(FtkMorphValue);
        case FOV_TRACK_TAG:
        case ROLL_TRACK_TAG:
        case HOT_TRACK_TAG:
        case FALL_TRACK_TAG:
            return sizeof(float);
        default:
            // Not an error: a track such as HIDE_TRACK_TAG has keys without values, and ReadTrack
            // allocates no value array for it.
            return 0;
    }
}

namespace {

// The own data in front of a chunk's children: fixed bytes, a text of a bound (NODE_HDR adds 6
// bytes behind it, KFHDR puts 2 in front and 4 behind), a counted face array, or everything (a
// chunk without children).
enum class SkipKind { All, Fixed, Text, NodeHeader, KfHeader, FaceArray };

// Tells how to get from the end of a chunk's header to its first child.
struct SkipRule {
    SkipKind kind;
    // Unused for All and FaceArray, whose distance comes from the chunk's end or from the count in
    // the file.
    int value;  // bytes, or the text's bound
};

// The fixed numbers are sizes in the file and must match what the reader takes for the same tag; a
// wrong one would make the search for children start in the middle of a value. Giving a tag a rule
// here also makes FtkChunkCanHoldChildren true for it.
SkipRule SkipRuleOf(std::int32_t tag) {
    if (IsContainer(tag)) return {SkipKind::Fixed, 0};
    switch (tag) {
        case NAMED_OBJECT:
        case VIEW_CAMERA:
        case INSTANCE_NAME:
            return {SkipKind::Text, kFtkLongestName};
        case BIT_MAP:
        case PROC_NAME:
        case MAT_MAPNAME:
        case MAT_NAME:
            return {SkipKind::Text, kFtkLongestName};
        case NODE_HDR:
            return {SkipKind::NodeHeader, kFtkLongestName};
        case KFHDR:
            return {SkipKind::KfHeader, 512};
        case FACE_ARRAY:
            return {SkipKind::FaceArray, 0};
        case INT_PERCENTAGE:
        case SHADOW_MAP_SIZE:
        case SHADOW_SAMPLES:
        case NODE_ID:
            return {SkipKind::Fixed, 2};
        case COLOR_24:
            return {SkipKind::Fixed, 3};
        case M3D_VERSION:
        case FLOAT_PERCENTAGE:
        case MASTER_SCALE:
        case V_GRADIENT:
        case LO_SHADOW_BIAS:
        case HI_SHADOW_BIAS:
        case MESH_VERSION:
        case KFCURTIME:
        case MORPH_SMOOTH:
        case VPDATA:
            // One 32-bit number or one float.
            return {SkipKind::Fixed, 4};
        case KFSEG:
            return {SkipKind::Fixed, 8};
        case DL_LOCAL_SHADOW2:
            return {SkipKind::Fixed, 10};
        case COLOR_F:
        case O_CONSTS:
        case N_DIRECT_LIGHT:
        case MAT_ACUBIC:
        case PIVOT:
            // Three floats for most of these; MAT_ACUBIC reaches the same 12 as 1 + 1 + 2 + 4 + 4.
            return {SkipKind::Fixed, 12};
        case VIEWPORT_LAYOUT:
            return {SkipKind::Fixed, 14};
        case FOG:
        case DISTANCE_CUE:
        case LAYER_FOG:
        case VIEW_TOP:
        case VIEW_BOTTOM:
        case VIEW_LEFT:
        case VIEW_RIGHT:
        case VIEW_FRONT:
        case VIEW_BACK:
            // Three forms with one size: four floats for fog, three floats and the flags for layer
            // fog, and a width with a point (4 + 12) for the views.
            return {SkipKind::Fixed, 16};
        case DL_SPOTLIGHT:
            // A point and two floats: 12 + 4 + 4.
            return {SkipKind::Fixed, 20};
        case BOUNDBOX:
            return {SkipKind::Fixed, 24};
        case VIEW_USER:
            // Four floats and a point: 16 + 12.
            return {SkipKind::Fixed, 28};
        case N_CAMERA:
            // Two points and two floats: 12 + 12 + 4 + 4.
            return {SkipKind::Fixed, 32};
        case MESH_MATRIX:
            // Twelve floats of 4 bytes.
            return {SkipKind::Fixed, 48};
        default:
            // A tag not listed is taken to have no children, so its content is never read as
            // chunks by mistake. This includes tags whose layout is known, such as LIN_COLOR_F.
            return {SkipKind::All, 0};
    }
}

// Reads past a text that must end inside the chunk; one longer than bound characters is read to
// its end (the record cuts it when its data is read).
void SkipText(int bound, std::int64_t end) {
    const std::int64_t here = FtkTell64();
    // A position already behind the end gives a room of 0 rather than a negative number, which
    // would turn huge when made unsigned below.
    const std::int64_t room = std::max<std::int64_t>(end - here, 0);
    // The 1 is for the zero. A bound of 512 with 100 bytes of room gives a buffer of 100.
    const int max = static_cast<int>(std::min<std::int64_t>(bound + 1, room));
    if (max <= 0) {
        FtkPushError(ERR_READING_FILE);
        return;
    }
    std::vector<char> scratch(static_cast<std::size_t>(max));
    std::uint64_t used = 0;
    bool cut = false;
    // The text is read only to move the file behind its zero, and the buffer is thrown away. The
    // limit for the reading is room, not max, so a long name does not leave the file in its
    // middle. The result is not looked at here; FtkSkipChunkData asks for a pending error instead.
    FtkReadStringCut(scratch.data(), max, static_cast<std::uint64_t>(room), &used, &cut);
}

}  // namespace

// Decided by the tag alone: true means children may follow, not that this chunk has some.
bool FtkChunkCanHoldChildren(std::int32_t tag) {
    return SkipRuleOf(tag).kind != SkipKind::All;
}

// Moves the file from the end of the chunk's header to its first child, or to the chunk's end when
// the tag can have none. The file must stand right behind the header on entry, since all but the
// All case move on from the current position. Failures show as pending errors, as nothing is
// returned.
void FtkSkipChunkData(FtkChunk* chunk) {
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // Widened before adding, so the sum cannot overflow 32 bits. The size includes the header, so
    // position plus size is where the next sibling starts.
    const std::int64_t end = static_cast<std::int64_t>(chunk->position) + chunk->size;
    const SkipRule rule = SkipRuleOf(chunk->tag);
    std::int64_t skip = 0;
    switch (rule.kind) {
        case SkipKind::All:
            FtkSeek(end);
            return;
        case SkipKind::Fixed:
            skip = rule.value;
            break;
        case SkipKind::Text:
            SkipText(rule.value, end);
            break;
        case SkipKind::NodeHeader:
            SkipText(rule.value, end);
            // The two flag words and the parent index behind the name, 2 bytes each.
            skip = 6;
            break;
        case SkipKind::KfHeader:
            // The revision stands in front of the file name and must be passed first, or its bytes
            // would be read as text.
            FtkSeek(FtkTell64() + 2);
            SkipText(rule.value, end);
            // The animation length behind the name.
            skip = 4;
            break;
        case SkipKind::FaceArray: {
            // Too short for its count: there is nothing to skip to.
            if (end - FtkTell64() < 2) return;
            const std::uint16_t count = FtkReadWord();
            // A face takes 8 bytes: 12 faces skip 96. The count's own 2 bytes were passed by
            // reading it.
            skip = static_cast<std::int64_t>(count) * 8;
            break;
        }
    }
    // After an error the position cannot be relied on, so no further step is taken from it. A skip
    // of 0, as for containers and plain texts, means the file already stands at the first child.
    if (FtkErrorPending() || skip == 0) return;
    FtkSeek(FtkTell64() + skip);
}
