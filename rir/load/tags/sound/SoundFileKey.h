// SoundFileKey: the file description of an external sound (SoundFileInfo, from the extended
// format's DefineExternalSound tag) and the resource-library key under which such a sound is
// shared: the file record (its file name the built URL) and the file opener, compared by identity.
#pragma once

#include <cstdint>

#include "kernel/string/String.h"
#include "render/resource/ResourceFileInfo.h"
#include "render/resource/ResourceKey.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class State;

// Filled by the loading thread; the key keeps a copy of its own.
class SoundFileInfo : public ResourceFileInfo {
public:
    SoundFileInfo() = default;
    SoundFileInfo(const SoundFileInfo& other) = default;
    ~SoundFileInfo() override = default;

    int32_t use = 4;
    String exportName;
    int32_t value1 = 0; // two values of the tag, kept as they are
    int32_t value2 = 0;
    uint32_t sampleRate = 0;
    uint32_t sampleCount = 0;
    uint32_t seekSamples = 0;
};

// Key data is immutable once made and counted across threads.
class SoundFileKey {
public:
    // A key over a new record keeping a reference to info and fileOpener; the empty key when info
    // is null or memory ran out.
    static ResourceKey Create(SoundFileInfo* info, State* fileOpener);
    static const ResourceKeyInterface* GetInterface();
    // The record's file info for a key made by Create, else null (borrowed).
    static const SoundFileInfo* GetFileInfo(const ResourceKey& key);
};

} // namespace RIr
} // namespace Rediduduv
