// Memory that native code cannot get while script runs it (corpus program outofmemory): XML and
// XMLList construction, a filter's appends, copies, describeType, AMF reads, BitmapData, Date
// strings and class constructors, run by script through the interpreter with the standard
// library's allocations refused on the test's thread or the heaps capped. Each piece of work
// ends either as it does with memory to spare or with MemoryError #1000 that script catches;
// the work that needs the memory refused always ends with the error, and all of it succeeds
// again once memory is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "as3/classes/toplevel/object/ErrorClasses.h"
#include "kernel/heap/Memory.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "rir/string/ASStringPool.h"
#include "support/script/PlayedScriptMovieFixture.h"

// The test thread's large allocations through operator new can be refused, as a process whose
// address space is nearly spent refuses them: the replacement keeps every other allocation as
// it was.
namespace {
constexpr std::size_t kRefusedFrom = 4096;
thread_local bool refuseNew = false;

bool Refused(std::size_t size) {
    return refuseNew && size >= kRefusedFrom;
}

void* AllocateOrThrow(std::size_t size) {
    void* block = Refused(size) ? nullptr : std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    const std::size_t a = std::size_t(alignment);
    void* block = Refused(size) ? nullptr : std::aligned_alloc(a, (size + a - 1) / a * a);
    if (!block)
        throw std::bad_alloc();
    return block;
}
} // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Refused(size) ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Refused(size) ? nullptr : std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateAlignedOrThrow(size, alignment);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Refuses the thread's large operator new allocations while it lives.
struct RefusedNew {
    RefusedNew() { refuseNew = true; }
    ~RefusedNew() { refuseNew = false; }
};

// Heaps capped (hard) at what they hold now: no page or large block more, and no limit handler
// to raise the cap (the movie's heap grows its limit by its own policy). Small blocks in the
// pages they have still serve, so the error object can be made; the caller leaves room there
// first.
struct CappedHeaps {
    struct Saved {
        Heap* heap;
        size_t limit;
        LimitHandler* handler;
    };
    explicit CappedHeaps(const std::vector<Heap*>& heaps) {
        for (Heap* heap : heaps) {
            saved.push_back({heap, heap->GetDesc().limit, heap->GetLimitHandler()});
            heap->SetLimitHandler(nullptr);
            heap->SetLimit(heap->Footprint());
            heap->SetHardLimit(true);
        }
    }
    ~CappedHeaps() {
        for (const Saved& s : saved) {
            s.heap->SetHardLimit(false);
            s.heap->SetLimit(~size_t(0));
            s.heap->SetLimit(s.limit);
            s.heap->SetLimitHandler(s.handler);
        }
    }
    std::vector<Saved> saved;
};

const char* const kWork[] = {"xml",
                             "xmllist",
                             "filter",
                             "copy",
                             "describeType",
                             "amf",
                             "bitmapdata",
                             "date",
                             "new flash.display.Sprite",
                             "new flash.text.TextField"};

class OutOfMemoryMovieTest : public PlayedScriptMovieFixture {
protected:
    const char* MoviePath() const override { return RD_MOVIE_CORPUS_DIR "/outofmemory.swf"; }

    void SetUp() override {
        PlayedScriptMovieFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // Bitmap data draws into memory textures, as the players without a device do.
        Render::DrawableImageContext* drawables = movie_->GetDrawableImageContext();
        ASSERT_NE(drawables, nullptr);
        Render::RenderInterfaces interfaces;
        interfaces.textureManager = &textures_;
        drawables->SetInterfaceOverrides(interfaces);
        main_ = ClassObject("Main");
        // What each piece of work answers with memory to spare (the program's own run checks it).
        for (const char* name : kWork)
            spare_[name] = Checked(name, Step(name));
        // The error's text is kept, so making the error needs no new string.
        message_ = S("Error #1000: The system is out of memory.");
    }
    void TearDown() override {
        message_.SetUndefined();
        main_.SetUndefined();
        PlayedScriptMovieFixture::TearDown();
    }

    AS3Value S(const char* text) { return AS3Value(vm_->GetStringManager().CreateCopyFromCString(text)); }

    // Main.step(name): what the work made, or the error script caught.
    AS3Value Step(const char* name) { return Step(S(name)); }
    AS3Value Step(const AS3Value& name) {
        AS3Value out;
        CallStatic("step", name, out);
        return out;
    }
    std::string Checked(const char* name, const AS3Value& made) {
        AS3Value args[2] = {S(name), made}, out;
        CallStatic("check", args[0], out, &args[1]);
        if (!out.IsString())
            return "?";
        RIr::ASString text = vm_->GetStringManager().GetEmptyString();
        out.AsString(text);
        return std::string(text.ToCStr(), text.GetSize());
    }
    // Whether value is a MemoryError with errorID 1000 (read without making anything).
    bool IsMemoryError(const AS3Value& value) {
        ClassTraits* memoryError = vm_->GetErrorClassTraits(ErrorClass::kMemoryError);
        if (!value.IsObject() || !value.AsObject() || !memoryError)
            return false;
        auto* object = static_cast<AS3Object*>(value.AsObject());
        return object->GetTraits() == memoryError->GetInstanceTraits() && GetErrorId(object) == 1000;
    }
    // The heaps script's work takes memory from: the global one, the movie's, the string pool's.
    std::vector<Heap*> ScriptHeaps() {
        std::vector<Heap*> heaps = {GetGlobalHeap()};
        for (Heap* heap : {movie_->GetHeap(), vm_->GetStringManager().GetPool()->GetHeap()})
            if (heap && std::find(heaps.begin(), heaps.end(), heap) == heaps.end())
                heaps.push_back(heap);
        return heaps;
    }
    // Leaves room for small blocks in the heaps' pages and for entries in the string pool.
    void LeaveRoomForTheError() {
        for (Heap* heap : ScriptHeaps()) {
            std::vector<void*> blocks;
            for (size_t size : {32, 64, 96, 128, 192, 256, 512})
                for (int i = 0; i < 32; ++i)
                    blocks.push_back(heap->Alloc(size, 0));
            for (void* block : blocks)
                heap->Free(block);
        }
        RIr::ASStringPool* pool = vm_->GetStringManager().GetPool();
        std::vector<RIr::ASString> made;
        for (int i = 0; pool->GetFreeEntryCount() < 64; ++i)
            made.push_back(
                RIr::ASString(pool->CreateLoose(std::to_string(i).c_str(), std::to_string(i).size())));
    }

