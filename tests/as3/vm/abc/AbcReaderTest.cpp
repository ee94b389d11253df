// The ABC reader on well-formed files: every table and record kind, the integer forms, the
// version check, type names, default values, and the code the test assembler writes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "as3/vm/abc/AbcCursor.h"
#include "as3/vm/abc/AbcTestFiles.h"
#include "support/RecordingLog.h"

namespace Rediduduv {
namespace Test {
namespace {

// Checks the ABC cursor, the reader and the test builder against each other. The cursor tests
// decode hand-written bytes, so the later tests can rely on its reads. The reader tests either
// build bytes with AbcBuilder or spell them out, pass them through ReadAbc, and then follow the
// positions and indices stored in the resulting AbcFile with cursors and the Decode functions.
// Expected indices often come from asking the same builder again for an entry it already holds.
// The builder tests go the other way and read emitted code back byte by byte.
std::string Text(AbcBytes bytes) {
    return std::string(bytes.View());
}

// Each byte of the variable-length form gives seven bits, lowest first, and its top bit says that
// another byte follows. So 0xFF 0x01 is 0x7F + (1 << 7) = 255. The fifth byte starts at bit 28,
// which leaves room for only four of its bits, and it ends the value even when its top bit is set.
TEST(AbcCursor, DecodesTheIntegerForms) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t value;
        uint32_t length;
    };
    const Case cases[] = {
        {{0x00}, 0, 1},
        {{0x7F}, 127, 1},
        {{0xFF, 0x01}, 255, 2},
        {{0x80, 0x80, 0x01}, 1u << 14, 3},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5},     // s32 -1
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF, 5},     // bits above 31 dropped
        {{0x80, 0x80, 0x80, 0x80, 0x81, 0x05}, 1u << 28, 5}, // stops after five bytes
    };
    for (const Case& c : cases) {
        // Once with room to spare and once ending with the value (the two decoding paths).
        std::vector<uint8_t> padded = c.bytes;
        // 0xAA has its top bit set, so a decoder that ran past the value would take in padding and
        // give a wrong position.
        padded.resize(padded.size() + 8, 0xAA);
        for (const std::vector<uint8_t>* data :
             {&c.bytes, const_cast<const std::vector<uint8_t>*>(&padded)}) {
            AbcCursor cursor(data->data(), uint32_t(data->size()));
            EXPECT_EQ(cursor.ReadU30(), c.value) << c.value;
            EXPECT_EQ(cursor.GetPosition(), c.length);
            EXPECT_FALSE(cursor.HasFailed());
        }
    }
    // A value written in fewer than five bytes is never negative.
    const uint8_t four[] = {0xFF, 0xFF, 0xFF, 0x7F};
    // Four bytes carry 28 bits, here 0x0FFFFFFF, so the sign bit of an int32_t cannot be reached.
    AbcCursor small(four, sizeof four);
    EXPECT_GE(int32_t(small.ReadU30()), 0);

    // Fixed-width fields are little-endian: 0x34 0x12 is 0x1234, and 0xFE 0xFF 0xFF is 0xFFFFFE,
    // which sign extension turns into -2. The double then starts at offset 5, so it has to be read
    // correctly from an unaligned address.
    const uint8_t fixed[] = {0x34, 0x12, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F};
    AbcCursor cursor(fixed, sizeof fixed);
    EXPECT_EQ(cursor.ReadU16(), 0x1234);
    EXPECT_EQ(cursor.ReadS24(), -2);
    EXPECT_EQ(cursor.ReadD64(), 1.5);
    EXPECT_FALSE(cursor.HasFailed());
}

