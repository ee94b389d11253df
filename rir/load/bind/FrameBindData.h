// The records a load leaves for the bind process: one FrameBindData per committed frame, naming
// the imports, fonts and deferred resources the frame added, which are themselves linked in the
// movie data's lists. All of them live in the movie data's tag memory.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "render/font/FontHandle.h"
#include "rir/load/ResourceDataCreator.h"

namespace Rediduduv {
namespace RIr {

// Written by the loading thread before the frame that holds them is published; read-only after.
struct ImportSymbol {
    String name;
    int32_t characterId = 0;
    int32_t bindIndex = 0;
};

// One ImportAssets tag.
struct ImportRecord {
    Array<ImportSymbol> symbols;
    String url;
    uint32_t frame = 0;      // frames the movie had loaded when the tag was read
    int32_t importIndex = 0; // position among the movie's imports
    ImportRecord* next = nullptr;
};

// One font definition of the movie.
struct FontRecord {
    int32_t characterId = 0;
    Ptr<Font> font;
    uint32_t bindIndex = 0;
    FontRecord* next = nullptr;
};

// A resource that binding makes through its creator; the entry counts the data.
struct ResourceDataEntry {
    ResourceData resourceData;
    uint32_t bindIndex = 0;
    ResourceDataEntry* next = nullptr;

    ~ResourceDataEntry() {
        if (resourceData.creator && resourceData.data)
            resourceData.creator->ReleaseData(resourceData.data);
    }
};

struct FrameBindData {
    uint32_t frameIndex = 0;
    uint32_t bytesLoaded = 0; // movie bytes read at the end of the frame
    uint32_t fontCount = 0;
    uint32_t importCount = 0;
    uint32_t resourceDataCount = 0;
    ImportRecord* firstImport = nullptr;
    FontRecord* firstFont = nullptr;
    ResourceDataEntry* firstResourceData = nullptr;
    FrameBindData* next = nullptr;
};

} // namespace RIr
} // namespace Rediduduv
