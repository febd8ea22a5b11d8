/*
 * Holds a command's arguments, writes its errors to the host's journal and queues MEL texts until
 * doIt passes them to ExecuteMel. Problems come back as statuses.
 */
#include "platform/maya/maya_command.h"

#include "platform/maya/host_state.h"

MStatus MArgList::get(unsigned index, MString& text) const {
    if (index >= arguments_.size()) return MStatus::kInvalidParameter;
    text = arguments_[index];
    return MStatus::kSuccess;
}

MString MArgList::asString(unsigned index, MStatus* status) const {
    MString text;
    const MStatus result = get(index, text);
    if (status) *status = result;
    return text;
}

MStatus MArgList::addArg(const MString& text) {
    arguments_.push_back(text);
    return MStatus::kSuccess;
}

void MPxCommand::displayError(const MString& text) {
    MayaHost::detail::Note(MayaHost::RecordKind::Error, text.asChar());
}

MStatus MDGModifier::commandToExecute(const MString& text) {
    if (text.length() == 0) return MStatus::kInvalidParameter;
    pending_.push_back(text);
    return MStatus::kSuccess;
}

MStatus MDGModifier::doIt() {
    MStatus result;
    for (const MString& text : pending_) {
        const MStatus status = MayaHost::detail::ExecuteMel(text.asChar());
        // The last failure wins: failure A, a success, then failure B give B, and a later success
        // does not hide it.
        if (!status) result = status;
    }
    // Emptied whatever the outcome, so a second doIt does not run the same texts again.
    pending_.clear();
    return result;
}