// A read that does not fit marks the cursor as failed and moves it to its end. The array is longer
// than most of the case lengths, so the limit tested is the one given to the cursor, not the end
// of the array.
TEST(AbcCursor, StopsAtTheEndAndReportsIt) {
    const uint8_t bytes[] = {0x80, 0x80, 0x01, 0x02};
    struct Case {
        const char* name;
        uint32_t length;
        std::function<void(AbcCursor&)> read;
    };
    // The two huge counts guard the arithmetic. Adding ~0 to a position would wrap around to a
    // small number, and a list of 0xFFFFFFFF values has to end when the four bytes, which hold
    // just two values, run out.
    const Case cases[] = {
        {"u30 cut inside", 2, [](AbcCursor& c) { c.ReadU30(); }},
        {"u8 at end", 0, [](AbcCursor& c) { c.ReadU8(); }},
        {"u16", 1, [](AbcCursor& c) { c.ReadU16(); }},
        {"s24", 2, [](AbcCursor& c) { c.ReadS24(); }},
        {"d64", 4, [](AbcCursor& c) { c.ReadD64(); }},
        {"skip", 4, [](AbcCursor& c) { c.Skip(5); }},
        {"skip huge", 4, [](AbcCursor& c) { c.Skip(~uint64_t(0)); }},
        {"u30 list", 4, [](AbcCursor& c) { c.SkipU30s(0xFFFFFFFF); }},
    };
    for (const Case& c : cases) {
        AbcCursor cursor(bytes, c.length);
        c.read(cursor);
        EXPECT_TRUE(cursor.HasFailed()) << c.name;
        EXPECT_EQ(cursor.GetPosition(), c.length) << c.name;
        // Failure does not throw, so callers may go on reading before they check HasFailed(). They
        // must get zeros, not leftover bytes.
        EXPECT_EQ(cursor.ReadU30(), 0u) << c.name;
    }
}

