// MixerSoundRenderer: creation, the object list and finalisation, master volume and mute, the
// streaming registry with its refill pass, and the optional update thread.
#include "media/sound/MixerSoundRenderer.h"

#include <cstring>

#include "media/sound/MixerSoundSample.h"
#include "media/sound/MixerStreamingChannel.h"
#include "media/sound/MixerStreamingSample.h"
#include "media/sound/SoundStreamDecoder.h"
#include "platform/audio/AudioMixer.h"
#include "rir/sound/PCMSource.h"
#include "rir/load/tags/sound/SoundData.h"

namespace Rediduduv {
namespace Media {

// Creates samples on one mixer, keeps a linked list of sound objects and refills registered
// streams, either from Update or from a thread of its own. Initialize has to supply the mixer
// before samples can be created. With the thread enabled, registering a stream starts it when none
// runs, and removing the last stream tells it to end. objectsLock_ guards the object list and
// streamingLock_ the stream registry with the thread pointers; the latter is held during a whole
// refill pass. Finalize, also run by the destructor, ends the threads and then detaches the
// objects still linked.
MixerSoundRenderer* MixerSoundRenderer::Create() {
    return new MixerSoundRenderer();
}

// The list is a ring with objectList_ as its fixed head. An empty list points at itself, so
// linking and unlinking need no special case for the ends.
MixerSoundRenderer::MixerSoundRenderer() {
    objectList_.prev_ = &objectList_;
    objectList_.next_ = &objectList_;
}

MixerSoundRenderer::~MixerSoundRenderer() {
    Finalize();
}

bool MixerSoundRenderer::Initialize(Platform::AudioMixer* mixer, bool callSystemUpdate,
                                    bool useUpdateThread) {
    mixer_ = mixer;
    callSystemUpdate_ = callSystemUpdate;
    useUpdateThread_ = useUpdateThread;
    // A null mixer is stored as well; the creating calls then return null and the volume calls do
    // nothing.
    if (!mixer)
        return false;
    int rate = 0;
    mixer->getSoftwareFormat(&rate, nullptr);
    outputRate_ = float(rate);
    return true;
}

bool MixerSoundRenderer::GetCaps(uint32_t* caps) {
    if (!caps)
        return false;
    *caps = 0;
    return true;
}

RIr::SoundSample* MixerSoundRenderer::CreateSampleFromFile(const char* path, bool streaming) {
    // The mixer decodes a file whole either way; a stream request opens the same sound.
    (void)streaming;
    if (!mixer_ || !path)
        return nullptr;
    MixerSoundSample* sample;
    {
        ScopedLock hold(&objectsLock_);
        sample = new MixerSoundSample(this, nullptr);
    }
    if (!sample)
        return nullptr;
    // Runs after objectsLock_ was dropped, so other threads can link and unlink objects while the
    // file is opened. On failure Release gives up the reference from new.
    if (!sample->OpenFile(path)) {
        sample->Release();
        return nullptr;
    }
    return sample;
}

RIr::SoundSample* MixerSoundRenderer::CreateSample(RIr::SoundDataBase* data) {
    if (!data || !mixer_)
        return nullptr;
    ScopedLock hold(&objectsLock_);
    const uint32_t flags = data->GetFlags();
    // Streamed data that is not a file is decoded piece by piece through a SoundStreamDecoder;
    // everything else becomes a MixerSoundSample. The cast below is unchecked and relies on the
    // streamed flag being set only on SoundDataStreamed objects.
    if ((flags & RIr::kSoundDataStreamed) && !(flags & RIr::kSoundDataFile)) {
        auto* streamed = static_cast<RIr::SoundDataStreamed*>(data);
        Ptr<SoundStreamDecoder> decoder = AdoptRef(new SoundStreamDecoder(this, streamed));
        if (!decoder || !decoder->Open())
            return nullptr;
        int channels = 0;
        float frequency = 0.0f;
        bool isFloat = false;
        if (!decoder->GetFormat(&channels, &frequency, &isFloat))
            return nullptr;
        // Takes objectsLock_ again on the same thread, so that lock has to be recursive. The local
        // Ptr drops its reference on return, so the decoder lives on only through a reference the
        // sample holds.
        return CreateStreamingSample(decoder.Get(), channels, int32_t(frequency), isFloat);
    }
    auto* sample = new MixerSoundSample(this, data);
    if (!sample)
        return nullptr;
    if (!sample->OpenRecord()) {
        sample->Release();
        return nullptr;
    }
    return sample;
}

RIr::SoundSample* MixerSoundRenderer::CreateStreamingSample(RIr::PCMSource* source, int32_t channels,
                                                            int32_t sampleRate, bool isFloat) {
    if (!source || !mixer_)
        return nullptr;
    ScopedLock hold(&objectsLock_);
    auto* sample = new MixerStreamingSample(this, source, channels, sampleRate, isFloat);
    if (sample)
        sample->OpenBuffer();
    return sample;
}

RIr::SoundChannel* MixerSoundRenderer::PlaySample(RIr::SoundSample* sample, bool paused) {
    return sample ? sample->Start(paused) : nullptr;
}

float MixerSoundRenderer::GetMasterVolume() {
    float volume = 1.0f;
    if (!mixer_ || !mixer_->getVolume(mixer_->masterGroup(), &volume))
        return 1.0f;
    return volume;
}

void MixerSoundRenderer::SetMasterVolume(float volume) {
    if (mixer_)
        mixer_->setVolume(mixer_->masterGroup(), volume);
}

void MixerSoundRenderer::Mute(bool mute) {
    if (mixer_)
        mixer_->setMute(mixer_->masterGroup(), mute);
}

float MixerSoundRenderer::Update() {
    float interval = 0.5f;
    bool threadRuns;
    {
        ScopedLock hold(&streamingLock_);
        // Read under the lock, because registration and removal on other threads change
        // updateThread_.
        threadRuns = updateThread_ != nullptr;
    }
    // Without a thread this call refills the streams itself and returns the time in seconds until
    // the next refill is due; with one it returns the default 0.5.
    if (!threadRuns)
        interval = UpdateStreams();
    if (callSystemUpdate_ && mixer_)
        mixer_->update();
    return interval;
}

int64_t MixerSoundRenderer::NowMicroseconds() const {
    if (!mixer_)
        return 0;
    // Multiplying before dividing keeps fractions of a second: a clock of half the output rate
    // gives 500000.
    return int64_t(mixer_->dspClock() * 1000000 / uint64_t(Platform::AudioMixer::kOutputRate));
}

void MixerSoundRenderer::LinkObject(SoundObjectLink* link) {
    ScopedLock hold(&objectsLock_);
    // New objects go in just before the head, so objectList_.prev_ is the newest one, which is
    // where Finalize begins.
    link->prev_ = objectList_.prev_;
    link->next_ = &objectList_;
    objectList_.prev_->next_ = link;
    objectList_.prev_ = link;
}

void MixerSoundRenderer::UnlinkObject(SoundObjectLink* link) {
    ScopedLock hold(&objectsLock_);
    // A null prev_ marks an object that is not in the list, which makes a second unlink harmless.
    if (!link->prev_)
        return;
    link->prev_->next_ = link->next_;
    link->next_->prev_ = link->prev_;
    link->prev_ = link->next_ = nullptr;
}

uint32_t MixerSoundRenderer::GetObjectCount() {
    ScopedLock hold(&objectsLock_);
    uint32_t n = 0;
    for (SoundObjectLink* l = objectList_.next_; l != &objectList_; l = l->next_)
        ++n;
    return n;
}

void MixerSoundRenderer::Finalize() {
    std::vector<Ptr<Thread>> threads;
    {
        // The threads are only collected under the lock and waited for after it is released: a
        // thread needs streamingLock_ to finish its pass, so waiting while holding it would
        // deadlock.
        ScopedLock hold(&streamingLock_);
        if (updateThread_)
            stoppingThreads_.push_back(updateThread_);
        updateThread_.Clear();
        threads.swap(stoppingThreads_);
    }
    for (const Ptr<Thread>& t : threads)
        t->SetExitFlag(true);
    if (!threads.empty()) {
        // The event stays set until the last thread has ended, so one that was not yet waiting
        // still wakes, and is reset only then.
        wakeEvent_.Set();
        for (const Ptr<Thread>& t : threads)
            t->Wait();
        wakeEvent_.Reset();
    }
    ScopedLock hold(&objectsLock_);
    // Goes from newest to oldest and reads the list afresh each round, since Detach changes it and
    // may destroy the object. Only the address in newest is compared afterwards.
    while (objectList_.prev_ != &objectList_) {
        SoundObjectLink* newest = objectList_.prev_;
        newest->Detach();
        // Detach unlinks; make sure a misbehaving object cannot stall the loop.
        if (objectList_.prev_ == newest)
            UnlinkObject(newest);
    }
}

// ---- Streaming registry and update thread -----------------------------------------------------

void MixerSoundRenderer::RegisterStreamingChannel(MixerStreamingChannel* channel) {
    MixerStreamingSample* sample = channel ? channel->GetStreamingSample() : nullptr;
    RIr::PCMSource* source = sample ? sample->GetSource() : nullptr;
    if (!source)
        return;
    bool start = false;
    {
        ScopedLock hold(&streamingLock_);
        StreamEntry* entry = nullptr;
        // Channels that share a source share one entry, so the registry holds each source once.
        for (StreamEntry& e : streaming_)
            if (e.source == source)
                entry = &e;
        if (!entry) {
            streaming_.push_back(StreamEntry{source, {}});
            entry = &streaming_.back();
        }
        entry->channels.push_back(channel);
        // The registry keeps the channel alive while it is listed; UnregisterStreamingChannel
        // releases this reference.
        channel->AddRef();
        start = useUpdateThread_ && !updateThread_;
    }
    // Called without the lock held. Two registrations may both get here, so StartUpdateThread
    // checks updateThread_ again under the lock and drops the spare thread unstarted.
    if (start)
        StartUpdateThread();
    // Wakes the thread so that the new channel is filled now and not at the end of the current
    // wait.
    wakeEvent_.Pulse();
}

void MixerSoundRenderer::UnregisterStreamingChannel(MixerStreamingChannel* channel) {
    MixerStreamingSample* sample = channel ? channel->GetStreamingSample() : nullptr;
    RIr::PCMSource* source = sample ? sample->GetSource() : nullptr;
    if (!source)
        return;
    bool found = false;
    {
        ScopedLock hold(&streamingLock_);
        for (size_t i = 0; i < streaming_.size(); ++i) {
            StreamEntry& e = streaming_[i];
            if (e.source != source)
                continue;
            bool any = false;
            for (MixerStreamingChannel*& c : e.channels) {
                if (c == channel) {
                    // The slot is emptied, not erased, so the other channels keep their indexes;
                    // the entry goes once all its slots are empty.
                    c = nullptr;
                    found = true;
                }
                any = any || c != nullptr;
            }
            if (!any)
                streaming_.erase(streaming_.begin() + ptrdiff_t(i));
            break;
        }
        if (streaming_.empty() && useUpdateThread_ && updateThread_)
            StopUpdateThreadLocked();
    }
    if (found) {
        if (mixer_)
            mixer_->stop(channel->GetMixerChannel());
        // Outside streamingLock_, because this may destroy the channel, and its destructor takes
        // objectsLock_ to unlink. The channel must not be used after this.
        channel->Release();
    }
}

float MixerSoundRenderer::UpdateStreams() {
    // The inline pass takes the lock like the thread's: registration may come from any thread
    // that starts a stream.
    ScopedLock hold(&streamingLock_);
    float interval = 0.5f;
    for (size_t i = 0; i < streaming_.size(); ++i)
        for (size_t j = 0; j < streaming_[i].channels.size(); ++j)
            if (MixerStreamingChannel* c = streaming_[i].channels[j]) {
                // The shortest time any channel asks for wins, capped at 0.5: answers of 0.3 and
                // 0.1 give 0.1.
                const float next = c->Update();
                if (next < interval)
                    interval = next;
            }
    return interval;
}

Thread* MixerSoundRenderer::GetUpdateThread() {
    ScopedLock hold(&streamingLock_);
    return updateThread_.Get();
}

void MixerSoundRenderer::StartUpdateThread() {
    Thread::CreateParams params;
    params.function = &MixerSoundRenderer::UpdateThreadMain;
    params.userData = this;
    params.stackSize = 32768;
    params.priority = Thread::HighestPriority;
    Ptr<Thread> thread = AdoptRef(new Thread(params));
    // Held across the start, so the new thread cannot begin its first pass before updateThread_ is
    // set.
    ScopedLock hold(&streamingLock_);
    if (updateThread_)
        return;
    if (!thread || !thread->Start()) {
        // From now on Update refills the streams.
        useUpdateThread_ = false;
        return;
    }
    thread->SetThreadName("Rediduduv Sound Update");
    updateThread_ = thread;
}

// The caller holds streamingLock_ and has checked that updateThread_ is set. Clearing it lets the
// next registration start a new thread while this one is still ending.
void MixerSoundRenderer::StopUpdateThreadLocked() {
    // Not waited for here: the thread ends at its next wake; Finalize waits for it.
    updateThread_->SetExitFlag(true);
    // Threads that have already ended need no waiting.
    for (size_t i = stoppingThreads_.size(); i-- > 0;)
        if (stoppingThreads_[i]->IsFinished())
            stoppingThreads_.erase(stoppingThreads_.begin() + ptrdiff_t(i));
    stoppingThreads_.push_back(updateThread_);
    updateThread_.Clear();
    wakeEvent_.Pulse();
}

int32_t MixerSoundRenderer::UpdateThreadMain(Thread* thread, void* arg) {
    auto* self = static_cast<MixerSoundRenderer*>(arg);
    // Waits up to two seconds for the first registration's pulse before the first pass.
    self->wakeEvent_.Wait(2000);
    while (!thread->GetExitFlag()) {
        float interval = 0.5f;
        {
            ScopedLock hold(&self->streamingLock_);
            // Checked again under the lock, since the stop may have come while this thread waited
            // for it. A stopping thread thus leaves the streams to its successor.
            if (!thread->GetExitFlag())
                for (StreamEntry& e : self->streaming_)
                    for (MixerStreamingChannel* c : e.channels)
                        if (c) {
                            const float next = c->Update();
                            if (next < interval)
                                interval = next;
                        }
        }
        // Seconds become milliseconds: 0.25 waits 250 ms, and the default 0.5 limits the wait to
        // 500 ms. A pulse ends it early.
        self->wakeEvent_.Wait(int32_t(interval * 1000.0f));
    }
    return 0;
}

} // namespace Media
} // namespace Rediduduv
