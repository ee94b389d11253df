// ImageLoadTask: decoding the image file, making the one-frame movie and publishing the bind
// state.
#include "rir/load/image/ImageLoadTask.h"

#include "kernel/file/File.h"
#include "kernel/log/Log.h"
#include "render/resource/ResourceWeakLib.h"
#include "rir/load/LoadStates.h"
#include "rir/load/bind/MovieBindData.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/image/ImageLoad.h"
#include "rir/state/ImageCreatorState.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Marks the whole movie bound in one go, first and last frame together, as there is no
// frame-by-frame binding. The frame and byte counts are copied from the movie data, which must be
// loaded by then, and kBindDone is set only after the counts and flags it stands for.
void ImageLoadTaskSetBound(MovieBindData* bindData, const MovieDataDef* movieData) {
    bindData->SetBoundFrames(movieData->GetContent()->GetLoadedFrames());
    bindData->SetBytesBound(movieData->GetHeader().fileLength);
    bindData->AddBindFlags(MovieBindData::kFirstFrameBound | MovieBindData::kLastFrameBound);
    bindData->SetBindStateLow(MovieBindData::kBindDone);
}

// Nothing more will happen to the movie data: waiters on its load must be let go too.
void ImageLoadTaskFail(MovieBindData* bindData, MovieDataDef* movieData) {
    // Only a load that has not ended yet is turned into a failed one; a state at or past kLoadDone
    // stays as it is. The frame count already reached is passed along unchanged.
    if (movieData && movieData->GetLoadState() < MovieLoadData::kLoadDone)
        movieData->SetLoadState(movieData->GetContent()->GetLoadedFrames(), MovieLoadData::kLoadFailed);
    if (bindData)
        bindData->SetBindStateLow(MovieBindData::kBindFailed);
}

} // namespace

ImageLoadTask::ImageLoadTask(MovieDataDef* movieData, MovieDefImpl* def, File* file, int32_t format,
                             LoadStates* states)
    : LoaderTask(kTaskImageLoad, states), movieData_(movieData), def_(def), file_(file), format_(format) {}

ImageLoadTask::~ImageLoadTask() {
    // The image may have been allocated in the movie data's images heap, so it is let go before
    // the reference to the movie data.
    imageResource_.Clear();
    file_.Clear();
    def_.Clear();
    movieData_.Clear();
}

void ImageLoadTask::Execute() {
    MovieBindData* bindData = def_ ? def_->GetBindData() : nullptr;
    // With no bind data there is nothing to publish to, but the movie data is still marked failed
    // so that threads waiting for it to load can go on.
    if (!movieData_ || !bindData) {
        ImageLoadTaskFail(bindData, movieData_.Get());
        return;
    }
    LoadStates* states = GetLoadStates();
    ResourceWeakLib* weakLib = states ? states->GetWeakLib() : nullptr;
    // The library's image heap is preferred; the movie data's own images heap is the fallback.
    Heap* heap = weakLib && weakLib->GetImageHeap() ? weakLib->GetImageHeap() : movieData_->GetImagesHeap();
    Log* log = states ? states->GetLog() : GetGlobalLog();

    Ptr<Render::Image> image = AdoptRef(DefaultLoadImage(file_.Get(), format_, states, log, heap));
    if (image)
        imageResource_ = AdoptRef(heap ? new (heap) ImageResource(image.Get(), ImageResource::kUsageBitmap)
                                       : new ImageResource(image.Get(), ImageResource::kUsageBitmap));
    if (imageResource_) {
        // The creator comes from the bind states of the definition being bound, not from the load
        // states the task was made with.
        BindStates* bindStates = def_->GetBindStates();
        State* state = bindStates ? bindStates->Get(BindStates::kImageCreator) : nullptr;
        auto* creator = state && state->GetStateType() == kStateImageCreator
                            ? static_cast<ImageCreatorState*>(state)
                            : nullptr;
        // A missing file or a length of 0 or less is passed on as 0 bytes; a length of -1 would
        // otherwise turn into 4294967295 when made unsigned.
        int32_t length = file_ ? file_->Length() : 0;
        movieData_->SetImageFormat(format_);
        if (movieData_->InitFromImage(length > 0 ? uint32_t(length) : 0, imageResource_.Get(), creator, log,
                                      true)) {
            ImageLoadTaskSetBound(bindData, movieData_.Get());
        } else {
            bindData->SetBindStateLow(MovieBindData::kBindFailed);
            imageResource_.Clear();
        }
    } else {
        ImageLoadTaskFail(bindData, movieData_.Get());
    }
    // No bind process exists for image movies: this is where binding ends.
    bindData->SetBindFinished();
    image.Clear();
}

void ImageLoadTask::OnAbandon(bool running) {
    // A task that has started publishes its own result at the end of Execute, so only one that
    // never ran is failed here. Doing both would let two threads write the same bind state.
    if (running)
        return;
    MovieBindData* bindData = def_ ? def_->GetBindData() : nullptr;
    ImageLoadTaskFail(bindData, movieData_.Get());
    if (bindData)
        bindData->SetBindFinished();
}

void ImageLoadTask::PublishImageBinding(MovieDefImpl* def) {
    MovieBindData* bindData = def ? def->GetBindData() : nullptr;
    MovieDataDef* movieData = def ? def->GetDataDef() : nullptr;
    if (!bindData || !movieData || movieData->GetDataKind() != MovieDataDef::kDataImage)
        return;
    if ((bindData->GetBindState() & MovieBindData::kBindStateMask) != MovieBindData::kBindNotStarted)
        return; // its own task publishes (or published) it
    // The load state is read only after this wait; before it, a load still running on another
    // thread would look like a failed one.
    movieData->GetContent()->WaitForFrame(0);
    ResourceHandle handle;
    // A finished load is not enough: the image must also be filed under id 0, otherwise the
    // definition would be published as bound with nothing to show.
    if (movieData->GetLoadState() == MovieLoadData::kLoadDone && movieData->GetResourceHandle(0, &handle))
        ImageLoadTaskSetBound(bindData, movieData);
    else
        bindData->SetBindStateLow(MovieBindData::kBindFailed);
    bindData->SetBindFinished();
}

} // namespace RIr
} // namespace Rediduduv
