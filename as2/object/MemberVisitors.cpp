// The shared-object size count and the LoadVars variable text.
#include "as2/object/MemberVisitors.h"

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "rir/load/http/UriCodec.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

SharedObjectSizeVisitor::SharedObjectSizeVisitor(Environment* env) : env_(env) {}

SharedObjectSizeVisitor::~SharedObjectSizeVisitor() {
    seen_.Destroy();
}

void SharedObjectSizeVisitor::VisitObject(Object* data) {
    if (!data)
        return;
    uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(data));
    if (seen_.Get(key))
        return;
    // A set that cannot grow counts on regardless: the walk still ends at the depth the
    // recorded objects allow, and a failed record only means a repeat is counted again.
    if (!seen_.Set(env_->GetGlobalContext()->GetHeap(), key, 1))
        return;
    data->VisitMembers(env_->GetStringContext(), this, 0, nullptr);
}

void SharedObjectSizeVisitor::Visit(const RIr::ASString& name, const Value& value, uint8_t) {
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

void LoadVarsEncodeVisitor::Visit(const RIr::ASString& name, const Value& value, uint8_t) {
    RIr::ASStringEntry* n = name.GetEntry();
    RIr::EscapeWithTable(n->ToCStr(), n->GetSize(), text_);
    text_.AppendChar('=');
    RIr::ASString text = value.ToString(env_, -1);
    RIr::EscapeWithTable(text.GetEntry()->ToCStr(), text.GetEntry()->GetSize(), text_);
    text_.AppendChar('&');
}

} // namespace AS2
} // namespace Rediduduv
