/*
 * Keeps one progress object that is made on first request, hands out either of its two interface
 * parts, and stores the texts and abort flags that callers set and poll. Registering a callback
 * reports success without storing anything.
 */
#include "core/plug/kprogress.h"

namespace {

KProgress* gProgress = nullptr;

}  // namespace

IProgress* KProgress::GetLazyGlobal() {
    if (!gProgress) gProgress = new KProgress;
    return gProgress;
}

KProgress::~KProgress() {
    if (gProgress == this) gProgress = nullptr;
}

IKObject* KProgress::GetInterface(int id) {
    // Both bases convert to IKObject, so the cast names which part's pointer is handed back.
    if (id == kInterfaceIKObject || id == kInterfaceIRegister) return static_cast<IRegister*>(this);
    if (id == kInterfaceIProgress) return static_cast<IProgress*>(this);
    return nullptr;
}

void KProgress::Destroy() {
    delete this;
}

bool KProgress::Register(int /*eventType*/, void* /*object*/, KEventFunction /*function*/,
                         int /*priority*/) {
    return true;
}

bool KProgress::Unregister(int /*eventType*/, void* /*object*/, KEventFunction /*function*/) {
    return true;
}

void KProgress::Reset() {
    mValue = 0;
    mAbortRequested = false;
    mAbortSeen = false;
}

bool KProgress::CheckAbort() {
    mAbortSeen = true;
    return mAbortRequested;
}

void KProgress::SetText(const char* text) {
    mText = text ? text : "";
    mDetailText = "";
}

void KProgress::ClearText() {
    mText = "";
    mDetailText = "";
}
