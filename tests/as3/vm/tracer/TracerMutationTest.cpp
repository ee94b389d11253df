// Valid method bodies with bytes of their code changed at random (a fixed seed): every
// translation either refuses the body or writes word code whose instructions, branch targets and
// handler records all lie inside it; code without backward branches is run as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/abc/AbcRecords.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/tracer/MethodCodeStore.h"
#include "as3/vm/tracer/Tracer.h"
#include "support/writer/AbcBuilder.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Builds the file the rounds mutate. Its three valid bodies are a typed loop with a backward
// branch, a switch with a throw inside a handler's range, and one mixing scope, with and property
// operations, so changed bytes can hit many kinds of operand.
std::vector<uint8_t> SampleFile() {
    AbcBuilder b;
    uint32_t intType = b.QName("", "int");
    {
        AbcMethod m = b.Method().Params({intType}).Returns(intType);
        AbcCode& c = m.Code();
        AbcLabel head = c.NewLabel(), test = c.NewLabel();
        c.PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(test);
        c.Label(head).Op(0x09).GetLocal(2).GetLocal(3).Add().ConvertI().SetLocal(2).IncLocalI(3);
        c.Label(test).GetLocal(3).GetLocal(1).IfLt(head);
        c.GetLocal(2).ReturnValue();
    }
    {
        AbcMethod m = b.Method().Params({0});
        AbcCode& c = m.Code();
        AbcLabel d = c.NewLabel(), c0 = c.NewLabel(), c1 = c.NewLabel(), from = c.NewLabel(),
                 to = c.NewLabel(), handler = c.NewLabel();
        c.Label(from).GetLocal(1).LookupSwitch(d, {c0, c1});
        c.Label(c0).PushString("zero").ReturnValue();
        c.Label(c1).GetLocal(1).Throw();
        c.Label(d).PushDouble(2.5).PushByte(3).Multiply().ReturnValue().Label(to);
        c.Label(handler).PushTrue().ReturnValue();
        m.Exception(from, to, handler);
    }
    {
        AbcMethod m = b.Method().Params({0, 0});
        AbcCode& c = m.Code();
        AbcLabel l = c.NewLabel();
        // Both ways into l carry one stack value and one scope entry, as a join requires. The
        // value left by Dup becomes the receiver of f, and x read from the first parameter is its
        // argument.
        c.GetLocal0().PushScope().GetLocal(1).GetLocal(2).Swap().Pop().Dup().IfFalse(l);
        c.GetScopeObject(0).Pop().GetLocal(1).PushWith().PopScope().PushNull().SetLocal(2);
        c.Label(l).Kill(2).GetLocal(1).GetProperty(b.QName("", "x")).CallPropVoid(b.QName("", "f"), 1);
        c.PopScope().GetLocal(1).Not().ReturnValue();
    }
    return b.Finish();
}

// Word code a translation produced: instructions and targets inside it, on instruction starts.
void CheckWordCode(const Tracer& t, bool& hasBackBranch) {
    const Array<CodeWord>& code = t.GetCode();
    size_t n = code.GetSize();
    std::vector<uint8_t> start(n + 1, 0);
    // Signed and wider than a word index, so a branch before the code stays negative instead of
    // wrapping to a large index.
    std::vector<int64_t> targets;
    hasBackBranch = false;
    size_t i = 0;
    while (i < n) {
        start[i] = 1;
        uint8_t op = WordOpcode(code[i]);
        ASSERT_TRUE(OpcodeExists(op)) << "word " << i;
        // A switch's length depends on its own count word, so that word and the table must lie
        // inside the code before InstructionLength is asked. The count is one less than the number
        // of cases: 1 means two cases and five words in all.
        if (op == kOp_lookupswitch) {
            ASSERT_LT(i + 2, n);
            ASSERT_LE(i + 3 + uint32_t(code[i + 2]) + 1, n);
        }
        size_t len = InstructionLength(&code[i]);
        ASSERT_LE(i + len, n) << "word " << i;
        size_t known = targets.size();
        // The offset is the low half of the word, sign kept, and counts from the end of the
        // two-word instruction: at word 10, offset -4 leads to word 8.
        if ((op >= kOp_ifnlt && op <= kOp_ifstrictne) || op == kOp_iftrueboolean || op == kOp_iffalseboolean)
            targets.push_back(int64_t(i) + 2 + int32_t(uint32_t(code[i + 1])));
        if (op == kOp_ifltintlocals)
            targets.push_back(int64_t(i) + 4 + int32_t(uint32_t(code[i + 3])));
        if (op == kOp_lookupswitch) {
            // Switch offsets count from the switch's own first word, unlike those of the branches
            // above.
            targets.push_back(int64_t(i) + int32_t(uint32_t(code[i + 1])));
            for (uint32_t k = 0; k <= uint32_t(code[i + 2]); ++k)
                targets.push_back(int64_t(i) + int32_t(uint32_t(code[i + 3 + k])));
        }
        // Only the targets this instruction added are compared; a branch to itself counts as
        // backward too.
        for (size_t k = known; k < targets.size(); ++k) {
            if (targets[k] <= int64_t(i))
                hasBackBranch = true;
        }
        i += len;
    }
    // Checked after the walk, because the start of a forward target is not marked until the walk
    // has passed it.
    for (int64_t target : targets) {
        ASSERT_GE(target, 0);
        ASSERT_LT(target, int64_t(n));
        ASSERT_TRUE(start[size_t(target)]) << "branch into an instruction";
    }
    // The range's end is exclusive and may equal the code size, while the target must be a real
    // instruction.
    for (const TracedHandler& h : t.GetHandlers()) {
        ASSERT_LT(h.from, h.to);
        ASSERT_LE(h.to, n);
        ASSERT_LT(h.target, n);
        ASSERT_TRUE(start[h.target]);
    }
}

