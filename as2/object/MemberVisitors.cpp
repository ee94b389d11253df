// The shared-object size count and writer, and the LoadVars variable text.
#include "as2/object/MemberVisitors.h"

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "kernel/string/MessageFormatterArgs.h"
#include "kernel/string/StringSlice.h"
#include "rir/load/http/UriCodec.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

// Walks script members to measure or write shared-object data and to build LoadVars text. In the
// two shared-object visitors VisitObject starts a walk, the object's VisitMembers calls back into
// Visit, and Visit descends into nested objects; depth_ and seen_ span that whole recursion and
// make it end. Since seen_ lasts as long as its visitor, walking the same object again with one
// visitor adds nothing. The LoadVars visitor keeps only its text and never descends.
SharedObjectSizeVisitor::SharedObjectSizeVisitor(Environment* env) : env_(env) {}

SharedObjectSizeVisitor::~SharedObjectSizeVisitor() {
    seen_.Destroy();
}

namespace {

// Records object in seen; false when it was there already or cannot be recorded (an object
// that cannot be recorded is left out, so a walk never follows a cycle it cannot see).
bool FirstSharedDataVisit(ObjectPointerMap& seen, Environment* env, Object* object) {
    // The key is the bare address and holds no reference, so objects must outlive the walk:
    // another object at a reused address would pass as already seen.
    uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(object));
    if (seen.Get(key))
        return false;
    // The stored 1 is what makes the Get test above succeed next time.
    return seen.Set(env->GetGlobalContext()->GetHeap(), key, 1);
}

} // namespace

void SharedObjectSizeVisitor::VisitObject(Object* data) {
    // Depth is tested before the object is recorded, so one refused here can still be counted if
    // met again at a shallower level. The outermost object enters at depth 0, which allows 255
    // levels below it.
    if (!data || depth_ >= kMaxSharedDataDepth || !FirstSharedDataVisit(seen_, env_, data))
        return;
    ++depth_;
    data->VisitMembers(env_->GetStringContext(), this, 0, nullptr);
    --depth_;
}

void SharedObjectSizeVisitor::Visit(const RIr::ASString& name, const Value& value, uint8_t) {
    // The name counts for every kind, even for an object that is then skipped: "ab" holding a
    // number adds 2 + 4 = 6, holding true only 2.
    size_ += name.GetEntry()->GetSize();
    switch (value.GetKind()) {
    case Value::kNumber:
    case Value::kInteger:
        size_ += 4;
        break;
    case Value::kString:
        size_ += value.GetStringEntry()->GetSize();
        break;
    case Value::kObject:
        VisitObject(value.GetObject());
        break;
    default:
        break;
    }
}

SharedObjectWriteVisitor::SharedObjectWriteVisitor(Environment* env, SharedObjectReader* writer)
    : env_(env), writer_(writer) {}

SharedObjectWriteVisitor::~SharedObjectWriteVisitor() {
    seen_.Destroy();
}

bool SharedObjectWriteVisitor::MarkSeen(Object* object) {
    return FirstSharedDataVisit(seen_, env_, object);
}

void SharedObjectWriteVisitor::VisitObject(Object* data) {
    // Recording the outermost object keeps a member that points back to it from being written as a
    // nested copy.
    if (!data || !writer_ || !MarkSeen(data))
        return;
    ++depth_;
    data->VisitMembers(env_->GetStringContext(), this, 0, nullptr);
    --depth_;
}

void SharedObjectWriteVisitor::Visit(const RIr::ASString& name, const Value& value, uint8_t) {
    if (!writer_)
        return;
    String key(name.GetEntry()->ToCStr(), name.GetEntry()->GetSize());
    switch (value.GetKind()) {
    case Value::kUndefined:
        // Undefined and null carry an empty text; only the type tells them apart from an empty
        // string.
        writer_->AddValue(key, String(), SharedObjectReader::kUndefined);
        break;
    case Value::kNull:
        writer_->AddValue(key, String(), SharedObjectReader::kNull);
        break;
    case Value::kBoolean:
        writer_->AddValue(key, String(value.ToBool(env_) ? "true" : "false"), SharedObjectReader::kBoolean);
        break;
    case Value::kNumber:
    case Value::kInteger: {
        // printf's fixed form with 6 decimals, a decimal comma turned into a point.
        FloatArgFormatter number(nullptr, value.ToNumber(env_));
        // Has to run before GetResult, which returns the text it makes.
        number.Convert();
        StringSlice text = number.GetResult();
        writer_->AddValue(key, String(text.data, text.size), SharedObjectReader::kNumber);
        break;
    }
    case Value::kString: {
        RIr::ASStringEntry* s = value.GetStringEntry();
        writer_->AddValue(key, String(s->ToCStr(), s->GetSize()), SharedObjectReader::kString);
        break;
    }
    case Value::kObject: {
        Object* object = value.GetObject();
        // All reasons to skip come before the open call, so no container is opened without being
        // closed.
        if (!object || depth_ >= kMaxSharedDataDepth || !MarkSeen(object))
            break;
        // Kept across the walk so that the close call matches the open one.
        bool isArray = object->GetObjectType() == ObjectType::kArray;
        if (isArray)
            writer_->OpenArray(key);
        else
            writer_->OpenObject(key);
        ++depth_;
        // Walks directly instead of through VisitObject, which would refuse the object because it
        // has just been recorded.
        object->VisitMembers(env_->GetStringContext(), this, 0, nullptr);
        --depth_;
        if (isArray)
            writer_->CloseArray();
        else
            writer_->CloseObject();
        break;
    }
    default:
        // Display objects, functions, properties and placeholders are not data.
        break;
    }
}

// Members x = 1 and y = 2 give "x=1&y=2&". Every kind of value goes through ToString, nested
// objects too.
void LoadVarsEncodeVisitor::Visit(const RIr::ASString& name, const Value& value, uint8_t) {
    RIr::ASStringEntry* n = name.GetEntry();
    RIr::EscapeWithTable(n->ToCStr(), n->GetSize(), text_);
    text_.AppendChar('=');
    // The local keeps the string alive while its bytes are escaped.
    RIr::ASString text = value.ToString(env_, -1);
    RIr::EscapeWithTable(text.GetEntry()->ToCStr(), text.GetEntry()->GetSize(), text_);
    text_.AppendChar('&');
}

} // namespace AS2
} // namespace Rediduduv