TEST(AbcReader, ReadsEveryTableAndRecordKind) {
    AbcBuilder b;
    // The builder stays in use after the file is made. Asking it for an entry that exists must
    // return the old index; a fresh entry would get an index that the file's tables do not have.
    SampleAbc sample = MakeSampleAbc(b);
    RecordingLog log;
    ReadResult r = ReadAbc(sample.bytes, &log);
    ASSERT_TRUE(r.ok) << AbcReadErrorText(r.error) << " at " << r.errorPosition;
    EXPECT_EQ(log.GetMessageCount(), 0u);
    const AbcFile& f = *r.file;
    const AbcConstPool& pool = f.constPool;
    EXPECT_EQ(f.majorVersion, 46);
    EXPECT_EQ(f.minorVersion, 16);
    EXPECT_EQ(f.dataLength, sample.bytes.size());

    // The static ORIGIN constant also uses -1, so a size of 3 shows that equal values share one
    // entry: the implicit 0, then -1 and 0x12345.
    ASSERT_EQ(pool.ints.GetSize(), 3u);
    EXPECT_EQ(pool.ints[0], 0);
    EXPECT_EQ(pool.ints[1], -1);
    EXPECT_EQ(pool.ints[2], 0x12345);
    ASSERT_EQ(pool.uints.GetSize(), 3u); // and the script slot's 7
    EXPECT_EQ(pool.uints[1], 0xFFFFFFFFu);
    EXPECT_EQ(pool.doubleCount, 4u); // 1.5, -0.25 and the optional parameter's 0.0
    EXPECT_EQ(pool.GetDouble(1), 1.5);
    EXPECT_EQ(pool.GetDouble(2), -0.25);
    EXPECT_EQ(pool.GetDouble(0), 0.0);
    // -0.0 == 0.0 is true, so the sign of the implicit entry needs its own check.
    EXPECT_FALSE(std::signbit(pool.GetDouble(0)));
    EXPECT_EQ(Text(pool.GetString(0)), "");
    EXPECT_EQ(Text(pool.GetString(b.String("Point"))), "Point");
    EXPECT_EQ(Text(pool.GetString(b.String("__AS3__.vec"))), "__AS3__.vec");

    // Namespace kinds map onto the six codes; 0x08 and 0x16 are both public.
    struct NsCase {
        uint8_t kind;
        const char* name;
        uint32_t code;
    };
    const NsCase namespaces[] = {
        {kAbcNsPackage, "geom", kAbcNamespacePublic},
        {kAbcNsNamespace, "http://example.org/ns", kAbcNamespacePublic},
        {kAbcNsPrivate, "geom:Point", kAbcNamespacePrivate},
        {kAbcNsProtected, "geom:Point", kAbcNamespaceProtected},
        {kAbcNsStaticProtected, "geom:Point", kAbcNamespaceStaticProtected},
        {kAbcNsExplicit, "mx.internal", kAbcNamespaceExplicit},
        {kAbcNsPackageInternal, "geom", kAbcNamespacePackageInternal},
    };
    // Entry 0 is not stored in the file. The reader supplies it as the public namespace with an
    // empty name.
    EXPECT_EQ(pool.namespaces[0].kind, kAbcNamespacePublic);
    EXPECT_EQ(pool.namespaces[0].name.length, 0u);
    for (const NsCase& c : namespaces) {
        const AbcNamespace& ns = pool.namespaces[b.Namespace(c.kind, c.name)];
        EXPECT_EQ(ns.kind, c.code) << c.name;
        EXPECT_EQ(Text(ns.name), c.name);
    }

    // Multinames: kind codes and the fields each kind carries.
    uint32_t open = b.NamespaceSet({b.PackageNamespace(""), b.Namespace(kAbcNsPackageInternal, "geom"),
                                    b.PrivateNamespace("geom:Point")});
    struct MnCase {
        uint32_t index;
        // The kind is a set of bits: 1 for a namespace given at run time, 2 for a namespace set, 4
        // for a name given at run time and 8 for an attribute. MultinameLA is therefore 2 + 4 + 8
        // = 14.
        uint32_t kind;
        uint32_t ns;
        const char* name;
    };
    // Kinds that take their namespace at run time hold this marker, so it cannot be mistaken for
    // index 0.
    const uint32_t none = 0xFFFFFFFF;
    const MnCase multinames[] = {
        {b.QName("geom", "Point"), 0, b.PackageNamespace("geom"), "Point"},
        {b.QNameA(b.Namespace(kAbcNsNamespace, "http://example.org/ns"), "id"), 8,
         b.Namespace(kAbcNsNamespace, "http://example.org/ns"), "id"},
        {b.RTQName("dyn"), 1, none, "dyn"},
        {b.RTQNameA("dynAttr"), 9, none, "dynAttr"},
        {b.RTQNameL(), 5, none, ""},
        {b.RTQNameLA(), 13, none, ""},
        {b.Multiname("trace", open), 2, open, "trace"},
        {b.MultinameA("attr", open), 10, open, "attr"},
        {b.MultinameL(open), 6, open, ""},
        {b.MultinameLA(open), 14, open, ""},
    };
    EXPECT_EQ(pool.multinames[0].namespaceIndex, 0u);
    EXPECT_EQ(pool.multinames[0].typeParameter, -1);
    // Where the name comes at run time, the name index still leads to the empty string, so
    // GetString can be called for each row.
    for (const MnCase& c : multinames) {
        const AbcMultiname& m = pool.multinames[c.index];
        EXPECT_EQ(m.kind, c.kind) << c.name;
        EXPECT_EQ(m.namespaceIndex, c.ns) << c.name;
        EXPECT_EQ(Text(pool.GetString(m.nameIndex)), c.name);
        EXPECT_EQ(m.typeParameter, -1) << c.name;
    }
    // The type name was written before its base and is resolved after the table.
    const AbcMultiname& vectorOfPoint = pool.multinames[sample.vectorOfPoint];
    const AbcMultiname& vector = pool.multinames[sample.vectorName];
    EXPECT_EQ(vectorOfPoint.kind, vector.kind);
    EXPECT_EQ(vectorOfPoint.namespaceIndex, vector.namespaceIndex);
    EXPECT_EQ(vectorOfPoint.nameIndex, vector.nameIndex);
    EXPECT_EQ(vectorOfPoint.typeParameter, int32_t(sample.pointName));
    AbcCursor set = f.CursorAt(pool.namespaceSets[open]);
    EXPECT_EQ(set.ReadU30(), 3u);

    // Method infos.
    ASSERT_EQ(f.GetMethodCount(), 8u);
    AbcCursor c = f.CursorAt(f.methodInfos[0]);
    AbcMethodInfo ctor;
    ASSERT_TRUE(DecodeMethodInfo(c, ctor));
    EXPECT_EQ(ctor.paramCount, 2u);
    EXPECT_EQ(f.GetMethodParamCount(0), 2u);
    EXPECT_EQ(ctor.flags, kAbcMethodHasOptional | kAbcMethodHasParamNames);
    EXPECT_EQ(ctor.optionCount, 2u);
    // The defaults follow in parameter order, 0.0 for px and null for py, so one cursor has to
    // read them one after the other.
    AbcCursor options = f.CursorAt(ctor.optionsPosition);
    AbcValueRef value;
    ASSERT_TRUE(DecodeValueRef(options, value));
    EXPECT_EQ(value.kind, kAbcValueDouble);
    EXPECT_EQ(pool.GetDouble(value.index), 0.0);
    ASSERT_TRUE(DecodeValueRef(options, value));
    EXPECT_EQ(value.kind, kAbcValueNull);
    AbcCursor names = f.CursorAt(ctor.paramNamesPosition);
    EXPECT_EQ(Text(pool.GetString(names.ReadU30())), "px");
    EXPECT_EQ(Text(pool.GetString(names.ReadU30())), "py");
    uint32_t params, returnType;
    // Method 2 is the length getter, which has no parameters and returns Number.
    AbcCursor signature = f.CursorAt(f.methodInfos[2]);
    ASSERT_TRUE(DecodeMethodSignature(signature, params, returnType));
    EXPECT_EQ(params, 0u);
    EXPECT_EQ(returnType, b.QName("", "Number"));

    // Metadata.
    ASSERT_EQ(f.metadata.GetSize(), 1u);
    AbcCursor md = f.CursorAt(f.metadata[0]);
    AbcMetadataInfo meta;
    ASSERT_TRUE(DecodeMetadataHeader(md, pool, meta));
    EXPECT_EQ(Text(meta.name), "Event");
    ASSERT_EQ(meta.itemCount, 2u);
    // All keys are stored before all values. With two items the reads give the first key, the
    // second key (0, as it is empty) and only then the first value.
    EXPECT_EQ(Text(pool.GetString(md.ReadU30())), "name");
    EXPECT_EQ(md.ReadU30(), 0u); // an item without a key
    EXPECT_EQ(Text(pool.GetString(md.ReadU30())), "change");

    // The class: instance header, interfaces, traits of every kind.
    ASSERT_EQ(f.GetClassCount(), 1u);
    AbcCursor inst = f.CursorAt(f.instanceInfos[0]);
    AbcInstanceInfoHeader header;
    ASSERT_TRUE(DecodeInstanceInfoHeader(inst, header));
    EXPECT_EQ(header.nameIndex, sample.pointName);
    EXPECT_EQ(header.superNameIndex, b.QName("", "Object"));
    // The builder was given only the sealed flag through Flags(); setting a protected namespace
    // adds the other one.
    EXPECT_EQ(header.flags, kAbcInstanceSealed | kAbcInstanceProtectedNs);
    EXPECT_EQ(header.protectedNamespace, b.Namespace(kAbcNsProtected, "geom:Point"));
    // The header decoder stops at the interface list. The count, the interface names, the
    // initializer and the traits follow in that order on the same cursor, so no read here can be
    // left out or moved.
    EXPECT_EQ(inst.ReadU30(), 1u);
    EXPECT_EQ(inst.ReadU30(), b.QName("geom", "IShape"));
    EXPECT_EQ(inst.ReadU30(), 0u); // iinit
    AbcTraitsRef traits;
    ASSERT_TRUE(DecodeTraits(inst, traits));
    ASSERT_EQ(traits.count, 9u);
    AbcCursor t = f.CursorAt(traits.position);
    struct TraitCase {
        uint8_t kind;
        uint32_t slotId;
        uint8_t valueKind;
        uint32_t valueIndex;
    };
    // The low four bits of the kind byte are the trait kind and the high four are attributes: 0x42
    // is a getter with metadata, 0x23 an overriding setter, 0x11 a final method. An index of 0
    // means no value, so true carries its own code 0x0B as a nonzero index. The namespace row
    // shows that the kind byte is kept as written, even though the namespace it points to has
    // another kind.
    const TraitCase expected[] = {
        {0x00, 1, kAbcValueDouble, b.Double(1.5)},
        {0x00, 2, 0, 0},
        {0x06, 3, kAbcValueString, b.String("pt")},
        {0x06, 4, kAbcValueTrue, 0x0B},
        {0x00, 5, 0, 0},
        {0x00, 6, kAbcNsPackage, b.Namespace(kAbcNsPackageInternal, "geom")},
        {0x42, 1, 0, 0},
        {0x23, 2, 0, 0},
        {0x11, 3, 0, 0},
    };
    for (const TraitCase& e : expected) {
        AbcTraitInfo trait;
        ASSERT_TRUE(DecodeTrait(t, trait)) << int(e.kind);
        EXPECT_EQ(trait.kind, e.kind);
        EXPECT_EQ(trait.slotId, e.slotId);
        EXPECT_EQ(trait.valueKind, e.valueKind);
        EXPECT_EQ(trait.valueIndex, e.valueIndex);
        if (trait.kind & kAbcTraitHasMetadata) {
            EXPECT_EQ(trait.metadataCount, 1u);
            // The trait stores an index into the file's metadata table, and the sample has just
            // entry 0.
            EXPECT_EQ(f.CursorAt(trait.metadataPosition).ReadU30(), 0u);
        }
    }
    AbcCursor staticInfo = f.CursorAt(f.classInfos[0]);
    uint32_t cinit;
    // Reads one u30 and the trait list after it, a layout that static class records and script
    // records share.
    ASSERT_TRUE(AbcReader::ReadU30Field(staticInfo, cinit, traits));
    EXPECT_EQ(cinit, 1u);
    EXPECT_EQ(traits.count, 2u);

    // Scripts.
    AbcCursor scripts = f.CursorAt(f.scriptSectionPosition);
    EXPECT_EQ(scripts.ReadU30(), 1u);
    uint32_t init;
    ASSERT_TRUE(AbcReader::ReadU30Field(scripts, init, traits));
    EXPECT_EQ(init, 7u);
    AbcCursor st = f.CursorAt(traits.position);
    AbcTraitInfo classTrait;
    ASSERT_TRUE(DecodeTrait(st, classTrait));
    EXPECT_EQ(classTrait.GetKind(), kAbcTraitClass);
    EXPECT_EQ(classTrait.index, 0u);

    // Bodies: a method without one keeps -1; the guarded method's exception record.
    EXPECT_EQ(f.GetMethodBodyCount(), 7u);
    // Seven bodies serve eight methods, so a body index and a method index are different numbers
    // and must be converted.
    EXPECT_EQ(f.GetMethodBody(sample.methodWithoutBody), -1);
    int32_t guarded = f.GetMethodBody(sample.tryMethod);
    ASSERT_GE(guarded, 0);
    EXPECT_EQ(f.GetBodyMethodIndex(uint32_t(guarded)), sample.tryMethod);
    AbcCursor bc = f.CursorAt(f.methodBodies[uint32_t(guarded)]);
    AbcMethodBodyInfo body;
    ASSERT_TRUE(DecodeMethodBodyInfo(bc, body));
    EXPECT_EQ(body.localCount, 1u);
    EXPECT_EQ(body.maxScopeDepth, 2u);
    ASSERT_EQ(body.exceptionCount, 1u);
    AbcCursor ex = f.CursorAt(body.exceptionsPosition);
    // Exception positions are byte offsets within the method's code, not within the file.
    AbcExceptionInfo info;
    ASSERT_TRUE(DecodeExceptionInfo(ex, info));
    EXPECT_EQ(info.from, 2u);    // after getlocal0, pushscope
    EXPECT_EQ(info.to, 9u);      // findpropstrict (2), pushstring (2), callpropvoid (3)
    EXPECT_EQ(info.target, 13u); // after the 4-byte jump
    EXPECT_EQ(info.typeIndex, b.QName("", "Error"));
    EXPECT_EQ(info.variableIndex, b.QName("", "e"));
    const uint8_t* code = f.data + body.codePosition;
    EXPECT_EQ(code[9], 0x10); // jump over the handler to the returnvoid
    // The offset counts from the end of the jump, at 13. The handler is getlocal0 (1), pushscope
    // (1), newcatch (2) and pop (1), so the offset is 5 and the target is byte 18.
    AbcCursor jump(f.data, f.dataLength, body.codePosition + 10);
    EXPECT_EQ(code[13 + jump.ReadS24()], 0x47);

    // A failed ASSERT only returns from the function it stands in, so this macro is needed to end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(ExpectConsistent(f));
}

