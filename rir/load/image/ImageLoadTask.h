// ImageLoadTask: the loader task that reads an image file named where a movie was expected and
// turns its movie data into a one-frame movie, publishing the result through the bound
// definition's bind state.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/queue/LoaderTask.h"

namespace Rediduduv {

class File;

namespace RIr {

class LoadStates;
class MovieDataDef;
class MovieDefImpl;

// Execute runs once, on the loading thread or a task-manager worker; the image resource is
// read by the creating thread only after a synchronous run.
class ImageLoadTask : public LoaderTask {
public:
    // Keeps references to movieData, def and file.
    ImageLoadTask(MovieDataDef* movieData, MovieDefImpl* def, File* file, int32_t format, LoadStates* states);
    ~ImageLoadTask() override;

    void Execute() override;
    // A task that will never run still releases whoever waits for the bound definition.
    void OnAbandon(bool running) override;

    // Null until Execute made it (and again when the movie could not be made from it).
    ImageResource* GetImageResource() const { return imageResource_.Get(); }

    // Publishes the bind state of a bound definition over image movie data from the data's
    // load result: 0x302 with the bound frames and bytes, or 4. For a definition that no task
    // binds (a second binding of image data another load made); waits for that load to end.
    static void PublishImageBinding(MovieDefImpl* def);

private:
    Ptr<MovieDataDef> movieData_;
    Ptr<MovieDefImpl> def_;
    Ptr<File> file_;
    int32_t format_;
    Ptr<ImageResource> imageResource_;
};

} // namespace RIr
} // namespace Rediduduv
