#pragma once
// KProgress: the process-wide progress object that the VIZ readers and writers report to. Its
// reporting operations do nothing: the plug-in shows progress through its own reporter. It keeps
// a main text, a detail text, a value and the two flags of an abort handshake.

#include "core/plug/kinterface.h"
#include "core/support/kstring.h"

// The progress operations, in slot order.
class IProgress : public IKObject {
public:
    virtual const char* GetText() = 0;
    virtual const char* GetDetailText() = 0;
    virtual int GetValue() = 0;
    virtual const char* GetConstantText() = 0;
    virtual void Reset() = 0;
    virtual bool CheckAbort() = 0;
    virtual bool IsAbortSeen() = 0;
    virtual void RequestAbort() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetText(const char* text) = 0;
    virtual void SetMainText(const char* text) = 0;
    virtual void ClearText() = 0;
    virtual void SetSteps(int steps) = 0;
    virtual void Step(int step, int total) = 0;
    virtual void Complete() = 0;
};

class KProgress : public IRegister, public IProgress {
public:
    // The process-wide object's progress part, made (empty texts, value 0, flags false) on the
    // first call and kept for the rest of the process.
    static IProgress* GetLazyGlobal();

    KProgress() = default;
    // Clears the process-wide pointer when it points here.
    ~KProgress() override;

    // Ids 0 and 3: the object; 12: its progress part; null otherwise.
    IKObject* GetInterface(int id) override;
    void Destroy() override;
    // Callbacks are accepted and ignored.
    bool Register(int eventType, void* object, KEventFunction function, int priority) override;
    bool Unregister(int eventType, void* object, KEventFunction function) override;

    const char* GetText() override { return mText.Buffer(); }
    const char* GetDetailText() override { return mDetailText.Buffer(); }
    int GetValue() override { return mValue; }
    const char* GetConstantText() override { return ""; }
    // Value 0, both flags false.
    void Reset() override;
    // Answers whether an abort was requested, and notes that the question was asked.
    bool CheckAbort() override;
    bool IsAbortSeen() override { return mAbortSeen; }
    void RequestAbort() override { mAbortRequested = true; }
    void Start() override {}
    void Stop() override {}
    // The main text; the detail text becomes empty.
    void SetText(const char* text) override;
    void SetMainText(const char* text) override { SetText(text); }
    void ClearText() override;
    void SetSteps(int /*steps*/) override {}
    void Step(int /*step*/, int /*total*/) override {}
    void Complete() override {}

private:
    KString mText;
    KString mDetailText;
    int mValue = 0;
    bool mAbortRequested = false;
    bool mAbortSeen = false;
};