    // Each piece of work made short of memory by shortStep: what needs the memory ends with
    // MemoryError #1000, nothing leaves the program's step, the rest answers as with memory to
    // spare, and everything works again afterwards.
    template <class ShortStep>
    void ExpectEachWorkShort(const std::vector<std::string>& needs, ShortStep shortStep) {
        for (const char* name : kWork) {
            SCOPED_TRACE(name);
            const AS3Value made = shortStep(name);
            EXPECT_EQ(uncaught_, 0);
            const bool failed = IsMemoryError(made);
            if (std::find(needs.begin(), needs.end(), name) != needs.end()) {
                EXPECT_TRUE(failed);
            }
            if (!failed) {
                EXPECT_EQ(Checked(name, made), spare_[name]);
            }
            EXPECT_EQ(Checked(name, Step(name)), spare_[name]);
        }
    }

    Render::MemoryTextureManager textures_; // outlives the movie, which the base's TearDown ends
    AS3Value main_;
    int32_t uncaught_ = 0; // an error that left the program's step: its number, -1 when it has none
    std::map<std::string, std::string> spare_;
    AS3Value message_;

private:
    void CallStatic(const char* name, const AS3Value& first, AS3Value& out,
                    const AS3Value* second = nullptr) {
        PropRef ref;
        vm_->FindPropertyBinding(main_, Multiname::FromValue(vm_->GetPublicNamespace(), S(name)),
                                 AS3Object::kModeCall, ref);
        AS3Value fn, args[2] = {first, second ? *second : AS3Value()};
        uncaught_ = 0;
        ASSERT_TRUE(ref.IsFound() && ref.GetValue(*vm_, fn, true)) << name;
        vm_->CallFunction(fn, main_, out, second ? 2 : 1, args);
        // Nothing reaches the caller (script catches what it raises); checked by the test
        // outside the scope that refuses allocations.
        if (vm_->IsExceptionPending()) {
            uncaught_ = vm_->GetPendingErrorNumber() ? vm_->GetPendingErrorNumber() : -1;
            vm_->ClearException();
        }
    }
};

TEST_F(OutOfMemoryMovieTest, WorkWithMemoryToSpareAnswersAsThePlayedProgramDid) {
    const std::map<std::string, std::string> want = {
        {"xml", "2001 65536"},
        {"xmllist", "2000"},
        {"filter", "1000"},
        {"copy", "2001 65536"},
        {"describeType", "flash.display::Sprite"},
        {"amf", "2000 s1999"},
        {"bitmapdata", "2048x2048 80402010"},
        {"date", "true"},
        {"new flash.display.Sprite", "true"},
        {"new flash.text.TextField", "true"},
    };
    EXPECT_EQ(spare_, want);
}

// Large standard-library allocations refused (the process's allocator near its end): the XML
// work, which keeps its texts in the standard library's strings, ends with MemoryError #1000;
// nothing ends another way; everything works again afterwards.
TEST_F(OutOfMemoryMovieTest, RefusedLibraryAllocationsEndAsMemoryError) {
    ExpectEachWorkShort({"xml", "xmllist", "filter", "copy"}, [this](const char* name) {
        RefusedNew refused;
        return Step(name);
    });
}

// Capped heaps (no page or large block more): the work that needs a page or a large block ends
// with MemoryError #1000, the rest as with memory to spare; everything works again afterwards.
TEST_F(OutOfMemoryMovieTest, CappedHeapsEndWorkAsMemoryError) {
    const std::vector<std::string> needs = {"xml",
                                            "xmllist",
                                            "copy",
                                            "describeType",
                                            "amf",
                                            "bitmapdata",
                                            "new flash.display.Sprite",
                                            "new flash.text.TextField"};
    ExpectEachWorkShort(needs, [this](const char* name) {
        LeaveRoomForTheError();
        CappedHeaps capped(ScriptHeaps());
        return Step(name);
    });
}

// A Date's text with no room for one more string in the pool: MemoryError #1000, not an empty
// text; the same text once the room is back.
TEST_F(OutOfMemoryMovieTest, ADateTextThePoolCannotHoldEndsAsMemoryError) {
    LeaveRoomForTheError();
    RIr::ASStringPool* pool = vm_->GetStringManager().GetPool();
    const AS3Value date = S("date");
    AS3Value made;
    {
        std::vector<RIr::ASString> held;
        CappedHeaps capped(ScriptHeaps());
        for (int i = 0; pool->GetFreeEntryCount() > 0; ++i)
            held.push_back(RIr::ASString(pool->CreateLoose("held", 4)));
        made = Step(date);
    }
    EXPECT_EQ(uncaught_, 0);
    EXPECT_TRUE(IsMemoryError(made));
    EXPECT_EQ(Checked("date", Step("date")), "true");
}

} // namespace
