// The movie root's housekeeping for the host: cursor changes handed on, the action queue given
// back to its pool, player events broadcast to listed dispatchers, and the stage cleared.
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/events/PlayerEventRecord.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

uint32_t MovieRoot::GetCursorListenerCount() const {
    AS3Object* stage = stage_ ? stage_->GetGlue()->GetScriptObject() : nullptr;
    EventDispatcher* d = EventDispatcher::FromObject(stage);
    EventListenerTables* tables = d ? d->GetListenerTables() : nullptr;
    if (!tables || !vm_)
        return 0;
    // The listeners registered now, each once: adding one twice or removing one never added
    // leaves the count as it is.
    const RIr::ASString type = vm_->GetStringManager().CreateFromCString("mouseCursorChange");
    uint32_t count = 0;
    for (bool capture : {false, true})
        if (EventListenerList* list = tables->Find(capture, type))
            for (const EventListener& l : list->records)
                count += l.IsLive() ? 1u : 0u;
    return count;
}

void MovieRoot::OnMouseCursorChange(uint32_t mouseIndex, int32_t cursor) {
    // With the player extensions on and a stage listener, script hears of the change first and
    // may keep it from the host.
    if (vm_ && extensions_ && GetCursorListenerCount() > 0) {
        AS3Object* stage = stage_->GetGlue()->GetScriptObject();
        GCPtr<AS3Object> event;
        if (CreateMouseCursorEventObject(event, *vm_,
                                         vm_->GetStringManager().CreateFromCString(GetCursorName(cursor)),
                                         mouseIndex)) {
            GCPtr<> hold(stage);
            AS3Value value;
            value.SetObject(event.Get());
            Event* e = Event::FromValue(value);
            const bool prevented =
                e && !EventDispatcher::DispatchEventObject(EventDispatcher::FromObject(stage), e, nullptr);
            ReportAndClearException();
            if (prevented)
                return;
        } else {
            vm_->ClearException();
        }
    }
    if (movie_)
        movie_->SendUserEvent(kUserEventMouseCursor, mouseIndex, uint32_t(cursor));
}

void MovieRoot::ReleaseActionQueue() {
    if (queue_)
        queue_->Clear();
}

namespace {

bool DispatcherEntryNames(const AS3Value& entry, const EventDispatcher* dispatcher) {
    return entry.IsWeak() && entry.GetWeakProxy() &&
           entry.GetWeakProxy()->target == static_cast<const GCObject*>(dispatcher);
}

} // namespace

void MovieRoot::AddBroadcastDispatcher(EventDispatcher* dispatcher) {
    if (!dispatcher || shutDown_)
        return;
    for (const AS3Value& entry : dispatchers_)
        if (DispatcherEntryNames(entry, dispatcher))
            return;
    AS3Value entry;
    entry.SetObject(dispatcher);
    // An entry that cannot be weak would keep its dispatcher unseen by the collector.
    if (!entry.MakeWeak())
        return;
    dispatchers_.PushBack(std::move(entry));
}

void MovieRoot::RemoveBroadcastDispatcher(EventDispatcher* dispatcher) {
    if (!dispatcher)
        return;
    for (AS3Value& entry : dispatchers_)
        if (DispatcherEntryNames(entry, dispatcher))
            entry.SetUndefined();
}

void MovieRoot::BroadcastToDispatchers(const PlayerEventRecord& record) {
    // Indexes stay valid while listeners run: leaving empties an entry, joining appends; only a
    // shutdown in a listener shortens the list.
    for (size_t i = dispatchers_.GetSize(); i-- > 0;) {
        if (i >= dispatchers_.GetSize())
            continue;
        AS3Value strong;
        strong.CopyConstructStrong(dispatchers_[i]);
        auto* object = strong.IsObject() ? static_cast<AS3Object*>(strong.AsObject()) : nullptr;
        EventDispatcher* dispatcher = object ? EventDispatcher::FromObject(object) : nullptr;
        if (!dispatcher) {
            dispatchers_.RemoveAt(i);
            continue;
        }
        EventDispatcher::DispatchPlayerEvent(dispatcher, record, nullptr);
        ReportAndClearException();
    }
    if (dispatchers_.IsEmpty())
        dispatchers_.Clear();
}

void MovieRoot::ClearStage() {
    if (!stage_)
        return;
    // Unloading a child drops a focus held within it.
    Ptr<AS3Stage> stage = stage_;
    stage->ClearDisplayList();
}

} // namespace AS3
} // namespace Rediduduv
