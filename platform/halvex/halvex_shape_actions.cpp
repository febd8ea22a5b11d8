// Shape actions of the animation mixer that drive an object's shapes, and the host command that
// lists them.
#include "platform/halvex/halvex_clip.h"
#include "platform/halvex/halvex_commands.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

namespace {

// A clip of the mixer bound to the object it drives (its parent).
Clip AddDrivingClip(const CRef& object, const CString& name, const CString& type) {
    // The clip is made by the shape-clip call and then retyped, so plain and compound actions
    // share this one path. The parent link is weak, as the lock in Drives shows: binding a clip
    // doesn't keep its object alive.
    Clip clip = Host::AddShapeClip(name);
    clip.Data()->type = type;
    clip.Data()->parent = object.Data();
    return clip;
}

// Matches by identity of the object data, not by name. The null test comes first so that a clip
// whose object is gone can't match an empty reference, since both would be null.
bool Drives(const Clip& clip, const CRef& object) {
    const auto parent = clip.Data()->parent.lock();
    return parent && !clip.Data()->deleted && parent == object.Data();
}

// Results are grouped by selected object, in the order of the selection, then in clip order.
// Compound clips are left out unless the fourth argument is true. With no match the caller still
// gets an array, an empty one.
CStatus GetDrivingActions(const CValueArray& arguments, CValue& returned) {
    const bool compounds = static_cast<bool>(arguments[3]);
    CRefArray out;
    for (const CRef& object : Host::SelectElements(arguments[0]).Items()) {
        for (const Clip& clip : Host::Clips()) {
            const bool compound = clip.GetType() == hxShapeActionCompoundClipType;
            if (Drives(clip, object) && (!compound || compounds)) out.Add(clip);
        }
    }
    returned = CValue(out);
    return CStatus::OK;
}

}  // namespace

namespace Host {

Clip AddShapeAction(const CRef& object, const CString& name) { return AddDrivingClip(object, name, hxShapeActionClipType); }

// Each parameter owns the next (clip, CompoundContainer, mixer, normalize), so they have to be
// made from the outside in.
Clip AddShapeCompoundClip(const CRef& object, const CString& name) {
    Clip clip = AddDrivingClip(object, name, hxShapeActionCompoundClipType);
    auto container = detail::MakeParameter(clip.Data(), L"CompoundContainer", CValue());
    auto mixer = detail::MakeParameter(container, L"mixer", CValue());
    detail::MakeParameter(mixer, L"normalize", CValue(true));
    return clip;
}

}  // namespace Host

namespace detail {

void RegisterShapeActionCommands() {
    const CValue none;
    // GetDrivingActions reads its arguments by their position in this list: InputObj is 0 and
    // Compound is 3. An entry put in before Compound would shift that index.
    RegisterReadingHostCommand(L"GetDrivingActions", L"GetDrivingActions",
                               {{L"InputObj", none},
                                {L"Recursive", CValue(false)},
                                {L"Type", CValue(0)},
                                {L"Compound", CValue(false)},
                                {L"Nested", CValue(false)}},
                               GetDrivingActions);
}

}  // namespace detail

}  // namespace Halvex
