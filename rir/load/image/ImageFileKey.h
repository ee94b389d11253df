// ImageFileKey: the resource-library key under which an image kept in a file of its own is
// shared between movies: the image's file record (its file name is the built URL), the file
// opener, the image creator and the image heap, the last three compared by identity.
#pragma once

#include "render/resource/ResourceKey.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class ImageFileInfo;
class State;

// Key data is immutable once made and counted across threads.
class ImageFileKey {
public:
    // A key over a new record made in heap (the global heap when null) that keeps references
    // to info, fileOpener and imageCreator; imageHeap is only compared. The empty key when info
    // is null or memory ran out.
    static ResourceKey Create(ImageFileInfo* info, State* fileOpener, State* imageCreator, Heap* imageHeap,
                              Heap* heap = nullptr);
    static const ResourceKeyInterface* GetInterface();
    // The record's file info for a key made by Create, else null (borrowed).
    static const ImageFileInfo* GetFileInfo(const ResourceKey& key);
};

} // namespace RIr
} // namespace Rediduduv