TEST(AbcReader, AcceptsOnlyVersion46Point16) {
    struct Case {
        uint16_t major, minor;
        bool ok;
    };
    const Case cases[] = {{46, 16, true}, {46, 17, false}, {47, 16, false}, {46, 15, false}, {0, 0, false}};
    for (const Case& c : cases) {
        AbcBuilder b;
        // Gives the file a pool entry, so an empty table after a refusal shows that the pool was
        // not read.
        b.Int(5);
        b.SetVersion(c.major, c.minor);
        RecordingLog log;
        // The vector from Finish() is a temporary. That is fine because ReadAbc copies the bytes
        // into the block that the result owns.
        ReadResult r = ReadAbc(b.Finish(), &log);
        EXPECT_EQ(r.ok, c.ok) << c.major << "." << c.minor;
        if (!c.ok) {
            EXPECT_EQ(r.error, AbcReadError::Version);
            // The file object exists after a refusal too. Even the implicit entry 0 is absent,
            // whereas a file with an empty pool has one entry per table.
            EXPECT_TRUE(r.file->constPool.ints.IsEmpty()); // refused before the pool
            ASSERT_EQ(log.GetMessageCount(), 1u);
            EXPECT_NE(log.GetMessages()[0].text.find("VerifyError"), std::string::npos);
        }
    }
}

