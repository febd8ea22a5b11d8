#pragma once
// KVizExporter: writes one scene to one file. Given a file name and the index of a writer entry
// of the I/O plug-in registry, it has the registry build the writer, lets the writer create the
// file and hands it the scene and the write options. It maps the writer's failures onto its own
// error codes. Every export ends without a writer: the next one creates the file anew.
//
// States: no file name -> named (Initialize) -> writer built, file created (SetFileFormat, or
// inside Export) -> no writer again (Export, whatever its result).
//
// Bodies of VIZ 5 files nested in a field file that a VIZ writer has open are written through a
// writer the VIZ format supplies (KVizExporterSetNestedViz5WriterFactory); until it does, the
// nested calls fail as a failed write does.

#include <memory>

#include "io/kviz_io.h"
#include "io/kviz_writer.h"

class IVizObject;
class KVizScene;
class KVizStreamOptions;

class KVizExporter : public KVizIO {
    TREVANE_VIZ_CLASS_DECLARE(KVizExporter, 0);

    ~KVizExporter() override;

    // Drops a writer that was never used and keeps the name; the file is not touched yet.
    bool Initialize(const char* fileName) override;
    // Keeps the writer index. Without a writer, builds it and creates the file at once; a writer
    // already built stays, and the index applies to the next one.
    bool SetFileFormat(int writerIndex);
    // Builds the writer of the current index and creates the file; false without a file name
    // (error 6), without a writer (no error) or when the file cannot be created.
    bool CreateWriterAndFile();
    // Writes the scene under the options (null: defaults of the format) and drops the writer.
    bool Export(KVizScene* scene, KVizStreamOptions* options = nullptr);
    // Writes the scene as a VIZ 5 body into the field file the caller has open, through a writer
    // made for this call only: false with error 10 without options, 4 without a file, 5 when the
    // write fails. The writer's information text is kept.
    bool ExportViz5ToFile(KVizScene* scene, KVizStreamOptions* options, IVizObject* file);
    // Whether the current writer index is a native VIZ entry.
    bool IsVizFormat() const;
    // Drops the writer and the kept info text.
    void Reset();
    void DestroyWriter();

protected:
    KVizExporter(KVizSdkManagerBase* manager, const char* name);

private:
    // Write options of the VIZ format at their defaults, with a copy of the scene's information;
    // they stay with the manager.
    KVizStreamOptions* MakeVizWriteOptions(KVizScene* scene);

    int mWriterIndex;
    std::unique_ptr<KVizWriter> mWriter;
};

// Builds the writer of nested VIZ 5 bodies for one call of the exporter; null when none can be
// built.
using KVizNestedViz5WriterFactory =
    std::unique_ptr<KVizFieldFileWriter> (*)(KVizSdkManagerBase* manager, KVizExporter* exporter);
// Installs the factory (null removes it) and answers the previous one.
KVizNestedViz5WriterFactory KVizExporterSetNestedViz5WriterFactory(
    KVizNestedViz5WriterFactory factory);
