// OpenLoadFile: opens the file a load names through the file opener of the load's states,
// reporting failures through the load's log unless the load asked to be quiet.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"

namespace Rediduduv {

class File;

namespace RIr {

class LoadStates;

// Open flags the loader passes to the file opener: read through a buffering layer.
inline constexpr int32_t kLoadFileOpenFlags = 0x21;
inline constexpr int32_t kLoadFileOpenMode = 0666;
// Load flag: a file that cannot be opened is not reported.
inline constexpr uint32_t kLoadFlagQuietOpen = 0x200000;

// Any thread that loads. The open file, or null: without a file opener ("Loader failed to
// open '%s', FileOpener not installe" unless quiet) or when the opener cannot open path (the
// opener reports it, with no log when quiet).
Ptr<File> OpenLoadFile(const LoadStates* states, const String& path, uint32_t loadFlags);

} // namespace RIr
} // namespace Rediduduv
