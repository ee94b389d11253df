// The ABC reader on broken files: indices beyond their tables, inconsistent records, every cut
// point of a full file and a bounded run of random mutations. Refused files are logged once;
// accepted ones must decode without a single out-of-range position or index.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "as3/vm/abc/AbcTestFiles.h"
#include "support/RecordingLog.h"

namespace Rediduduv {
namespace Test {
namespace {

// Feeds the ABC reader damaged input and checks that it either refuses it with a proper error or
// yields a consistent file. A table of builder functions, each planting one fault, is run against
// the exact error and log message expected, and a sound file using the same kinds of record shows
// that the faults alone cause the refusals. Two further tests start from the sample file's bytes:
// one cuts it at every length short of its end, the other applies random edits from a fixed seed.
constexpr uint32_t kBad = 99;
// Read as a signed 32-bit number this is -1, so a signed check against the upper bound alone would
// let it through. kBad covers the ordinary case of an index past a small table.
constexpr uint32_t kNegative = 0xFFFFFFFF;

// One row of the fault table: build plants the fault in an empty builder, error is the exact code
// the reader must report, and name labels failures.
struct FaultCase {
    const char* name;
    AbcReadError error;
    std::function<void(AbcBuilder&)> build;
};

// Each case is a small valid file with one fault.
std::vector<FaultCase> FaultCases() {
    // Supplies a script with a valid initialiser, so that a bad trait added to it is the only
    // fault. The cases using it capture by copy, because this local is gone by the time they run.
    auto withScript = [](AbcBuilder& b) { return b.Script(b.Method().WithBody()); };
    return {
        {"namespace kind", AbcReadError::NamespaceKind, [](AbcBuilder& b) { b.RawNamespace(0x07, 0); }},
        {"namespace name", AbcReadError::StringIndex, [](AbcBuilder& b) { b.RawNamespace(0x16, kBad); }},
        {"namespace set naming 0", AbcReadError::EmptyNamespaceSet,
         [](AbcBuilder& b) {
             // The first member is valid, so the refusal can come only from the 0 after it.
             b.RawNamespaceSet({b.PackageNamespace(""), 0});
         }},
        {"namespace set member", AbcReadError::NamespaceIndex,
         [](AbcBuilder& b) { b.RawNamespaceSet({kBad}); }},
        {"multiname kind", AbcReadError::MultinameKind, [](AbcBuilder& b) { b.RawMultiname({0x20}); }},
        {"qname namespace", AbcReadError::NamespaceIndex,
         [](AbcBuilder& b) {
             b.RawMultiname({0x07, kBad, 0});
         }},
        {"qname name", AbcReadError::StringIndex,
         [](AbcBuilder& b) {
             // Namespace index 0 is accepted here; otherwise the reader would report the namespace
             // and not the name.
             b.RawMultiname({0x07, 0, kBad});
         }},
        {"rtqname name", AbcReadError::StringIndex,
         [](AbcBuilder& b) {
             b.RawMultiname({0x0F, kBad});
         }},
        {"multiname set 0", AbcReadError::EmptyNamespaceSet,
         [](AbcBuilder& b) {
             // Set index 0 has an error of its own, apart from the one for an index beyond the set
             // table.
             b.RawMultiname({0x09, 0, 0});
         }},
        {"multiname set", AbcReadError::NamespaceSetIndex,
         [](AbcBuilder& b) {
             b.RawMultiname({0x1B, kBad});
         }},
        {"type name with two parameters", AbcReadError::TypeParameterCount,
         [](AbcBuilder& b) {
             b.TypeName(b.QName("", "Vector"), {b.QName("", "int"), b.QName("", "int")});
         }},
        {"type name base beyond the table", AbcReadError::TypeNameBase,
         [](AbcBuilder& b) { b.TypeName(kBad, {b.QName("", "int")}); }},
        {"type name naming itself as base", AbcReadError::TypeNameBase,
         [](AbcBuilder& b) {
             // This is the builder's first multiname and so gets index 1, which is also the base
             // it names.
             b.RawMultiname({0x1D, 0x01, 0x01, 0x00});
         }},
        {"type name parameter beyond the table", AbcReadError::MultinameIndex,
         [](AbcBuilder& b) { b.TypeName(b.QName("", "Vector"), {kBad}); }},
        {"type name parameter cycle", AbcReadError::TypeNameBase,
         [](AbcBuilder& b) {
             b.QName("", "Vector");                    // 1
             // Parameter 3 lies ahead of this entry but inside the finished table, so a bounds
             // check alone would pass it. Entries 2 and 3 name each other, and following their
             // parameters would never end.
             b.RawMultiname({0x1D, 0x01, 0x01, 0x03}); // 2: Vector.<3>
             b.RawMultiname({0x1D, 0x01, 0x01, 0x02}); // 3: Vector.<2>
         }},
        {"method return type", AbcReadError::MultinameIndex, [](AbcBuilder& b) { b.Method().Returns(kBad); }},
        {"method parameter type", AbcReadError::MultinameIndex,
         [](AbcBuilder& b) {
             // The first parameter type is acceptable, so the reader must check the whole list to
             // find the second.
             b.Method().Params({0, kBad});
         }},
        {"method name", AbcReadError::StringIndex, [](AbcBuilder& b) { b.Method().NameIndex(kBad); }},
        {"option kind", AbcReadError::ValueKind,
         [](AbcBuilder& b) {
             b.Method().Params({0}).Optional(AbcValue{0x02, 1});
         }},
        {"option index", AbcReadError::ValueIndex,
         [](AbcBuilder& b) {
             b.Method().Params({0}).Optional(AbcValue{0x03, kBad});
         }},
        {"more options than parameters", AbcReadError::OptionCount,
         [](AbcBuilder& b) { b.Method().Params({0}).Optional(b.NullValue()).Optional(b.NullValue()); }},
        {"parameter name", AbcReadError::StringIndex,
         [](AbcBuilder& b) { b.Method().Params({0}).ParamNameIndices({kBad}); }},
        {"metadata name", AbcReadError::StringIndex, [](AbcBuilder& b) { b.RawMetadata(kBad); }},
        {"metadata value", AbcReadError::StringIndex,
         [](AbcBuilder& b) {
             // The first pair is sound and the fault is in the second, so checking only the first
             // pair would miss it.
             b.RawMetadata(b.String("m"), {{0, b.String("v")}, {0, kBad}});
         }},
        {"instance name", AbcReadError::MultinameIndex,
         [](AbcBuilder& b) { b.Class(kBad, 0, b.Method().WithBody(), b.Method().WithBody()); }},
        {"super name", AbcReadError::MultinameIndex,
         [](AbcBuilder& b) { b.Class(0, kNegative, b.Method().WithBody(), b.Method().WithBody()); }},
        {"protected namespace", AbcReadError::NamespaceIndex,
         [](AbcBuilder& b) { b.Class(0, 0, b.Method(), b.Method()).ProtectedNamespace(kBad); }},
        {"interface name", AbcReadError::MultinameIndex,
         [](AbcBuilder& b) { b.Class(0, 0, b.Method(), b.Method()).Interfaces({kBad}); }},
        {"instance initialiser", AbcReadError::MethodIndex, [](AbcBuilder& b) { b.Class(0, 0, kBad, 0); }},
        {"class initialiser", AbcReadError::MethodIndex,
         [](AbcBuilder& b) { b.Class(0, 0, b.Method(), kNegative); }},
        {"script initialiser", AbcReadError::MethodIndex, [](AbcBuilder& b) { b.Script(kBad); }},
        {"trait name", AbcReadError::MultinameIndex,
         [=](AbcBuilder& b) { withScript(b).Traits().Slot(kBad); }},
        {"negative trait name", AbcReadError::MultinameIndex,
         [=](AbcBuilder& b) { withScript(b).Traits().Slot(kNegative); }},
        {"slot type", AbcReadError::MultinameIndex,
         [=](AbcBuilder& b) { withScript(b).Traits().Slot(b.QName("", "s"), kBad); }},
        {"slot value index", AbcReadError::ValueIndex,
         [=](AbcBuilder& b) {
             withScript(b).Traits().Slot(b.QName("", "s"), 0, 1, AbcValue{0x01, kBad});
         }},
        {"double value beyond the stored doubles", AbcReadError::ValueIndex,
         [=](AbcBuilder& b) {
             // The builder has been given no doubles, so even index 1 is beyond the stored values.
             withScript(b).Traits().Slot(b.QName("", "s"), 0, 1, AbcValue{0x06, 1});
         }},
        {"slot value kind", AbcReadError::ValueKind,
         [=](AbcBuilder& b) {
             withScript(b).Traits().Const(b.QName("", "s"), 0, 1, AbcValue{0x02, 1});
         }},
        {"method trait", AbcReadError::MethodIndex,
         [=](AbcBuilder& b) { withScript(b).Traits().Method(b.QName("", "f"), kBad); }},
        {"getter trait", AbcReadError::MethodIndex,
         [=](AbcBuilder& b) { withScript(b).Traits().Getter(b.QName("", "f"), kNegative); }},
        {"class trait", AbcReadError::ClassIndex,
         [=](AbcBuilder& b) { withScript(b).Traits().Class(b.QName("", "C"), 0); }},
        {"function trait", AbcReadError::MethodIndex,
         [=](AbcBuilder& b) { withScript(b).Traits().Function(b.QName("", "f"), kBad); }},
        {"trait kind", AbcReadError::TraitKind,
         [=](AbcBuilder& b) { withScript(b).Traits().Raw(0x07, b.QName("", "f"), 0, 0); }},
        {"trait metadata", AbcReadError::MetadataIndex,
         [=](AbcBuilder& b) { withScript(b).Traits().Slot(b.QName("", "s")).WithMetadata({0}); }},
        {"body method", AbcReadError::MethodIndex,
         [](AbcBuilder& b) { b.Method().WithBody().BodyFor(kBad); }},
        {"exception target beyond the code", AbcReadError::ExceptionRange,
         [](AbcBuilder& b) { b.Method().WithBody().RawException(0, 1, 1); }},
        {"exception range reversed", AbcReadError::ExceptionRange,
         [](AbcBuilder& b) {
             AbcMethod m = b.Method();
             // Three one-byte instructions, so positions 0 to 2 are all inside the code.
             m.Code().PushNull().Pop().ReturnVoid();
             // Start 2 and end 1 are each within the code; only their order is wrong. In the
             // neighbouring cases, the one-instruction body takes 1 as the end of a range but not
             // as a handler target.
             m.RawException(2, 1, 0);
         }},
        {"exception end beyond the code", AbcReadError::ExceptionRange,
         [](AbcBuilder& b) { b.Method().WithBody().RawException(0, 2, 0); }},
        {"exception type", AbcReadError::MultinameIndex,
         [](AbcBuilder& b) { b.Method().WithBody().RawException(0, 1, 0, kBad); }},
        {"exception variable", AbcReadError::MultinameIndex,
         [](AbcBuilder& b) { b.Method().WithBody().RawException(0, 1, 0, 0, kBad); }},
        {"activation trait", AbcReadError::MultinameIndex,
         [](AbcBuilder& b) { b.Method().WithBody().Activation().Slot(kBad); }},
    };
}

TEST(AbcReaderFaults, RefusesIndicesBeyondTheirTablesAndInconsistentRecords) {
    for (const FaultCase& c : FaultCases()) {
        // A fresh builder for each case restarts its tables, which the cases with hand-written
        // indices rely on.
        AbcBuilder b;
        c.build(b);
        RecordingLog log;
        ReadResult r = ReadAbc(b.Finish(), &log);
        EXPECT_FALSE(r.ok) << c.name;
        // Comparing the exact code shows that the planted fault was found, not some other defect
        // in the small file.
        EXPECT_EQ(r.error, c.error) << c.name << ": " << AbcReadErrorText(r.error);
        // Fatal because the next line reads message 0. The log is also new for each case, so a
        // count of 1 means this refusal was reported exactly once.
        ASSERT_EQ(log.GetMessageCount(), 1u) << c.name;
        RecordingLog::Message m = log.GetMessages()[0];
        EXPECT_EQ(m.type, kLogTypeScriptError) << c.name;
        EXPECT_NE(m.text.find("VerifyError"), std::string::npos) << m.text;
        EXPECT_NE(m.text.find(AbcReadErrorText(c.error)), std::string::npos) << m.text;
    }
}

TEST(AbcReaderFaults, TheSameFilesWithoutTheFaultAreRead) {
    // The fault cases build on these; they must pass as they stand.
    AbcBuilder b;
    // One option for one parameter is the largest count allowed; the fault table has two options
    // for one parameter.
    AbcMethod m = b.Method().Params({0}).Optional(b.NullValue()).ParamNames({"a"});
    m.Code().PushNull().Pop().ReturnVoid();
    // The range ends at 1 and the handler is at 0, all inside the three-byte code, and both the
    // type and the variable name are real entries.
    m.RawException(0, 1, 0, b.QName("", "Error"), b.QName("", "e"));
    AbcClass c = b.Class(b.QName("", "C"), 0, b.Method().WithBody(), b.Method().WithBody());
    c.ProtectedNamespace(b.Namespace(kAbcNsProtected, "C")).Interfaces({b.QName("", "I")});
    b.Script(b.Method().WithBody())
        .Traits()
        .Class(b.QName("", "C"), c)
        .Slot(b.QName("", "s"))
        .WithMetadata({b.Metadata("m", {{"k", "v"}})});
    // A type name used as the parameter of another, Vector.<Vector.<int>>. The inner one is added
    // first, so the outer refers back to a finished entry and there is no cycle.
    b.TypeName(b.QName("", "Vector"), {b.TypeName(b.QName("", "Vector"), {b.QName("", "int")})});
    ReadResult r = ReadAbc(b.Finish());
    ASSERT_TRUE(r.ok) << AbcReadErrorText(r.error);
    // A fatal failure inside a helper function returns only from that helper; the wrapper makes it
    // end this test as well.
    ASSERT_NO_FATAL_FAILURE(ExpectConsistent(*r.file));
}

// Shortens the sample one length at a time, starting from empty input, and demands the same
// Truncated error for each. Any other code would mean the reader had taken a missing byte for a
// bad value.
TEST(AbcReaderFaults, EveryCutBeforeTheLastBodyIsRefusedAsTruncated) {
    AbcBuilder b;
    SampleAbc sample = MakeSampleAbc(b);
    const size_t end = sample.bytes.size() - 2; // the sample ends with two trailing bytes
    // The baseline for the loop: exactly end bytes are enough, so each shorter length lacks
    // something the reader needs.
    ASSERT_TRUE(ReadAbc(sample.bytes.data(), end).ok);
    for (size_t cut = 0; cut < end; ++cut) {
        RecordingLog log;
        // Only the length passed changes. The remaining bytes still follow in memory, so the
        // reader must go by the length to notice the cut.
        ReadResult r = ReadAbc(sample.bytes.data(), cut, &log);
        ASSERT_FALSE(r.ok) << "cut at " << cut;
        EXPECT_EQ(r.error, AbcReadError::Truncated) << "cut at " << cut << ": " << AbcReadErrorText(r.error);
        // The position may equal the cut, where the data runs out, but may not lie past it.
        EXPECT_LE(r.errorPosition, cut);
        EXPECT_EQ(log.GetMessageCount(), 1u) << "cut at " << cut;
    }
}

// Applies one to three random edits to the sample in each of 4000 rounds. Both outcomes are
// allowed, but an accepted file must pass the consistency check, and a refused one must carry an
// error and a position within its bytes.
TEST(AbcReaderFaults, MutatedFilesAreRefusedOrReadWhole) {
    AbcBuilder b;
    const std::vector<uint8_t> original = MakeSampleAbc(b).bytes;
    // The standard fixes the sequence of mt19937 for a given seed, so a failing round number leads
    // back to the same bytes on the next run.
    std::mt19937 random(40);
    // Draws from 0 to n - 1. n must not be 0, as the remainder would then be undefined.
    auto pick = [&](size_t n) { return size_t(random() % n); };
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> bytes = original;
        int edits = 1 + int(pick(3));
        for (int e = 0; e < edits; ++e) {
            // Drawn again for each edit, because earlier ones may have changed the size. It is
            // always the index of an existing byte, which erase requires.
            size_t at = pick(bytes.size());
            switch (pick(6)) {
            case 0:
                // Flips a single bit: a draw of 3 gives the mask 0x08, which turns 0x10 into 0x18.
                bytes[at] ^= uint8_t(1u << pick(8));
                break;
            case 1:
                bytes[at] = uint8_t(random());
                break;
            case 2: {
                static const uint8_t kExtremes[] = {0x00, 0x7F, 0x80, 0xFF};
                bytes[at] = kExtremes[pick(4)];
                break;
            }
            case 3:
                bytes.erase(bytes.begin() + at);
                break;
            case 4:
                // Inserts before an existing byte, so everything from there on moves by one and
                // later fields are read out of step.
                bytes.insert(bytes.begin() + at, uint8_t(random()));
                break;
            default:
                // Cuts the file to at bytes, which can leave it empty when at is 0.
                bytes.resize(at);
                break;
            }
            // Ends the edits for this round, though what is left is still read. It also keeps an
            // emptied file from reaching pick(0) on the next edit.
            if (bytes.size() < 4)
                break;
        }
        ReadResult r = ReadAbc(bytes);
        if (r.ok) {
            ++accepted;
            ASSERT_NO_FATAL_FAILURE(ExpectConsistent(*r.file)) << "round " << round;
        } else {
            ASSERT_NE(r.error, AbcReadError::None) << "round " << round;
            // Measured against the edited bytes, whose size may differ from the sample's.
            ASSERT_LE(r.errorPosition, bytes.size()) << "round " << round;
        }
    }
    // Changes inside method code or trailing bytes keep a file readable.
    EXPECT_GT(accepted, 0);
}

} // namespace
} // namespace Test
} // namespace Rediduduv
