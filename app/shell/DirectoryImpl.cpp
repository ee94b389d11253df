// DirectoryImpl over the platform's directory search.
#include "app/shell/DirectoryImpl.h"

#include "platform/sys/DirectorySearch.h"

namespace Rediduduv::Platform {

// A folder's file names are listed by pattern, and a current index steps through them. Names are
// kept in lower case without their folder, so look-ups ignore case and returned paths carry the
// lower-case name. Selecting a file or stepping first makes sure the list belongs to the path's
// folder; a fresh read sets the index back to 0.
DirectoryImpl::DirectoryImpl(const String& path, const String& patterns) : path_(path), patterns_(patterns) {}

void DirectoryImpl::ReadList(const String& path, const String& patterns) {
    path_ = path;
    patterns_ = patterns;
    // Names are appended to the folder path, which therefore ends with a separator.
    if (!path_.IsEmpty()) {
        char last = path_.ToCStr()[path_.GetSize() - 1];
        if (last != '/' && last != '\\')
            path_ += "/";
    }
    names_.Clear();
    const char* text = patterns_.ToCStr();
    const char* end = text + patterns_.GetSize();
    DirectorySearch search;
    // Patterns are separated by ';'. Reaching end still runs one pass, so an empty pattern text
    // makes one search with an empty pattern; the step past the last piece then ends the loop.
    while (text <= end) {
        const char* separator = text;
        while (separator < end && *separator != ';')
            ++separator;
        String pattern(text, size_t(separator - text));
        if (search.Open(path_.ToCStr(), pattern.ToCStr())) {
            while (const char* name = search.Next())
                names_.PushBack(String(name).ToLower());
            search.Close();
        }
        text = separator + 1;
    }
    current_ = 0;
}

void DirectoryImpl::SelectDirectory(const String& path) {
    String directory = path.GetPath();
    if (!directory.IsEmpty() && !(directory == path_)) {
        path_ = directory;
        names_.Clear();
    }
    if (names_.IsEmpty())
        ReadList(path_, patterns_);
}

int32_t DirectoryImpl::SetSelectedFile(const String& path) {
    // This has to come first, because a re-read replaces the names and resets the index.
    SelectDirectory(path);
    current_ = GetFileIndex(path);
    return current_;
}

int32_t DirectoryImpl::GetFileIndex(const String& path) const {
    String name = path.GetFileName().ToLower();
    for (size_t i = 0; i < names_.GetSize(); ++i) {
        if (names_[i] == name)
            return int32_t(i);
    }
    return -1;
}

const char* DirectoryImpl::GetFileName(size_t index) const {
    return index < names_.GetSize() ? names_[index].ToCStr() : nullptr;
}

bool DirectoryImpl::GetNextFilename(String* path, bool previous) {
    if (!path || path->IsEmpty())
        return false;
    SelectDirectory(*path);
    int32_t count = int32_t(names_.GetSize());
    // The path selects only the folder; the step starts from the current index. With three files,
    // next from 2 wraps to 0 and previous from 0 wraps to 2.
    if (current_ >= 0 && current_ < count) {
        current_ += previous ? -1 : 1;
        if (current_ < 0)
            current_ = count - 1;
        else if (current_ >= count)
            current_ = 0;
        *path = path_ + names_[size_t(current_)];
        return true;
    }
    // With no valid current file, emptying the list makes the next call read the folder again.
    names_.Clear();
    return false;
}

} // namespace Rediduduv::Platform