TEST(AbcReader, PoolCountsOfZeroAndOneHoldOnlyTheImplicitEntry) {
    for (uint8_t count : {0, 1}) {
        // The minor version comes first, then the major one, both as little-endian 16-bit numbers:
        // 16, then 46.
        std::vector<uint8_t> bytes = {16, 0, 46, 0};
        // A stored count is one more than the number of entries that follow, so 0 and 1 both mean
        // that none do.
        bytes.insert(bytes.end(), 7, count);        // the seven pool tables
        bytes.insert(bytes.end(), {0, 0, 0, 0, 0}); // methods, metadata, classes, scripts, bodies
        ReadResult r = ReadAbc(bytes);
        ASSERT_TRUE(r.ok) << int(count);
        const AbcConstPool& pool = r.file->constPool;
        EXPECT_EQ(pool.ints.GetSize(), 1u);
        EXPECT_EQ(pool.ints[0], 0);
        EXPECT_EQ(pool.uints.GetSize(), 1u);
        EXPECT_EQ(pool.strings.GetSize(), 1u);
        EXPECT_EQ(pool.namespaces.GetSize(), 1u);
        EXPECT_EQ(pool.namespaceSets.GetSize(), 1u);
        EXPECT_EQ(pool.multinames.GetSize(), 1u);
        EXPECT_EQ(pool.GetDouble(0), 0.0);
        // Index 1 lies beyond the table here, and GetDouble answers 0.0 instead of reading the
        // data.
        EXPECT_EQ(pool.GetDouble(1), 0.0);
        EXPECT_EQ(r.file->GetMethodCount(), 0u);
    }
}

