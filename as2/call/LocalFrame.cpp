// Local frames and the environment's stack of them: the local-variable lookup along the scope
// chain and the store into the running function's frame.
#include "as2/call/LocalFrame.h"

#include <new>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "as2/value/BuiltinNames.h"
#include "kernel/ref/CycleCollector.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

// Keeps the local variables of running script functions and finds names in them. Two links join
// the frames: the enclosing one, counted by the frame, is the scope chain that lookups follow,
// while the one below is the order of calls, kept by the environment. A call pushes its frame,
// stores go to the top frame alone, lookups climb from it, and the pop gives up the environment's
// count, so a frame that a function captured lives on.
LocalFrame::LocalFrame(CycleCollector* collector, LocalFrame* enclosing, int32_t argCount,
                       uint32_t firstArgIndex)
    : Object(collector), enclosing_(enclosing), argCount_(argCount < 0 ? 0 : argCount),
      firstArgIndex_(firstArgIndex) {
    if (enclosing_)
        AddRefObject(enclosing_);
}

LocalFrame::~LocalFrame() {
    // As for members: what the collector sees was accounted for by it.
    variables_.Destroy();
    // The values forget what the collector accounted for (no second release).
    ReleaseUncollected(callee_);
    ReleaseUncollected(caller_);
    new (&callee_) Value();
    new (&caller_) Value();
    enclosing_ = nullptr;
    superSource_ = nullptr;
}

// The frame below is not visited, because this frame holds no count of it; reporting it would make
// the collector account for a reference that does not exist.
void LocalFrame::VisitChildren(CycleCollector* collector, CollectableVisit mode) {
    Object::VisitChildren(collector, mode);
    if (variables_.Exists()) {
        for (size_t i = 0, n = variables_.GetCapacity(); i < n; ++i) {
            if (variables_.IsUsed(int64_t(i)))
                VisitStoredValue(collector, variables_.At(int64_t(i)).value, mode);
        }
    }
    VisitStoredValue(collector, callee_, mode);
    VisitStoredValue(collector, caller_, mode);
    Object** links[] = {&enclosing_, &superSource_};
    for (Object** link : links) {
        if (!*link)
            continue;
        // The link is cleared before its release, as the release can destroy objects that lead
        // back to this frame.
        if (mode == kCollectableDrop) {
            Object* object = *link;
            *link = nullptr;
            ReleaseObject(object);
        } else {
            collector->VisitChild(*link, mode);
        }
    }
}

Value* LocalFrame::FindVariable(const StringContext& st, const RIr::ASString& name) {
    int64_t i = variables_.FindName(name.GetEntry(), st.IsCaseSensitive());
    return i < 0 ? nullptr : &variables_.At(i).value;
}

bool LocalFrame::SetVariable(const StringContext& st, const RIr::ASString& name, const Value& value) {
    return variables_.Set(HeapOf(st), name.GetEntry(), value, st.IsCaseSensitive());
}

// --- the environment's frames ---

Environment::~Environment() {
    while (topFrame_)
        PopLocalFrame();
}

void Environment::PushLocalFrame(LocalFrame* frame) {
    AddRefObject(frame);
    frame->SetBelow(topFrame_);
    topFrame_ = frame;
}

void Environment::PopLocalFrame() {
    LocalFrame* frame = topFrame_;
    if (!frame)
        return;
    // Unlinked before the release, so the stack does not name a frame that may be destroyed. A
    // captured frame survives without a pointer to a caller that can go before it.
    topFrame_ = frame->GetBelow();
    frame->SetBelow(nullptr);
    ReleaseObject(frame);
}

Value* Environment::FindLocal(const RIr::ASString& name) {
    GlobalContext* global = st_.global;
    RIr::ASStringEntry* entry = name.GetEntry();
    // "arguments" (from 5) and "super" (from 6) belong to their own function alone.
    bool ownOnly = false;
    if (global) {
        const bool cs = st_.IsCaseSensitive();
        ownOnly =
            (st_.version >= 5 && NamesMatch(entry, global->GetBuiltinName(BuiltinNames::kArguments), cs)) ||
            (st_.version >= 6 && NamesMatch(entry, global->GetBuiltinName(BuiltinNames::kSuper), cs));
    }
    // Climbs by enclosing function, not by caller: a function does not see its caller's locals
    // unless it was made inside that call. In version 5 "super" climbs like other names; from 6
    // its search ends at the top frame.
    for (LocalFrame* frame = topFrame_; frame; frame = frame->GetEnclosing()) {
        if (Value* value = frame->FindVariable(st_, name))
            return value;
        if (ownOnly)
            return nullptr;
    }
    return nullptr;
}

bool Environment::SetLocal(const RIr::ASString& name, const Value& value) {
    return topFrame_ && topFrame_->SetVariable(st_, name, value);
}

} // namespace AS2
} // namespace Rediduduv
