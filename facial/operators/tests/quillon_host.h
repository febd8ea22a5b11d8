/*
 * Gives the Quillon tests a ready scene in the test host. QuillonExport stands in for the
 * library's symbol lookup, and FaceRig passes it to the host to load the plug-in, then builds a
 * face, its two children and the clips. Tests run commands through the rig, move the control and
 * read the clip weights. The host's state is global, so creating a new rig resets what an earlier
 * one set up.
 */
#pragma once

#include <map>
#include <string>

#include "facial/operators/quillon_exports.h"
#include "platform/halvex/halvex_clip.h"
#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_kinematics.h"

// Quillon's callbacks by name, as the host's loader finds them in the library.
inline void* QuillonExport(const std::string& name) {
// Each stem expands to pairs of name and address: # makes the text and ## the function name. The
// entries end in a comma so that the command and operator lists can follow each other in one
// initialiser.
#define QUILLON_COMMAND_ENTRY(stem)                          \
    {#stem "_Init", reinterpret_cast<void*>(&stem##_Init)}, \
        {#stem "_Execute", reinterpret_cast<void*>(&stem##_Execute)},
#define QUILLON_OPERATOR_ENTRY(stem)                                 \
    {#stem "_Init", reinterpret_cast<void*>(&stem##_Init)},         \
        {#stem "_Update", reinterpret_cast<void*>(&stem##_Update)}, \
        {#stem "_Term", reinterpret_cast<void*>(&stem##_Term)},
    static const std::map<std::string, void*> exports = {
        {"HalvexLoadPlugin", reinterpret_cast<void*>(&HalvexLoadPlugin)},
        {"HalvexUnloadPlugin", reinterpret_cast<void*>(&HalvexUnloadPlugin)},
        QUILLON_COMMANDS(QUILLON_COMMAND_ENTRY) QUILLON_OPERATORS(QUILLON_OPERATOR_ENTRY)};
#undef QUILLON_COMMAND_ENTRY
#undef QUILLON_OPERATOR_ENTRY
    // An unknown name gives null rather than an error.
    const auto found = exports.find(name);
    return found == exports.end() ? nullptr : found->second;
}

inline void Place(Halvex::X3DObject object, const char* what, double x, double y, double z) {
    Halvex::Property local = object.GetLocalTransform();
    // Exactly three characters are read, so the text must have at least that many; "pos" leads to
    // posx, posy and posz.
    const std::wstring prefix(what, what + 3);
    local.GetParameter((prefix + L"x").c_str()).PutValue(Halvex::CValue(x));
    local.GetParameter((prefix + L"y").c_str()).PutValue(Halvex::CValue(y));
    local.GetParameter((prefix + L"z").c_str()).PutValue(Halvex::CValue(z));
}

// A face with a sampler box and a control under it, and shape clips Clip0, Clip1, ...
struct FaceRig {
    Halvex::Model face;
    Halvex::X3DObject samplerBox, control;
    std::vector<Halvex::Clip> clips;

    explicit FaceRig(int clipCount) {
        // The order matters: the reset clears the previous rig, and the plug-in is loaded before a
        // test can run its commands.
        Halvex::Host::Reset();
        Halvex::Host::LoadPlugin(QuillonExport);
        face = Halvex::Host::NewScene().AddModel(Halvex::CRefArray(), L"Face");
        samplerBox = face.AddNull(L"Sampler");
        control = face.AddNull(L"Control");
        for (int c = 0; c < clipCount; ++c)
            clips.push_back(Halvex::Host::AddShapeClip(Halvex::CString(L"Clip" + std::to_wstring(c))));
    }

    // The values follow the argument order of zt_ApplyQuillonOp, which tests rely on when they
    // replace one by index. The clips form a nested array and take up a single argument.
    Halvex::CValueArray ApplyArguments(long n0, long n1, long n2, bool noNeutralPose = false, int method = 3) const {
        Halvex::CValueArray clipRefs;
        for (const auto& clip : clips) clipRefs.Add(Halvex::CValue(clip));
        Halvex::CValueArray arguments;
        const Halvex::CValue values[] = {Halvex::CValue(clipRefs), Halvex::CValue(samplerBox),
                                         Halvex::CValue(static_cast<std::int64_t>(n0)),
                                         Halvex::CValue(static_cast<std::int64_t>(n1)),
                                         Halvex::CValue(static_cast<std::int64_t>(n2)), Halvex::CValue(control),
                                         Halvex::CValue(face), Halvex::CValue(noNeutralPose), Halvex::CValue(method)};
        for (const auto& value : values) arguments.Add(value);
        return arguments;
    }

    Halvex::CValue Run(const wchar_t* command, const Halvex::CValueArray& arguments) const {
        Halvex::CValue out;
        // The status is dropped, so tests that expect a failure call ExecuteCommand themselves.
        Halvex::Application().ExecuteCommand(command, arguments, out);
        return out;
    }

    void MoveControl(double x, double y, double z) {
        Place(control, "pos", x, y, z);
        // Evaluating straight after the move makes Weight return the values for this position.
        Halvex::Host::EvaluateOperators();
    }

    double Weight(std::size_t c) const {
        return static_cast<double>(clips[c].GetParameter(L"weight").GetValue());
    }
};