TEST(AbcReader, ChecksDefaultValueKinds) {
    struct Case {
        uint8_t kind;
        bool ok;
    };
    // 0x00 (undefined) and the namespace kinds are values; 0x02, 0x07, 0x09, 0x0D and 0x1B are not.
    const Case cases[] = {{0x00, true},  {0x0A, true},  {0x0C, true},  {0x05, true},  {0x1A, true},
                          {0x02, false}, {0x07, false}, {0x09, false}, {0x0D, false}, {0x1B, false}};
    for (const Case& c : cases) {
        AbcBuilder b;
        // Added first so that index 1 is a real namespace, which the rows with namespace kinds
        // need.
        b.PackageNamespace("p");
        AbcMethod init = b.Method().WithBody();
        // The index is 1 because an index of 0 is written without a kind byte, and there would be
        // no kind to check.
        b.Script(init).Traits().Const(b.QName("", "k"), 0, 1, AbcValue{c.kind, 1});
        ReadResult r = ReadAbc(b.Finish());
        EXPECT_EQ(r.ok, c.ok) << std::hex << int(c.kind);
        if (!c.ok) {
            EXPECT_EQ(r.error, AbcReadError::ValueKind);
        }
    }
}

TEST(AbcReader, TrailingBytesDoNotMatter) {
    AbcBuilder b;
    b.Script(b.Method().WithBody());
    std::vector<uint8_t> bytes = b.Finish();
    // 0xFF and 0x80 would start a number that never ends, so the reader would fail if it tried to
    // parse anything after the bodies.
    for (uint8_t trailer : {0x00, 0xFF, 0x80}) {
        std::vector<uint8_t> longer = bytes;
        longer.insert(longer.end(), 3, trailer);
        EXPECT_TRUE(ReadAbc(longer).ok);
    }
}

