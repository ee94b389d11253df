// A sample ABC file with every record kind, a reader over an exactly sized copy (so a read past
// the end is caught by the address sanitizer), and a walk that checks an accepted file through the
// on-demand decoders: every position inside the block, every index inside its table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcReader.h"
#include "as3/vm/abc/AbcRecords.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "support/writer/AbcBuilder.h"

namespace Rediduduv {
namespace Test {

// Supplies ABC files to the tests and checks what the reader makes of them. MakeSampleAbc fills a
// caller's builder and returns the bytes together with the indices a test cannot easily ask for
// again. ReadAbc runs the reader and returns the file along with the memory it points into, so the
// two must be kept together. ExpectConsistent then takes an accepted file and decodes its records
// again from the stored positions, using bounds from the tables themselves, so it works for any
// accepted file and not just for the sample.
struct SampleAbc {
    std::vector<uint8_t> bytes;
    uint32_t vectorName = 0;    // QName __AS3__.vec::Vector
    uint32_t vectorOfPoint = 0; // type name written before its base
    uint32_t pointName = 0;     // QName geom::Point
    uint32_t methodWithoutBody = 0;
    uint32_t tryMethod = 0;
};

// Fills b with a file that uses every table and record kind, and returns its bytes.
inline SampleAbc MakeSampleAbc(AbcBuilder& b) {
    SampleAbc s;
    b.Int(-1);
    b.Int(0x12345);
    b.UInt(0xFFFFFFFF);
    b.Double(1.5);
    b.Double(-0.25);
    // A type name whose base comes later in the table.
    s.vectorOfPoint = b.RawMultiname({0x1D, 0x05, 0x01, 0x03});
    uint32_t object = b.QName("", "Object");
    s.pointName = b.QName("geom", "Point");
    uint32_t number = b.QName("", "Number");
    s.vectorName = b.QName("__AS3__.vec", "Vector");
    uint32_t priv = b.PrivateNamespace("geom:Point");
    uint32_t prot = b.Namespace(kAbcNsProtected, "geom:Point");
    b.Namespace(kAbcNsStaticProtected, "geom:Point");
    b.Namespace(kAbcNsExplicit, "mx.internal");
    uint32_t internal = b.Namespace(kAbcNsPackageInternal, "geom");
    uint32_t anyNs = b.Namespace(kAbcNsNamespace, "http://example.org/ns");
    uint32_t open = b.NamespaceSet({b.PackageNamespace(""), internal, priv});
    uint32_t x = b.QName(priv, "x");
    b.QNameA(anyNs, "id");
    b.RTQName("dyn");
    b.RTQNameA("dynAttr");
    b.RTQNameL();
    b.RTQNameLA();
    uint32_t trace = b.Multiname("trace", open);
    b.MultinameA("attr", open);
    uint32_t late = b.MultinameL(open);
    b.MultinameLA(open);
    uint32_t error = b.QName("", "Error");
    uint32_t e = b.QName("", "e");
    // The second item has an empty key, which is stored as string index 0.
    uint32_t meta = b.Metadata("Event", {{"name", "change"}, {"", "flash.events.Event"}});

    AbcMethod ctor = b.Method().Params({number, number}).Returns(0).Name("Point");
    // Each Optional() call adds the next default, so 0.0 belongs to px and null to py.
    ctor.Optional(b.DoubleValue(0.0)).Optional(b.NullValue()).ParamNames({"px", "py"});
    ctor.Code()
        .GetLocal0()
        .PushScope()
        .GetLocal0()
        .ConstructSuper(0)
        .GetLocal0()
        .GetLocal(1)
        .SetProperty(x)
        .ReturnVoid();
    AbcMethod cinit = b.Method().WithBody();
    AbcMethod length = b.Method().Returns(number).WithBody();
    AbcMethod setter = b.Method().Params({number}).WithBody();
    // Neither Code() nor WithBody() is called, so this method gets a record but no body.
    s.methodWithoutBody = b.Method().Params({object}).Flags(kAbcMethodNeedRest);
    AbcMethod closure = b.Method().Flags(kAbcMethodNeedActivation);
    closure.Code().NewActivation().Pop().ReturnVoid();
    // Activation traits are stored with the method's body, after its exception table.
    closure.Activation().Slot(b.QName("", "local"), number, 1);

    AbcMethod tryMethod = b.Method().Name("guarded");
    AbcCode& code = tryMethod.Code();
    AbcLabel from = code.NewLabel(), to = code.NewLabel(), handler = code.NewLabel(), done = code.NewLabel();
    code.GetLocal0()
        .PushScope()
        .Label(from)
        .FindPropStrict(trace)
        .PushString("x")
        .CallPropVoid(trace, 1)
        .Label(to)
        .Jump(done)
        .Label(handler)
        .GetLocal0()
        .PushScope()
        .NewCatch(0)
        .Pop()
        .Label(done)
        .ReturnVoid();
    // The labels stand for code offsets, here 2, 9 and 13. The range ends before the jump, so the
    // jump itself is not guarded.
    tryMethod.Exception(from, to, handler, error, e);
    s.tryMethod = tryMethod;

    AbcMethod scriptInit = b.Method().WithBody();

    AbcClass point = b.Class(s.pointName, object, ctor, cinit);
    point.Flags(kAbcInstanceSealed).ProtectedNamespace(prot).Interfaces({b.QName("geom", "IShape")});
    // WithMetadata() and Attributes() apply to the trait added just before them, so moving a call
    // changes which trait is marked.
    point.Instance()
        .Slot(x, number, 1, b.DoubleValue(1.5))
        .Slot(b.QName(priv, "y"), number, 2) // value index 0: no kind byte
        .Const(b.QName(priv, "name"), 0, 3, b.StringValue("pt"))
        .Const(b.QName(priv, "flag"), 0, 4, b.TrueValue())
        .Slot(b.QName(priv, "u"), 0, 5, b.UndefinedValue())
        .Slot(b.QName(priv, "ns"), 0, 6, b.NamespaceValue(kAbcNsPackage, internal))
        .Getter(b.QName("", "length"), length, 1)
        .WithMetadata({meta})
        .Setter(b.QName("", "length"), setter, 2)
        .Attributes(kAbcTraitOverride)
        .Method(b.QName("", "guarded"), tryMethod, 3)
        .Attributes(kAbcTraitFinal);
    // The function's name is a multiname without a fixed name, so trait names of that kind are
    // covered too.
    point.Static().Const(b.QName("", "ORIGIN"), s.pointName, 1, b.IntValue(-1)).Function(late, closure, 2);

    b.Script(scriptInit)
        .Traits()
        .Class(s.pointName, point, 1)
        .Slot(b.QName("", "count"), 0, 2, b.UIntValue(7));
    // Two bytes that belong to no record. They still count towards dataLength, which the tests
    // compare with the full size.
    b.AppendTrailer({0xDE, 0xAD});
    s.bytes = b.Finish();
    return s;
}

// Reads bytes from a heap block of exactly their size.
struct ReadResult {
    bool ok = false;
    // After a failure this and errorPosition tell why and where reading stopped, while file still
    // holds whatever was read before that.
    AbcReadError error = AbcReadError::None;
    uint32_t errorPosition = 0;
    Ptr<AbcFile> file;
    // Moving the result keeps the block at the same address, so the pointers in the file stay
    // valid. A Ptr copied out of the result must not be used after the result is gone.
    std::unique_ptr<uint8_t[]> data; // the file points into it
};

inline ReadResult ReadAbc(const uint8_t* bytes, size_t size, Log* log = GetDefaultLog()) {
    ReadResult r;
    // Empty input still gets a block, so the reader has a pointer that is not null, but it is told
    // that the size is 0.
    r.data.reset(new uint8_t[size ? size : 1]);
    // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (size)
        std::memcpy(r.data.get(), bytes, size);
    r.file = Ptr<AbcFile>(new AbcFile);
    // A new AbcFile already counts one reference and Ptr adds a second. Without this release the
    // count would never fall to zero and the file would leak.
    r.file->Release(); // Ptr took its own reference
    AbcReader reader(r.data.get(), size, log);
    r.ok = reader.ReadFile(r.file.Get());
    r.error = reader.GetError();
    r.errorPosition = reader.GetErrorPosition();
    return r;
}

inline ReadResult ReadAbc(const std::vector<uint8_t>& bytes, Log* log = GetDefaultLog()) {
    return ReadAbc(bytes.data(), bytes.size(), log);
}

// Checks an accepted file through the decoders.
inline void ExpectConsistent(const AbcFile& f) {
    const AbcConstPool& pool = f.constPool;
    const size_t strings = pool.strings.GetSize(), namespaces = pool.namespaces.GetSize();
    const size_t sets = pool.namespaceSets.GetSize(), multinames = pool.multinames.GetSize();
    const size_t methods = f.methodInfos.GetSize(), classes = f.classInfos.GetSize();
    const char* begin = reinterpret_cast<const char*>(f.data);
    const char* end = begin + f.dataLength;
    auto inBlock = [&](AbcBytes bytes) {
        // An empty string may point anywhere, since the implicit entry is not in the file. Others
        // may end exactly at the end of the block.
        return bytes.length == 0 || (bytes.data >= begin && bytes.data + bytes.length <= end);
    };

    // Entry 0 is the implicit empty string and has no bytes in the file.
    for (size_t i = 1; i < strings; ++i)
        ASSERT_TRUE(inBlock(pool.GetString(uint32_t(i)))) << "string " << i;
    for (const AbcNamespace& ns : pool.namespaces) {
        ASSERT_LE(ns.kind, 5u);
        ASSERT_TRUE(inBlock(ns.name));
    }
    for (size_t i = 1; i < sets; ++i) {
        AbcCursor c = f.CursorAt(pool.namespaceSets[i]);
        uint32_t count = c.ReadU30();
        for (uint32_t m = 0; m < count; ++m) {
            uint32_t ns = c.ReadU30();
            // Index 0 is refused inside a set, although a QName may use it.
            ASSERT_TRUE(ns > 0 && ns < namespaces);
        }
        ASSERT_FALSE(c.HasFailed());
    }
    for (const AbcMultiname& m : pool.multinames) {
        // By now each type name has taken over the kind of its base, so neither marker bit may be
        // left.
        ASSERT_EQ(m.kind & (kAbcMultinameTypeName | kAbcMultinameInvalid), 0u);
        ASSERT_LT(m.nameIndex, strings);
        // With both low bits clear the namespace is fixed, so the index refers to the namespace
        // table. With bit 2 set it refers to the set table, and for a run-time namespace it is
        // only a marker.
        if ((m.kind & 3) == 0) {
            ASSERT_LT(m.namespaceIndex, namespaces);
        }
        if (m.kind & kAbcMultinameNamespaceSet) {
            ASSERT_TRUE(m.namespaceIndex > 0 && m.namespaceIndex < sets);
        }
        // The parameter is -1 when there is none. Against an unsigned size that would turn into a
        // huge number and fail, so the comparison is signed.
        ASSERT_LT(m.typeParameter, int64_t(multinames));
    }
    auto checkValue = [&](uint8_t kind, uint32_t index) {
        ASSERT_TRUE(IsValidValueKind(kind));
        if (kind == kAbcValueString) {
            ASSERT_LT(index, strings);
        }
        if (kind == kAbcValueInt) {
            ASSERT_LT(index, pool.ints.GetSize());
        }
        if (kind == kAbcValueUInt) {
            ASSERT_LT(index, pool.uints.GetSize());
        }
        if (kind == kAbcValueDouble) {
            // A file without doubles may have a count of 0, yet index 0 is still readable as the
            // implicit 0.0, so the bound is at least 1.
            ASSERT_LT(index, std::max<uint32_t>(pool.doubleCount, 1));
        }
        if (IsNamespaceValueKind(kind)) {
            ASSERT_LT(index, namespaces);
        }
    };
    auto checkTraits = [&](AbcCursor& c) {
        AbcTraitsRef ref;
        // Moves the caller's cursor past the whole trait list, which lets the script loop go
        // straight on to the next script. The traits are read with a cursor of their own.
        ASSERT_TRUE(DecodeTraits(c, ref));
        AbcCursor t = f.CursorAt(ref.position);
        for (uint32_t i = 0; i < ref.count; ++i) {
            AbcTraitInfo trait;
            ASSERT_TRUE(DecodeTrait(t, trait));
            ASSERT_LT(trait.nameIndex, multinames);
            uint8_t kind = trait.GetKind();
            ASSERT_LE(kind, 6);
            if (kind == kAbcTraitSlot || kind == kAbcTraitConst) {
                // What the index means depends on the kind: a type name for slots and constants, a
                // class for class traits, and a method for the rest.
                ASSERT_LT(trait.index, multinames);
                // A value index of 0 has no kind byte, so there is nothing to check.
                if (trait.valueIndex)
                    checkValue(trait.valueKind, trait.valueIndex);
            } else if (kind == kAbcTraitClass) {
                ASSERT_LT(trait.index, classes);
            } else {
                ASSERT_LT(trait.index, methods);
            }
            AbcCursor md = f.CursorAt(trait.metadataPosition);
            for (uint32_t m = 0; m < trait.metadataCount; ++m)
                ASSERT_LT(md.ReadU30(), f.metadata.GetSize());
        }
    };

    for (uint32_t position : f.methodInfos) {
        AbcCursor c = f.CursorAt(position);
        AbcMethodInfo info;
        ASSERT_TRUE(DecodeMethodInfo(c, info));
        ASSERT_LT(info.returnType, multinames);
        AbcCursor p = f.CursorAt(info.paramTypesPosition);
        for (uint32_t i = 0; i < info.paramCount; ++i)
            ASSERT_LT(p.ReadU30(), multinames);
        // Defaults belong to parameters, so there cannot be more of them than parameters.
        ASSERT_LE(info.optionCount, info.paramCount);
        AbcCursor o = f.CursorAt(info.optionsPosition);
        for (uint32_t i = 0; i < info.optionCount; ++i) {
            AbcValueRef value;
            ASSERT_TRUE(DecodeValueRef(o, value));
            checkValue(value.kind, value.index);
        }
        // Without this flag the record holds no names, and reading some would take bytes of the
        // next record.
        if (info.flags & kAbcMethodHasParamNames) {
            AbcCursor n = f.CursorAt(info.paramNamesPosition);
            for (uint32_t i = 0; i < info.paramCount; ++i)
                ASSERT_LT(n.ReadU30(), strings);
            ASSERT_FALSE(n.HasFailed());
        }
    }
    for (uint32_t position : f.metadata) {
        AbcCursor c = f.CursorAt(position);
        AbcMetadataInfo info;
        ASSERT_TRUE(DecodeMetadataHeader(c, pool, info));
        ASSERT_TRUE(inBlock(info.name));
        // Each item has a key and a value, hence two string indices per item.
        for (uint32_t i = 0; i < info.itemCount * 2; ++i)
            ASSERT_LT(c.ReadU30(), strings);
        ASSERT_FALSE(c.HasFailed());
    }
    // Instance and static records are parallel tables, so index k names the same class in both.
    ASSERT_EQ(f.instanceInfos.GetSize(), classes);
    for (size_t k = 0; k < classes; ++k) {
        AbcCursor c = f.CursorAt(f.instanceInfos[k]);
        AbcInstanceInfoHeader header;
        ASSERT_TRUE(DecodeInstanceInfoHeader(c, header));
        ASSERT_LT(header.nameIndex, multinames);
        ASSERT_LT(header.superNameIndex, multinames);
        ASSERT_LT(header.protectedNamespace, namespaces);
        // The interface list has to be skipped to reach the instance initializer that follows it.
        ASSERT_TRUE(SkipU30List(c));
        ASSERT_LT(c.ReadU30(), methods);
        checkTraits(c);
        AbcCursor s = f.CursorAt(f.classInfos[k]);
        ASSERT_LT(s.ReadU30(), methods);
        checkTraits(s);
    }
    // Scripts have no table of positions, so each one is found only by reading through those
    // before it.
    AbcCursor scripts = f.CursorAt(f.scriptSectionPosition);
    uint32_t scriptCount = scripts.ReadU30();
    for (uint32_t i = 0; i < scriptCount; ++i) {
        ASSERT_LT(scripts.ReadU30(), methods);
        checkTraits(scripts);
    }
    ASSERT_FALSE(scripts.HasFailed());
    for (size_t k = 0; k < f.methodBodies.GetSize(); ++k) {
        AbcCursor c = f.CursorAt(f.methodBodies[k]);
        AbcMethodBodyInfo body;
        ASSERT_TRUE(DecodeMethodBodyInfo(c, body));
        ASSERT_LT(body.methodIndex, methods);
        // Added in 64 bits, as a 32-bit sum could wrap around and pass the check.
        ASSERT_LE(uint64_t(body.codePosition) + body.codeLength, f.dataLength);
        AbcCursor x = f.CursorAt(body.exceptionsPosition);
        for (uint32_t i = 0; i < body.exceptionCount; ++i) {
            AbcExceptionInfo info;
            ASSERT_TRUE(DecodeExceptionInfo(x, info));
            // The end of the range is exclusive and may equal the code length. The target is where
            // execution resumes, so it has to lie inside the code.
            ASSERT_TRUE(info.from <= info.to && info.to <= body.codeLength && info.target < body.codeLength);
            ASSERT_LT(info.typeIndex, multinames);
            ASSERT_LT(info.variableIndex, multinames);
        }
        // The body's trait count starts where its exception table ends.
        checkTraits(x);
    }
    // There is one entry per method, with a negative value for a method that has no body.
    ASSERT_EQ(f.bodyIndex.GetSize(), methods);
    for (size_t m = 0; m < methods; ++m) {
        int32_t body = f.GetMethodBody(uint32_t(m));
        if (body >= 0) {
            // Going from method to body and back must return the same method, which also rules out
            // two methods sharing a body.
            ASSERT_EQ(f.GetBodyMethodIndex(uint32_t(body)), m);
        }
    }
}

} // namespace Test
} // namespace Rediduduv
