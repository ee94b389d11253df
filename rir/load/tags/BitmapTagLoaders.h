// The loaders of the bitmap tags (DefineBits, JPEGTables, DefineBitsJPEG2/3/4,
// DefineBitsLossless/2) and of the extended format's image tags (1003, 1008, 1009), the JPEG
// tables a load shares between DefineBits tags, and their installation in the tag-loader table.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/resource/Resource.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class LoadProcess;
class MovieLoadData;
struct TagInfo;

// The encoding tables of the last JPEGTables tag of a load. Kept in the movie data's id table
// under an id no tag can name, so it lives with the load's movie data.
class JpegTablesData : public Resource {
public:
    static constexpr int32_t kTablesId = 0x7FFFFFFF;

    // size bytes in heap; check GetData for null when memory ran out.
    JpegTablesData(Heap* heap, uint32_t size);
    ~JpegTablesData() override;

    uint8_t* GetData() const { return data_; }
    uint32_t GetSize() const { return size_; }

    // The current tables of the load of content, or null (no reference added).
    static JpegTablesData* GetCurrent(MovieLoadData* content);

private:
    uint8_t* data_;
    uint32_t size_;
};

void DefineBitsLoader(LoadProcess* process, const TagInfo* info);            // 6
void JpegTablesLoader(LoadProcess* process, const TagInfo* info);            // 8
void DefineBitsJpeg2Loader(LoadProcess* process, const TagInfo* info);       // 21
void DefineBitsJpeg3Loader(LoadProcess* process, const TagInfo* info);       // 35 and 90
void DefBitsLossless2(LoadProcess* process, const TagInfo* info);            // 20 and 36
void DefineExternalImage(LoadProcess* process, const TagInfo* info);         // 1009
void DefineExternalGradientImage(LoadProcess* process, const TagInfo* info); // 1003
void SubImageLoader(LoadProcess* process, const TagInfo* info);              // 1008
// Start-up, before any load.
void InstallBitmapTagLoaders();

} // namespace RIr
} // namespace Rediduduv