TEST(AbcReader, ReservesTablesOnlyForEntriesThatFit) {
    // Counts of a billion entries over a few bytes: refused, and no table grew to the count.
    for (int table = 0; table < 7; ++table) {
        std::vector<uint8_t> bytes = {16, 0, 46, 0};
        // A zero count for each earlier table brings the reader to the one under test.
        for (int i = 0; i < table; ++i)
            bytes.push_back(0);
        // The first five bytes are the count, 4 << 28 = 1,073,741,824, and only three bytes of
        // entries follow.
        bytes.insert(bytes.end(), {0x80, 0x80, 0x80, 0x80, 0x04, 1, 2, 3});
        ReadResult r = ReadAbc(bytes);
        EXPECT_FALSE(r.ok) << table;
        EXPECT_EQ(r.error, AbcReadError::Truncated) << table;
        const AbcConstPool& pool = r.file->constPool;
        for (size_t capacity :
             {pool.ints.GetCapacity(), pool.uints.GetCapacity(), pool.strings.GetCapacity(),
              pool.namespaces.GetCapacity(), pool.namespaceSets.GetCapacity(), pool.multinames.GetCapacity()})
            EXPECT_LE(capacity, 16u) << table;
    }
}

// With the opcodes at their byte offsets, iffalse is at 1, pushbyte at 5, lookupswitch at 7, label
// a at 18, label c at 22 and end at 25. The offsets are then 20 for iffalse (from 5), 18, 11 and
// 15 for the switch (from 7), and -22 for the jump (from 22).
TEST(AbcBuilder, BranchesLandOnTheirLabels) {
    AbcBuilder b;
    AbcMethod m = b.Method();
    AbcCode& code = m.Code();
    AbcLabel top = code.NewLabel(), end = code.NewLabel(), a = code.NewLabel(), c = code.NewLabel();
    code.Label(top)
        .GetLocal0()
        .IfFalse(end) // forward
        .PushByte(-1)
        .LookupSwitch(end, {a, c}) // offsets from the lookupswitch opcode
        .Label(a)
        .Jump(top) // backward
        .Label(c)
        .SetLocal(0)
        .SetLocal(2)
        .Label(end)
        .ReturnVoid();
    ReadResult r = ReadAbc(b.Finish());
    ASSERT_TRUE(r.ok);
    AbcCursor bc = r.file->CursorAt(r.file->methodBodies[0]);
    AbcMethodBodyInfo body;
    ASSERT_TRUE(DecodeMethodBodyInfo(bc, body));
    // No local count was set, so the builder takes the highest register used, 2, and adds one.
    EXPECT_EQ(body.localCount, 3u);
    // The cursor ends where the code ends, so an instruction longer than expected shows up as a
    // failed read.
    AbcCursor cur(r.file->data, body.codePosition + body.codeLength, body.codePosition);
    auto at = [&] { return cur.GetPosition() - body.codePosition; };
    const uint32_t topAt = 0;
    EXPECT_EQ(cur.ReadU8(), 0xD0);
    EXPECT_EQ(cur.ReadU8(), 0x12);
    // Read in its own statement because at() must be taken after the operand, and the order in
    // which the two sides of a + are evaluated is not fixed.
    int32_t toEnd = cur.ReadS24();
    uint32_t endAt = at() + toEnd;
    EXPECT_EQ(cur.ReadU8(), 0x24);
    EXPECT_EQ(cur.ReadU8(), 0xFF);
    uint32_t switchAt = at();
    EXPECT_EQ(cur.ReadU8(), 0x1B);
    EXPECT_EQ(switchAt + cur.ReadS24(), endAt);
    // The stored number is the case count minus one, so 1 is followed by two offsets.
    EXPECT_EQ(cur.ReadU30(), 1u);
    uint32_t aAt = switchAt + cur.ReadS24();
    uint32_t cAt = switchAt + cur.ReadS24();
    EXPECT_EQ(at(), aAt);
    EXPECT_EQ(cur.ReadU8(), 0x10);
    int32_t back = cur.ReadS24();
    EXPECT_EQ(at() + back, topAt);
    EXPECT_EQ(at(), cAt);
    EXPECT_EQ(cur.ReadU8(), 0x63); // setlocal 0 in the long form
    EXPECT_EQ(cur.ReadU30(), 0u);
    EXPECT_EQ(cur.ReadU8(), 0xD6); // setlocal_2
    EXPECT_EQ(at(), endAt);
    EXPECT_EQ(cur.ReadU8(), 0x47);
    EXPECT_FALSE(cur.HasFailed());
}

