// The player's file input: one reader operation at a time, polled once per update; reads go
// straight into the engine's input buffer while it is at or below its reload threshold.
#include <algorithm>
#include <cstdio>

#include "movie/engine/base/VadErr.h"
#include "movie/engine/player/VadMvEasyFileReaderMem.h"
#include "movie/engine/player/VadMvEasyPlayer.h"

namespace Rediduduv {

namespace {

constexpr int32_t kStepIdle = 0, kStepOpenRequested = 1, kStepOpening = 2, kStepReading = 3,
                  kStepCloseRequested = 4, kStepClosing = 5;

} // namespace

void VadMvEasyPlayer::OpenStep() {
    if (!filePhase_)
        return;
    if (fileStep_ == kStepOpenRequested) {
        reader_ = dataSource_ == 1 ? callerReader_ : dataSource_ == 2 ? memoryReader_ : nullptr;
        if (reader_) {
            open_ = 1;
            fileStep_ = kStepOpening;
            reader_->Open(path_);
        }
        return;
    }
    if (fileStep_ != kStepOpening || !reader_ || !open_)
        return;
    const int32_t status = reader_->GetOpenStatus();
    if (status == kVadMvIoDone) {
        if (rangeSize_ == -1 && !closeRequested_) {
            const int64_t size = reader_->GetFileSize();
            if (size < 1) {
                Report("E10090802M: VadMvFileReaderInterface::GetFileSize gave an invalid value");
                return;
            }
            if (requestedSize_ < 0) {
                // An offset beyond the file leaves no range to read.
                if (startOffset_ > size) {
                    Report("E10090801M: Given file range overruns the file size. Check the parameters of "
                           "SetFileRange() ");
                    return;
                }
                rangeSize_ = size - startOffset_;
            } else if (size < startOffset_ + requestedSize_) {
                Report("E10090801M: Given file range overruns the file size. Check the parameters of SetFileRange() ");
                return;
            } else {
                rangeSize_ = requestedSize_;
            }
            reader_->Seek(startOffset_, kVadMvSeekStart);
        }
        fileStep_ = kStepReading;
        filePhase_ = 0;
        dataSet_ = 0;
    } else if (status == kVadMvIoFailed) {
        filePhase_ = dataSet_ = open_ = closeRequested_ = 0;
        readPosition_ = 0;
        rangeSize_ = -1;
        fileStep_ = kStepIdle;
        if (!playerError_) {
            char text[sizeof path_ + 40];
            std::snprintf(text, sizeof text, "E07020601M: File Open Error - %s", path_);
            Report(text);
        }
    }
}

void VadMvEasyPlayer::ReadCompletionStep() {
    if (!reader_ || inputKind_ != 1 || EndOfData() || !readBusy_)
        return;
    const int32_t status = reader_->GetReadStatus();
    if (status == kVadMvIoDone) {
        // A reader claiming more than it was lent is held to the chunk.
        const int64_t n = std::clamp<int64_t>(reader_->GetReadSize(), 0, int64_t(lent_.size));
        readPosition_ += n;
        readBusy_ = 0;
        vadMvPly_PutInputChunk(engine_, &lent_, uint32_t(n));
        lent_ = {};
    } else if (status == kVadMvIoFailed) {
        readBusy_ = 0;
        if (lent_.data)
            vadMvPly_PutInputChunk(engine_, &lent_, 0);
        lent_ = {};
        if (!playerError_)
            Report("E07012301M : File Read Error");
    } else if (!open_) {
        readBusy_ = 0;
        vadMvPly_PutInputChunk(engine_, &lent_, 0);
        lent_ = {};
    }
}

void VadMvEasyPlayer::LoopStep() {
    if (loop_ && inputKind_ == 2 && memoryBlock_ && EndOfData()) {
        // The block again, played as a following movie.
        vadMvPly_PutMemoryBlock(engine_, memoryBlock_, memoryBlockSize_);
        dataSet_ = 0;
        ++loopCount_;
        return;
    }
    if (!loop_ || inputKind_ != 1 || !reader_ || !EndOfData() || readBusy_)
        return;
    // The engine plays the file's beginning again as a following movie.
    reader_->Seek(startOffset_, kVadMvSeekStart);
    readPosition_ = 0;
    ++loopCount_;
}

void VadMvEasyPlayer::ReadRequestStep() {
    if (!reader_ || inputKind_ != 1 || EndOfData() || readBusy_ || playerError_ || fileStep_ != kStepReading)
        return;
    const VadMvInputReport report = vadMvPly_GetInputReport(engine_);
    if (report.dataHeld > report.reloadThreshold)
        return;
    VadSjChunk chunk{};
    vadMvPly_GetInputChunk(engine_, &chunk);
    if (!chunk.data)
        return;
    if (chunk.size == 0) {
        vadMvPly_PutInputChunk(engine_, &chunk, 0);
        return;
    }
    lent_ = chunk;
    readBusy_ = 1;
    reader_->Read(chunk.data, std::min<int64_t>(rangeSize_ - readPosition_, int64_t(chunk.size)));
}

void VadMvEasyPlayer::EndOfDataStep() {
    if (inputKind_ == 2) {
        const int32_t state = vadMvPly_GetStatus(engine_);
        if (state != kVadMvPlyPreparing && state != kVadMvPlyReady && state != kVadMvPlyPlaying)
            return;
    }
    if (filePhase_ || !EndOfData() || endSignalled_ || outputsStopped_)
        return;
    const int32_t kind = inputKind_;
    if (dataRequest_) {
        dataSet_ = 0;
        dataRequest_(this, dataRequestUser_);
    } else if (kind == 2) {
        dataSet_ = 0;
    }
    // The engine reads either blocks or a file for a whole playback: data of the other kind cannot
    // follow, so the input ends here.
    if (dataSet_ == 1 && inputKind_ != kind)
        dataSet_ = 0;
    if (dataSet_ == 1 && kind == 2) {
        // The next block, played as a following movie.
        vadMvPly_PutMemoryBlock(engine_, memoryBlock_, memoryBlockSize_);
        dataSet_ = 0;
    } else if (dataSet_ == 1) {
        // The next file: close this one and open it; the engine plays it as a following movie.
        filePhase_ = 1;
        fileStep_ = kStepCloseRequested;
    } else if (dataSet_ == 0) {
        vadMvPly_SetInputEnd(engine_);
        endSignalled_ = 1;
    }
}

void VadMvEasyPlayer::CloseStep() {
    if (!reader_)
        return;
    if (fileStep_ == kStepCloseRequested) {
        fileStep_ = kStepClosing;
        reader_->Close();
        closeRequested_ = 1;
        return;
    }
    if (fileStep_ != kStepClosing)
        return;
    const int32_t status = reader_->GetCloseStatus();
    if (status == kVadMvIoDone) {
        open_ = closeRequested_ = 0;
        readPosition_ = 0;
        rangeSize_ = -1;
        if (outputsStopped_) {
            fileStep_ = kStepIdle;
            filePhase_ = 0;
        } else {
            fileStep_ = kStepOpenRequested;
        }
    } else if (status == kVadMvIoFailed) {
        open_ = closeRequested_ = 0;
        readPosition_ = 0;
        rangeSize_ = -1;
        vadErr_Notify(kVadErrLevelError, "E07050101M:File Close Error", 0, 0);
    }
}

bool VadMvEasyPlayer::CloseRequestStep() {
    if (!reader_ || inputKind_ != 1)
        return true;
    if (!open_) {
        if (fileStep_ == kStepOpenRequested)
            fileStep_ = kStepIdle;
        return true;
    }
    const int32_t openStatus = reader_->GetOpenStatus();
    // A stop can come while the open is pending; the open step no longer looks, so a failed
    // open is taken here as a file that needs no closing.
    if (openStatus == kVadMvIoFailed) {
        open_ = closeRequested_ = 0;
        fileStep_ = kStepIdle;
        return true;
    }
    if (openStatus != kVadMvIoDone)
        return false;
    if (readBusy_) {
        if (reader_->GetReadStatus() != kVadMvIoDone) {
            lastResult_ = 10;
            return false;
        }
        // The engine has let go of its input buffers: the read's bytes are of no use.
        readBusy_ = 0;
        lent_ = {};
    }
    if (!closeRequested_) {
        fileStep_ = kStepClosing;
        reader_->Close();
        closeRequested_ = 1;
    }
    return true;
}

bool VadMvEasyPlayer::OutputWait() {
    for (int32_t s = 0; s < 3; ++s) {
        VadMvSoundOutputInterface* o = outputs_[s];
        if (!o || attached_[s] < 0)
            continue;
        const int32_t status = o->GetStatus();
        if (status != kVadMvSoundStopped && status != kVadMvSoundError) {
            lastResult_ = s + 2;
            return false;
        }
        o->SetFloatPcmCallback(nullptr, nullptr, s);
        o->Set16BitPcmCallback(nullptr, nullptr, s);
    }
    if (inputKind_ == 1 && reader_ && (open_ || closeRequested_)) {
        const int32_t status = reader_->GetCloseStatus();
        if (status != kVadMvIoDone && status != kVadMvIoFailed) {
            lastResult_ = 11;
            return false;
        }
        open_ = closeRequested_ = 0;
        readPosition_ = 0;
        rangeSize_ = -1;
        fileStep_ = outputsStopped_ ? kStepIdle : kStepOpenRequested;
        if (status == kVadMvIoFailed)
            vadErr_Notify(kVadErrLevelError, "E07012302M:File Close Error", 0, 0);
    }
    return true;
}

} // namespace Rediduduv
