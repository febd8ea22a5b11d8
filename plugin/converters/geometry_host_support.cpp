/*
 * Switches an operator off through the host's DeactivateAbove command and back on again, with the
 * destructor as a second chance, and picks the host object that a new object is created under.
 */
#include "plugin/converters/geometry_host_support.h"

#include "plugin/converters/plugin_node.h"

OperatorSwitch::OperatorSwitch(const Halvex::CString& operatorName, bool run) : mName(operatorName), mRun(run) {
    if (mRun) Run(true);
}

OperatorSwitch::~OperatorSwitch() {
    try {
        Restore();
    } catch (...) {
        // The host could not take the command: nothing more can be done from here.
    }
}

void OperatorSwitch::Restore() {
    // The flag falls only after the command returns, so a Restore that throws is tried again by
    // the destructor.
    if (mRun) Run(false);
    mRun = false;
}

void OperatorSwitch::Run(bool deactivate) const {
    Halvex::CValueArray arguments;
    arguments.Add(Halvex::CValue(mName));
    arguments.Add(Halvex::CValue(deactivate));
    Halvex::CValue ignored;
    Halvex::Application().ExecuteCommand(L"DeactivateAbove", arguments, ignored);
}

Halvex::X3DObject ParentOf(PluginNode* node) {
    auto* parent = node ? dynamic_cast<PluginNode*>(node->GetParent()) : nullptr;
    if (parent && parent->HasHostObject()) {
        const Halvex::X3DObject object(parent->GetHostRef());
        if (object.IsValid()) return object;
    }
    return Halvex::Application().GetActiveSceneRoot();
}
