// ImageUpdateQueue: where images hand their update work (a texture manager takes it and runs it
// on the render thread), and ImageUpdate, the counted update object such work is made of.
#pragma once

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace Render {

class Image;
class TextureManager;

// A piece of update work for a texture; the queue keeps a reference until it has run it.
class ImageUpdate : public RefCountBase<ImageUpdate, kStatImage> {
public:
    ~ImageUpdate() override = default;
    // Runs the work on the render thread with the manager that drained it.
    virtual void Execute(TextureManager* manager) { (void)manager; }
};

// Implementations lock their own pending list: images call these from any thread.
class ImageUpdateQueue {
public:
    virtual ~ImageUpdateQueue() = default;
    // Keeps update (with a reference) for the next pass over pending work.
    virtual void QueueUpdate(ImageUpdate* update, void* arg1, void* arg2) = 0;
    // Keeps image (with a reference taken through the image) for the next pass.
    virtual void QueueImageUpdate(Image* image, void* arg1, void* arg2) = 0;
};

} // namespace Render
} // namespace Rediduduv
