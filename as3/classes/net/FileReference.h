// flash.net.FileReference: one file's path, whether it was found, and its status (times and
// size). The base of flash.filesystem.File, which sets the path and runs the status query.
#pragma once

#include <cstdint>

#include "as3/classes/events/EventDispatcher.h"
#include "kernel/string/StringSlice.h"
#include "kernel/file/SystemFile.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class FileReference : public EventDispatcher {
public:
    explicit FileReference(InstanceTraits* traits);
    ~FileReference() override;

    static FileReference* FromValue(const AS3Value& v);

    // The text from the path's last '.' to its end, dot included; empty when there is no dot or
    // the only candidate is the first character.
    static StringSlice GetDottedExtension(const RIr::ASString& path);

    bool Exists() const { return exists_; }
    const RIr::ASString& GetPath() const { return path_; }
    const FileStat& GetStat() const { return stat_; }
    void SetPath(const RIr::ASString& path) { path_ = path; }
    // The status of a kernel path: exists and the record follow the query's outcome.
    void QueryStatus(const String& kernelPath);
    void SetExists(bool exists) { exists_ = exists; }

protected:
    bool exists_ = false;
    RIr::ASString path_;
    FileStat stat_ = {};
};

class FileReferenceInstanceTraits : public EventDispatcherInstanceTraits {
public:
    FileReferenceInstanceTraits(VM& vm, const NativeClassDesc& desc)
        : EventDispatcherInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override;
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override;
};

extern const NativeClassDesc kFileReferenceClassDesc;
extern const NativeTypeDesc kFileReferenceType;

} // namespace AS3
} // namespace Rediduduv
