// The script-2 test rig.
#include "as2/support/AS2Rig.h"

#include "support/fakes/FakeMovieDef.h"
#include "support/fakes/FakeMovieRoot.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {

namespace {
RIr::ASStringPool* MakePool(Heap* heap) {
    // The pool object itself comes from the global heap; the heap passed in only goes to its
    // constructor.
    return new (GetGlobalHeap()) RIr::ASStringPool(heap);
}
} // namespace

Rig::Rig(uint8_t version)
    : pool(AdoptRef(MakePool(&heap))), global(pool.Get(), &heap, &collector),
      log(AdoptRef(new Rediduduv::Test::RecordingLog())), env(&global, version) {
    st.global = &global;
    st.version = version;
    env.SetActionLog(log.Get());
}

Rig::~Rig() {
    // This body runs before any member is destroyed, so the pool, heap and environment still exist
    // during the collection.
    heap.Allow();
    Collect();
}

// The version is held both in st, which Call uses for lookups, and in the environment's string
// context; changing one alone would make them disagree.
void Rig::SetVersion(uint8_t version) {
    st.version = version;
    const_cast<StringContext&>(env.GetStringContext()).version = version;
}

Value Rig::CallValue(const Value& function, ObjectInterface* thisObject, std::vector<Value> args) {
    ValueStack& stack = env.GetStack();
    uint32_t pushed = 0;
    // Pushes from last to first, leaving the first argument on top, where Invoke is told to start.
    // If the third push fails, pushed is 2 and just those two are dropped.
    for (size_t i = args.size(); i-- > 0; ++pushed) {
        if (!stack.Push(args[i])) {
            stack.Drop(pushed);
            return Value();
        }
    }
    Value result;
    int32_t argCount = int32_t(args.size());
    function.Invoke(&result, thisObject, &env, argCount, argCount ? stack.GetTopIndex() : 0);
    stack.Drop(pushed);
    return result;
}

Value Rig::Call(const Value& target, const char* name, std::vector<Value> args) {
    Object* object = target.GetKind() == Value::kObject     ? target.GetObject()
                     : target.GetKind() == Value::kFunction ? target.GetFunction().function
                                                            : nullptr;
    if (!object)
        return Value();
    Value method;
    // An undefined result is ambiguous: no object, no such member, a failed push or the method's
    // own return value.
    if (!object->GetMemberRaw(st, Name(name), &method))
        return Value();
    return CallValue(method, object, std::move(args));
}

RIr::DisplayObjectBase* Rig::AttachMovie() {
    Ptr<Rediduduv::Test::FakeMovieDef> def = MakePtr<Rediduduv::Test::FakeMovieDef>(24.0f, 320, 200);
    movie = Rediduduv::Test::MakeFakeRootMovie(def);
    movieLog = AdoptRef(new Rediduduv::Test::RecordingLog());
    movie->SetLog(movieLog.Get());
    RIr::DisplayObjectBase* root = movie->GetRootMovie();
    env.SetTarget(root);
    return root;
}

void Rig::Collect() {
    // Repeats until a pass returns zero or false.
    while (collector.Collect()) {
    }
}

} // namespace Test
} // namespace AS2
} // namespace Rediduduv