class TracerMutationTest : public VMFixture {};

} // namespace

TEST_F(TracerMutationTest, ChangedCodeIsRefusedOrSound) {
    const std::vector<uint8_t> original = SampleFile();
    ReadResult base = ReadAbc(original);
    ASSERT_TRUE(base.ok);
    struct Region {
        uint32_t position, length;
    };
    std::vector<Region> regions;
    // Positions are taken from the unchanged file and stay right in every copy, since bytes are
    // replaced in place and never added or removed.
    for (uint32_t i = 0; i < base.file->GetMethodBodyCount(); ++i) {
        AbcCursor c = base.file->CursorAt(base.file->methodBodies[i]);
        AbcMethodBodyInfo info;
        ASSERT_TRUE(DecodeMethodBodyInfo(c, info));
        regions.push_back({info.codePosition, info.codeLength});
    }

    VMInterpreterHost host(*vm);
    // The xorshift state must not be zero, or every later number would be zero as well.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int translated = 0, refused = 0, ran = 0, unread = 0;
    for (int round = 0; round < 3000; ++round) {
        // A fresh copy each round keeps changes from piling up beyond three.
        std::vector<uint8_t> bytes = original;
        uint32_t body = uint32_t(next() % regions.size());
        const Region& r = regions[body];
        int changes = 1 + int(next() % 3);
        for (int k = 0; k < changes; ++k) {
            // Half the changes are small (an operand or offset nudged), half any byte at all.
            uint8_t& byte = bytes[r.position + next() % r.length];
            uint64_t v = next();
            // An odd v replaces the whole byte; an even one flips one of the three lowest bits, so
            // 0x02 can become 0x03, 0x00 or 0x06.
            byte = (v & 1) ? uint8_t(v >> 8) : uint8_t(byte ^ (1u << ((v >> 8) % 3)));
        }
        ReadResult read = ReadAbc(bytes);
        if (!read.ok) {
            ++unread;
            continue;
        }
        GCPtr<VMAbcFile> file;
        file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
        Tracer tracer(*read.file, file.Get(), body);
        if (!tracer.Run()) {
            ++refused;
            EXPECT_EQ(tracer.GetCode().GetSize(), 0u);
            // Holds both ways: a VerifyError never carries id 1000, and any other class must carry
            // it.
            EXPECT_EQ(tracer.GetErrorClass() == ErrorClass::kVerifyError, tracer.GetErrorId() != 1000);
            continue;
        }
        ++translated;
        bool back = false;
        CheckWordCode(tracer, back);
        // A failed ASSERT leaves only CheckWordCode, so the test has to stop here itself before
        // running bad code.
        if (HasFatalFailure())
            return;
        if (back)
            continue; // a loop may never end
        // Straight code runs to its end: stack and scope depths must hold in the reserved windows.
        MethodCodeStore store(*file);
        // The store translates the body again on its first call; the tracer's own code was only
        // checked.
        Interpreter interp(*vm, host);
        AS3Value result, args[2] = {AS3Value(int32_t(1)), AS3Value(Str("s"))};
        if (interp.AddFrame(AS3Value(), store.GetTable(), body, &result, nullptr, nullptr, nullptr,
                            AS3Value(), 2, args, false)) {
            interp.ExecuteCode(1);
            ++ran;
        }
        // The run may raise, which is no failure, but the VM is shared by all rounds and must not
        // carry the exception into the next.
        interp.ClearPendingException();
        vm->ClearException();
    }
    EXPECT_EQ(unread, 0) << "the reader does not look into method code";
    // These minimums keep the test from passing when nearly every body is refused, accepted or
    // never run.
    EXPECT_GT(translated, 200);
    EXPECT_GT(refused, 200);
    EXPECT_GT(ran, 100);
}
