#pragma once
// What both VIZ readers do with a file object handed to one call.

class IVizObject;

namespace viz_read {

// Puts a file object aside for the length of one call and gives it back on every path.
class FileSwap {
public:
    FileSwap(IVizObject*& slot, IVizObject* replacement) : mSlot(slot), mSaved(slot) {
        if (replacement) mSlot = replacement;
    }
    ~FileSwap() { mSlot = mSaved; }
    FileSwap(const FileSwap&) = delete;
    FileSwap& operator=(const FileSwap&) = delete;

private:
    IVizObject*& mSlot;
    IVizObject* mSaved;
};

}  // namespace viz_read
