#pragma once

// What the mesh and surface transfers both do on the host side: switch an operator of the
// object's stack off while its base shape is read, and find the host parent of a new object.
#include "platform/halvex/halvex_host.h"

class PluginNode;

// "DeactivateAbove" on one operator of the object's stack, run only when asked for; Restore
// switches it back on.
class OperatorSwitch {
public:
    OperatorSwitch(const Halvex::CString& operatorName, bool run);
    // An export that ends early (out of memory) still turns the operator back on.
    ~OperatorSwitch();
    OperatorSwitch(const OperatorSwitch&) = delete;
    OperatorSwitch& operator=(const OperatorSwitch&) = delete;
    void Restore();

private:
    void Run(bool deactivate) const;

    Halvex::CString mName;
    bool mRun;
};

// The host object of the node's VIZ parent, else the active scene root.
Halvex::X3DObject ParentOf(PluginNode* node);
