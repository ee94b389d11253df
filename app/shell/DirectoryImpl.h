// The files of one folder that match a set of name patterns, and the position of a selected
// file among them, so the application can step to the next or previous file.
// Game thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"

namespace Rediduduv::Platform {

class DirectoryImplBase {
public:
    virtual ~DirectoryImplBase() = default;
};

class DirectoryImpl : public DirectoryImplBase {
public:
    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    // patterns: one or more name patterns ('*', '?') separated by ';'.
    DirectoryImpl(const String& path, const String& patterns);
    ~DirectoryImpl() override = default;

    // Replaces path with the next (or previous) name of its folder, wrapping at both ends.
    // False, and the list emptied, when the path's file is not in the list.
    virtual bool GetNextFilename(String* path, bool previous);
    // Reads the names of the folder matching the patterns, in lower case, in the order the
    // system lists them.
    virtual void ReadList(const String& path, const String& patterns);
    // Selects the path's folder (reading it when needed) and its file; the file's index or -1.
    virtual int32_t SetSelectedFile(const String& path);
    // The index of the path's file name (any case), or -1.
    virtual int32_t GetFileIndex(const String& path) const;
    // Null when the index is not below the number of names.
    virtual const char* GetFileName(size_t index) const;

    size_t GetFileCount() const { return names_.GetSize(); }
    int32_t GetCurrentIndex() const { return current_; }
    const String& GetPath() const { return path_; }

private:
    void SelectDirectory(const String& path);

    String path_;
    String patterns_;
    Array<String> names_;
    int32_t current_ = -1;
};

} // namespace Rediduduv::Platform