TEST(AbcBuilder, TheHeaderExampleMakesAReadableFile) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object");
    uint32_t trace = b.QName("", "trace");
    AbcMethod main = b.Method();
    AbcCode& code = main.Code();
    AbcLabel done = code.NewLabel();
    code.GetLocal0()
        .PushScope()
        .PushTrue()
        .IfFalse(done)
        .FindPropStrict(trace)
        .PushString("hi")
        .CallPropVoid(trace, 1)
        .Label(done)
        .ReturnVoid();
    AbcMethod ctor = b.Method().Params({object}).ParamNames({"x"});
    AbcClass point = b.Class(b.QName("geom", "Point"), object, ctor, b.Method().WithBody());
    point.Instance().Slot(b.QName("", "x"), b.QName("", "Number"), 1, b.DoubleValue(0.5));
    b.Script(main).Traits().Class(b.QName("geom", "Point"), point);
    ReadResult r = ReadAbc(b.Finish());
    ASSERT_TRUE(r.ok) << AbcReadErrorText(r.error);
    // The constructor, the initializer created inside the Class() call and main make three.
    EXPECT_EQ(r.file->GetMethodCount(), 3u);
    // Parameters alone do not give a method a body; Code() or WithBody() does. So main, though it
    // was created first, is the only method before the class initializer that has one.
    EXPECT_EQ(r.file->GetMethodBody(ctor), -1);
    EXPECT_EQ(r.file->GetMethodBody(main), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectConsistent(*r.file));
}

} // namespace
} // namespace Test
} // namespace Rediduduv
