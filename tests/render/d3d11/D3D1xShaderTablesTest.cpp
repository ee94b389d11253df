// The shader descriptor tables against the family and modifier rules: group ranks, availability
// by version, the code -> descriptor relations, counts, shared byte code, uniform layouts and the
// byte-code containers; and every composed program compiling on the device.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/d3d11/ShaderDescs.h"
#include "render/d3d11/ShaderSource.h"
#include "tests/render/d3d11/D3D1xTestSupport.h"

using namespace Rediduduv::Render::D3D1x;
namespace Gpu = Rediduduv::Platform::Gpu;

namespace {

// Group 0 doubles as the answer for a code that is in no table, so a non-zero group means the code
// exists. The lookup takes signed codes, hence the cast.
bool IsValidCode(uint32_t code) {
    return ShaderTypeToGroup(int32_t(code)) != 0;
}

// The stated relation between a code and its vertex and fragment types, written out here
// independently of the generator.
uint32_t ExpectedFragmentType(uint32_t code) {
    // family and mods are filled in only when the split succeeds, so they may be read only past
    // this test.
    uint32_t family, mods;
    // A code that does not split into family and modifiers stands alone and is its own fragment
    // type.
    if (!SplitShaderType(code, &family, &mods))
        return code;
    // The 0x90000 family has vertex types of its own but draws with the fragment programs of
    // family 0x1, so 0x90000 itself expects fragment type 0x1.
    if (family == 0x90000)
        family = 0x1;
    // The 3D modifier touches only the vertex stage and is dropped: 0x9 expects fragment type 0x1.
    // Batch and instance stay in the type, although the batched form may share its byte code with
    // the plain one.
    return family + (mods & ~ShaderType_3D);
}

// Folds a code onto the vertex type that serves it. Standalone codes go through a fixed list; the
// others lose the modifiers that the vertex stage ignores, and then some families borrow the
// programs of another. For example 0x102 loses F0, turns its premultiplied transform into the
// ordinary one and ends at 0x11.
uint32_t ExpectedVertexType(uint32_t code) {
    uint32_t family, mods;
    if (!SplitShaderType(code, &family, &mods)) {
        // These standalone codes draw with the batched one-texture vertex program, 0x1 plus the
        // batch modifier.
        if (code == 0x200000 || code == 0x200001 || (code >= 0x380000 && code < 0x400000) || code == 0x580000)
            return 0x3;
        // The same batched program with edge anti-aliasing added: 0x3 + 0x20.
        if (code == 0x200020 || code == 0x200021)
            return 0x23;
        // The whole range shares one vertex type. EveryRecordFollowsTheRelations expects the same
        // range to be absent below version 2.
        if (code >= 0x280000 && code < 0x380000)
            return 0x280000;
        if (code == 0x400080 || code == 0x4000a0 || code == 0x4000c0)
            return 0x400080;
        if (code == 0x600001)
            return 0x600001;
        // The fallback for the remaining standalone codes, 0x600010 among them. A new standalone
        // code with another vertex program needs its own case above, or it will be expected here.
        return 0x400000;
    }
    // Both modifiers change only the fragment output, so codes that differ in nothing else share a
    // vertex type: 0x1 and 0x2 both give 0x1.
    mods &= ~(ShaderType_F0 | ShaderType_F1);
    // The vertex program only hands the transform on, so both forms use the same one. Subtracting
    // and adding is exact because a valid code never carries both modifiers; with both set the sum
    // would carry into another bit.
    if (mods & ShaderType_CxformPremultiplied)
        mods = mods - ShaderType_CxformPremultiplied + ShaderType_Cxform;
    // In these two families the edge modifier selects no separate vertex type: 0x821 expects
    // 0x801.
    if (family == 0x801 || family == 0x2001)
        mods &= ~ShaderType_EdgeAA;
    // 0x1a0000 also allows F1, which 0x180000 does not. F1 has been removed by now, so the result
    // is still a valid code of 0x180000.
    if (family == 0x1a0000)
        family = 0x180000;
    if (family == kShaderTypeGradient) // the one-texture vertex programs
        family = 0x1;
    if (family == kShaderTypeDistanceField) // the glyph images' vertex programs
        family = 0x88000;
    return family + mods;
}

// Copies the bytes instead of casting the pointer, because byte code need not be aligned for a
// 32-bit read. The value comes out in the byte order of the host, which matches the little-endian
// containers on the usual targets.
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// A group is the one-based position of a code in the ascending list of valid codes, and 0 stands
// for a code not in the list.
TEST(D3D1xShaderTables, GroupsAreRanksOfTheValidCodes) {
    struct Case {
        int32_t code, group;
    };
    // Gaps in the codes leave no gaps in the ranks: 0x7 would join batch with instance and is
    // invalid, so 0x6 has rank 6 and 0x9 has rank 7. The entries with group 0 cover forbidden
    // pairs such as 0x42 (F0 with F1), modifiers a family lacks, such as density on 0x401, and
    // zero and negative input.
    const Case cases[] = {{1, 1},        {2, 2},      {6, 6},           {9, 7},
                          {0xa, 8},      {0x101, 85}, {0x400000, 1303}, {0x600010, 1317},
                          {0x680000, 1318}, {0x68016c, 1425}, {0x680000 + 0x80, 0},
                          {0x6a0000, 1426}, {0x6a004c, 1443}, {0x6a0000 + 0x10, 0},
                          {0, 0},        {0x7, 0},    {0x41 + 1, 0},    {0x401 + 0x80, 0},
                          {0x100001, 0}, {-1, 0},     {0x600020, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ShaderTypeToGroup(c.code), c.group) << std::hex << c.code;
    // Strictly ascending order also rules out duplicates, without which a rank would not name one
    // code. The loop starts at 1 because it compares each entry with the one before it.
    for (uint32_t i = 1; i < kShaderTypeCount; ++i)
        ASSERT_LT(kShaderTypeCodes[i - 1], kShaderTypeCodes[i]);
}

// Walks the list of valid codes once, checks which modifiers exclude one another, and counts the
// codes per family, so that a family gaining or losing a modifier shows up as a changed count.
TEST(D3D1xShaderTables, FamiliesHaveTheirModifiers) {
    std::map<uint32_t, uint32_t> perFamily;
    uint32_t others = 0;
    for (uint32_t code : kShaderTypeCodes) {
        uint32_t family, mods;
        if (!SplitShaderType(code, &family, &mods)) {
            // Codes that do not split have no modifiers to check; they are only counted, for the
            // total below.
            ++others;
            continue;
        }
        ++perFamily[family];
        EXPECT_FALSE((mods & ShaderType_F0) && (mods & ShaderType_F1)) << std::hex << code;
        EXPECT_FALSE((mods & ShaderType_Batch) && (mods & ShaderType_Instance)) << std::hex << code;
        EXPECT_FALSE((mods & ShaderType_Cxform) && (mods & ShaderType_CxformPremultiplied))
            << std::hex << code;
        // Density goes neither with an output variant nor with a colour transform; batch,
        // instance, 3D and edge anti-aliasing remain possible beside it.
        if (mods & ShaderType_Density) {
            EXPECT_EQ(
                mods & (ShaderType_F0 | ShaderType_F1 | ShaderType_Cxform | ShaderType_CxformPremultiplied),
                0u)
                << std::hex << code;
        }
    }
    // Where 120 comes from: three outputs (plain, F0, F1), three submissions (single, batch,
    // instance), 3D or not, three transform choices and edge anti-aliasing or not make 3 x 3 x 2 x
    // 3 x 2 = 108. Density adds 3 x 2 x 2 = 12. A family missing from the list would read as 0
    // here, because the map creates the entry on lookup.
    for (uint32_t base : {0x1u, 0x201u, 0x801u, 0x1001u, 0x2001u, 0x4001u})
        EXPECT_EQ(perFamily[base], 120u) << std::hex << base;
    // The same 108 combinations without the 12 density ones.
    EXPECT_EQ(perFamily[0x401], 108u);
    EXPECT_EQ(perFamily[0x80000], 18u);
    EXPECT_EQ(perFamily[0x88000], 24u);
    EXPECT_EQ(perFamily[0x90000], 42u);
    EXPECT_EQ(perFamily[0xc0000], 42u);
    EXPECT_EQ(perFamily[0x100000], 1u);
    // 0x180000 lacks F1, so two outputs are left: 2 x 3 x 2 x 3 x 2 = 72, plus 12 with density.
    EXPECT_EQ(perFamily[0x180000], 84u);
    EXPECT_EQ(perFamily[0x1c0000], 84u);
    EXPECT_EQ(perFamily[0x1a0000], 120u);
    EXPECT_EQ(perFamily[kShaderTypeGradient], 108u); // the one-texture modifiers without density
    EXPECT_EQ(perFamily[kShaderTypeDistanceField], 18u); // the glyph family's without density
    // The family counts above and these 74 add up to 1443, the rank that the group test expects
    // for 0x6a004c. Adding a family or a standalone code moves the ranks of all codes after it.
    EXPECT_EQ(others, 74u);
    EXPECT_FALSE(IsValidCode(0x401 + ShaderType_Density));
    EXPECT_FALSE(IsValidCode(0x180000 + ShaderType_F1));
    EXPECT_TRUE(IsValidCode(0x1a0000 + ShaderType_F1));
}

// The vertex programs hand the colour transform on in vCxMul and vCxAdd; one without a
// transform passes its texture rectangle in vCxAdd instead (the displacement map reads it). So
// every drawing program with a transform must take it from its vertex program.
TEST(D3D1xShaderTables, ColourTransformsComeFromTheVertexProgram) {
    int checked = 0;
    for (uint32_t code : kShaderTypeCodes) {
        uint32_t family, mods;
        // Only codes with either form of the transform matter. The split comes first because mods
        // has no value when it fails.
        if (!SplitShaderType(code, &family, &mods) ||
            !(mods & (ShaderType_Cxform | ShaderType_CxformPremultiplied)))
            continue;
        for (int32_t v = 0; v < 4; ++v) {
            const VertexShaderDesc* d = ShaderComboTable::GetVertexShaderDesc(int32_t(code), v);
            // Some families have no shaders at all, and instanced codes have none below version 2.
            if (!d)
                continue;
            ++checked;
            // A plain program keeps the uniform in a register of its own (Location), a batched or
            // instanced one inside the per-element array (BatchUniforms), where its own Location
            // is negative. Either place will do.
            EXPECT_TRUE(d->Uniforms[Uniform_cxmul].Location >= 0 ||
                        d->BatchUniforms[Uniform_cxmul].Offset >= 0)
                << std::hex << code << " version " << v;
        }
    }
    // Guards against a loop that skipped nearly everything and so passed without checking.
    EXPECT_GT(checked, 100);
}

// Looks codes up across the four versions. Index 0 means no shader, which fits the null first
// entry of both descriptor tables.
TEST(D3D1xShaderTables, AvailabilityByVersion) {
    for (int32_t v = 0; v < 4; ++v) {
        // 0x201 is a valid code whose family has no shaders, while 0x12345 and 0 are not codes;
        // the lookups answer all of them alike.
        EXPECT_EQ(ShaderComboTable::GetVertexShaderDesc(0x201, v), nullptr);
        EXPECT_EQ(ShaderComboTable::GetFragmentShaderIndex(0x201, v), 0);
        EXPECT_EQ(ShaderComboTable::GetVertexShaderIndex(0x1c0000, v), 0);
        EXPECT_EQ(ShaderComboTable::GetVertexShaderIndex(0x12345, v), 0);
        EXPECT_EQ(ShaderComboTable::GetFragmentShaderIndex(0, v), 0);
        // Versions 2 and 3 are those from feature level 10_0 up. Instancing (0x5), density (0x81)
        // and the 0x280000 range (0x300000) start there.
        bool modern = v >= 2;
        EXPECT_EQ(ShaderComboTable::GetVertexShaderDesc(5, v) != nullptr, modern) << v;
        EXPECT_EQ(ShaderComboTable::GetFragmentShaderIndex(0x81, v) != 0, modern) << v;
        EXPECT_EQ(ShaderComboTable::GetFragmentShaderIndex(0x300000, v) != 0, modern) << v;
        EXPECT_NE(ShaderComboTable::GetVertexShaderDesc(0x600010, v), nullptr);
    }
    // One past the last version must give 0 for a code that exists in the others.
    EXPECT_EQ(ShaderComboTable::GetVertexShaderIndex(1, 4), 0);
    EXPECT_TRUE(IsShaderVersionSupported(3));
    EXPECT_FALSE(IsShaderVersionSupported(4));
    // F0 is fragment-only, 3D vertex-only.
    EXPECT_EQ(ShaderComboTable::GetVertexShaderIndex(2, 0), ShaderComboTable::GetVertexShaderIndex(1, 0));
    // 0x9 is 0x1 with the 3D modifier: the two share a fragment descriptor but have different
    // vertex descriptors.
    EXPECT_EQ(ShaderComboTable::GetFragmentShaderIndex(9, 3), ShaderComboTable::GetFragmentShaderIndex(1, 3));
    EXPECT_NE(ShaderComboTable::GetVertexShaderIndex(9, 3), ShaderComboTable::GetVertexShaderIndex(1, 3));
}

// Compares each code and version in the tables with the relations written out at the top of the
// file: whether shaders exist, and which vertex and fragment types they carry.
TEST(D3D1xShaderTables, EveryRecordFollowsTheRelations) {
    std::set<uint32_t> flagValues;
    for (uint32_t g = 1; g <= kShaderTypeCount; ++g) {
        uint32_t code = kShaderTypeCodes[g - 1];
        uint32_t family = 0, mods = 0;
        bool drawing = SplitShaderType(code, &family, &mods);
        // These five families have valid codes and ranks but no program in either stage, at any
        // version.
        bool none = (drawing && (family == 0x201 || family == 0x1001 || family == 0x4001 ||
                                 family == 0xc0000 || family == 0x1c0000));
        for (int32_t v = 0; v < 4; ++v) {
            const VertexShaderDesc* vd = ShaderComboTable::GetVertexShaderDesc(int32_t(code), v);
            int32_t fi = ShaderComboTable::GetFragmentShaderIndex(int32_t(code), v);
            bool expected = !none;
            // Below version 2, instanced and density codes and the 0x280000 range are missing too.
            // So 0x5 is expected to be null at versions 0 and 1 and present at 2 and 3.
            if (v < 2 && ((drawing && (mods & (ShaderType_Instance | ShaderType_Density))) ||
                          (code >= 0x280000 && code < 0x380000)))
                expected = false;
            ASSERT_EQ(vd != nullptr, expected) << std::hex << code << " v" << v;
            // Both stages must exist together. Stopping the test on a mismatch is what allows the
            // table lookup below to use fi without another check.
            ASSERT_EQ(fi != 0, expected) << std::hex << code << " v" << v;
            if (!vd)
                continue;
            const FragmentShaderDesc* fd = kFragmentShaderDescTable[fi];
            EXPECT_EQ(vd->Version, uint32_t(v));
            EXPECT_EQ(fd->Version, uint32_t(v));
            EXPECT_EQ(vd->Type, ExpectedVertexType(code)) << std::hex << code;
            EXPECT_EQ(fd->Type, ExpectedFragmentType(code)) << std::hex << code;
            flagValues.insert(uint32_t(vd->Flags));
            flagValues.insert(uint32_t(fd->Flags));
        }
    }
    // The flag values are gathered first and checked once each, so a bad value is reported once
    // and not for each descriptor that has it. A negative flag turns into a huge unsigned number
    // and fails as well.
    for (uint32_t f : flagValues)
        EXPECT_TRUE(f <= 5 || (f >= 8 && f <= 13) || f == 18) << f;
}

// Checks the container of every descriptor and counts descriptors and distinct byte codes. Byte
// codes are told apart by address, so two equal arrays at different addresses would count as two.
TEST(D3D1xShaderTables, CountsAndByteCode) {
    uint32_t vertexPerVersion[4] = {}, fragmentPerVersion[4] = {};
    std::map<const uint8_t*, uint32_t> vertexCodes, fragmentCodes;
    EXPECT_EQ(kVertexShaderDescTable[0], nullptr);
    EXPECT_EQ(kFragmentShaderDescTable[0], nullptr);
    // A DXBC container starts with its four-letter tag and stores its total length at byte 24;
    // that length must equal the size in the descriptor, or the record lookup and the device would
    // disagree with the table.
    auto checkContainer = [](const uint8_t* code, uint32_t length) {
        EXPECT_EQ(std::memcmp(code, "DXBC", 4), 0);
        EXPECT_EQ(Read32(code + 24), length);
        EXPECT_NE(FindShaderProgramRecord(code, length), nullptr);
    };
    for (uint32_t i = 1; i <= kVertexShaderDescCount; ++i) {
        const VertexShaderDesc* d = kVertexShaderDescTable[i];
        ++vertexPerVersion[d->Version];
        checkContainer(d->ByteCode, d->ByteCodeSize);
        // emplace leaves an existing entry alone, so it->second holds the version of the first
        // descriptor that used this byte code.
        auto [it, added] = vertexCodes.emplace(d->ByteCode, d->Version);
        if (!added) {
            EXPECT_EQ(it->second, d->Version) << "byte code shared across versions";
        }
        EXPECT_GE(d->AttributeCount, 1);
        EXPECT_LE(d->AttributeCount, 4);
        // Names must ascend strictly, which also forbids repeats. They are wrapped in std::string
        // because comparing the bare pointers would compare addresses.
        for (int32_t a = 1; a < d->AttributeCount; ++a)
            EXPECT_LT(std::string(d->Attributes[a - 1].Name), std::string(d->Attributes[a].Name));
        // Slots past the count stay null, so a reader may stop at the count or at the first null
        // name.
        for (int32_t a = d->AttributeCount; a < 4; ++a)
            EXPECT_EQ(d->Attributes[a].Name, nullptr);
    }
    for (uint32_t i = 1; i <= kFragmentShaderDescCount; ++i) {
        const FragmentShaderDesc* d = kFragmentShaderDescTable[i];
        ++fragmentPerVersion[d->Version];
        checkContainer(d->ByteCode, d->ByteCodeSize);
        auto [it, added] = fragmentCodes.emplace(d->ByteCode, d->Version);
        if (!added) {
            EXPECT_EQ(it->second, d->Version);
        }
    }
    // Together 84 + 84 + 173 + 173 = 514 vertex descriptors, which share the 336 byte codes
    // counted below.
    EXPECT_EQ(vertexPerVersion[0], 84u);
    EXPECT_EQ(vertexPerVersion[1], 84u);
    EXPECT_EQ(vertexPerVersion[2], 173u);
    EXPECT_EQ(vertexPerVersion[3], 173u);
    // The gradient family adds 36 fragment descriptors per version up to 9_3 and 54 above (no
    // instancing there), and 18 programs per version (batching does not change the fragment).
    // The distance-field family adds 6 and 9 (its vertex programs are the glyph family's) and 3
    // programs per version.
    EXPECT_EQ(fragmentPerVersion[0], 239u + 36u + 6u);
    EXPECT_EQ(fragmentPerVersion[1], 239u + 36u + 6u);
    // The 54 is half of the 108 gradient codes, since 3D does not reach the fragment type. A third
    // of the 54 are instanced, which leaves the 36 of the lower versions. The 9 and 6 follow in
    // the same way from the 18 distance-field codes.
    EXPECT_EQ(fragmentPerVersion[2], 432u + 54u + 9u);
    EXPECT_EQ(fragmentPerVersion[3], 432u + 54u + 9u);
    EXPECT_EQ(vertexCodes.size(), 336u);
    // Per-version program counts can simply be multiplied by four (18 x 4 = 72, 3 x 4 = 12)
    // because no byte code is shared across versions.
    EXPECT_EQ(fragmentCodes.size(), 650u + 72u + 12u);
    EXPECT_EQ(vertexCodes.size() + fragmentCodes.size(), size_t(kShaderProgramCount));
}

// A shader object is made once per byte code and serves each descriptor that points to it, so
// those descriptors must agree on registers, batch layout and input semantics. Each is compared
// with the first one seen for its byte code.
TEST(D3D1xShaderTables, DescriptorsSharingByteCodeShareTheirInterface) {
    std::map<const uint8_t*, const VertexShaderDesc*> first;
    for (const VertexShaderDesc& d : kVertexShaderDescs) {
        auto [it, added] = first.emplace(d.ByteCode, &d);
        if (added)
            continue;
        const VertexShaderDesc& o = *it->second;
        EXPECT_EQ(std::memcmp(d.Uniforms, o.Uniforms, sizeof(UniformRecord) * kUniformCount), 0)
            << std::hex << d.Type;
        EXPECT_EQ(std::memcmp(d.BatchUniforms, o.BatchUniforms, sizeof(BatchUniformRecord) * kUniformCount),
                  0);
        // Must hold before the loop: past its count a descriptor has null names, which cannot be
        // turned into strings.
        ASSERT_EQ(d.AttributeCount, o.AttributeCount) << std::hex << d.Type;
        for (int32_t a = 0; a < d.AttributeCount; ++a)
            EXPECT_EQ(std::string(d.Attributes[a].SemanticName), o.Attributes[a].SemanticName);
    }
    std::map<const uint8_t*, const FragmentShaderDesc*> firstF;
    for (const FragmentShaderDesc& d : kFragmentShaderDescs) {
        auto [it, added] = firstF.emplace(d.ByteCode, &d);
        if (!added) {
            EXPECT_EQ(std::memcmp(d.Uniforms, it->second->Uniforms, sizeof(UniformRecord) * kUniformCount),
                      0);
        }
    }
}

// Checks the layouts of a few chosen programs by value, then the register and shadow bounds of
// every descriptor.
TEST(D3D1xShaderTables, UniformLayouts) {
    // A plain batched texture program, then with a colour transform.
    const VertexShaderDesc* plain = ShaderComboTable::GetVertexShaderDesc(0x3, 3);
    ASSERT_NE(plain, nullptr);
    // Batch offsets and sizes count registers of four floats. The matrix takes registers 0 and 1
    // and the texture matrix 2 and 3, so an element has a stride of 4 and the matrix of element 2
    // starts at register 8.
    EXPECT_EQ(plain->BatchUniforms[Uniform_mvp].Array, Uniform_vfuniforms);
    EXPECT_EQ(plain->BatchUniforms[Uniform_mvp].Offset, 0);
    EXPECT_EQ(plain->BatchUniforms[Uniform_mvp].Size, 2);
    EXPECT_EQ(plain->BatchUniforms[Uniform_texgen].Offset, 2);
    EXPECT_EQ(plain->BatchUniforms[Uniform_texgen].Size, 2);
    EXPECT_EQ(plain->Uniforms[Uniform_vfuniforms].BatchStride, 4);
    // An offset of -1 marks a uniform that the batch element does not hold.
    EXPECT_EQ(plain->BatchUniforms[Uniform_cxadd].Offset, -1);
    const VertexShaderDesc* cx = ShaderComboTable::GetVertexShaderDesc(0x13, 3);
    ASSERT_NE(cx, nullptr);
    // The transform goes in front and pushes the rest back: 1 + 1 + 2 + 2 registers give the
    // stride of 6. Code that fills the array must take offsets from the descriptor and not assume
    // that the matrix comes first.
    EXPECT_EQ(cx->BatchUniforms[Uniform_cxadd].Offset, 0);
    EXPECT_EQ(cx->BatchUniforms[Uniform_cxmul].Offset, 1);
    EXPECT_EQ(cx->BatchUniforms[Uniform_mvp].Offset, 2);
    EXPECT_EQ(cx->BatchUniforms[Uniform_texgen].Offset, 4);
    EXPECT_EQ(cx->Uniforms[Uniform_vfuniforms].BatchStride, 6);
    // Attributes of the edge-AA vertex colour program: the colour, the factor as COLOR 1, position.
    const VertexShaderDesc* aa = ShaderComboTable::GetVertexShaderDesc(0x421, 0);
    ASSERT_EQ(aa->AttributeCount, 3);
    EXPECT_STREQ(aa->Attributes[0].Name, "acolor");
    EXPECT_STREQ(aa->Attributes[1].Name, "afactor");
    EXPECT_EQ(aa->Attributes[1].SemanticIndex, 1u);
    EXPECT_STREQ(aa->Attributes[2].SemanticName, "POSITION");
    // The position semantic depends on the version: POSITION at version 0, SV_Position at version
    // 2. An input layout must use the name from the descriptor of the version in use.
    EXPECT_STREQ(ShaderComboTable::GetVertexShaderDesc(0x421, 2)->Attributes[2].SemanticName, "SV_Position");

    // Register limits and shadow placement of every descriptor.
    for (const VertexShaderDesc& d : kVertexShaderDescs) {
        for (uint32_t u = 0; u < kUniformCount; ++u) {
            const UniformRecord& r = d.Uniforms[u];
            // A negative location means the stage lacks the uniform; cast to unsigned below, it
            // would become a huge register number.
            if (r.Location < 0)
                continue;
            // Size counts floats and is rounded up to whole registers: 8 floats take 2 registers,
            // 9 would take 3.
            EXPECT_LE(uint32_t(r.Location) + uint32_t(r.Size + 3) / 4, kVertexRegisterLimit)
                << std::hex << d.Type;
            // The shadow mirrors the registers float by float, so register 3 starts at float 12.
            // Vertex values must end at or before kFragmentShadowBase, where the fragment values
            // begin, or setting one stage would overwrite the other.
            EXPECT_EQ(r.ShadowOffset, r.Location * 4);
            EXPECT_LE(uint32_t(r.ShadowOffset + r.Size), kFragmentShadowBase);
        }
        const UniformRecord& batch = d.Uniforms[Uniform_vfuniforms];
        if (batch.Location >= 0) {
            // The array holds 24 elements of BatchStride registers, counted in floats: a stride of
            // 4 gives 384 floats, a stride of 6 gives 576.
            EXPECT_EQ(batch.Size, 24 * batch.BatchStride * 4);
        }
        // Instanced programs read their elements from the instance block, which must hold
        // the HAL's instance limit of the largest element.
        if (batch.Location >= 0 && (d.Flags & ShaderFlag_Instanced)) {
            // A stride of zero would meet both limits below without meaning anything, so it is
            // ruled out first.
            EXPECT_GT(batch.BatchStride, 0) << std::hex << d.Type;
            EXPECT_LE(uint32_t(batch.BatchStride), kInstanceElementLimit) << std::hex << d.Type;
            EXPECT_LE(kInstanceLimit * batch.BatchStride, kInstanceRegisterLimit) << std::hex << d.Type;
        }
    }
    for (const FragmentShaderDesc& d : kFragmentShaderDescs) {
        for (uint32_t u = 0; u < kUniformCount; ++u) {
            const UniformRecord& r = d.Uniforms[u];
            // Texture uniforms are left out because the register and shadow arithmetic applies
            // only to float constants.
            if (r.Location < 0 || r.Texture)
                continue;
            EXPECT_LE(uint32_t(r.Location) + uint32_t(r.Size + 3) / 4, kFragmentRegisterLimit)
                << std::hex << d.Type;
            EXPECT_EQ(r.ShadowOffset, r.Location * 4 + int32_t(kFragmentShadowBase));
            EXPECT_LE(uint32_t(r.ShadowOffset + r.Size), kUniformShadowFloats);
        }
    }
    const FragmentShaderDesc* video = ShaderComboTable::GetFragmentShaderDesc(0x1a0000, 0);
    EXPECT_EQ(video->Uniforms[Uniform_tex].Size, 4);
    EXPECT_EQ(video->Uniforms[Uniform_tex].Texture, 1);
    // Density programs exist from version 2 up, so a lower version would give a null descriptor
    // here.
    const FragmentShaderDesc* density = ShaderComboTable::GetFragmentShaderDesc(0x81, 2);
    EXPECT_EQ(density->Uniforms[Uniform_textureDims].ElementSize, 2);
    EXPECT_EQ(density->Uniforms[Uniform_mipLevels].Size, 1);
}

// Damages a copy of a real container in one way at a time, checking the intact one first so that
// each refusal is due to the change.
TEST(D3D1xShaderTables, ContainersOutsideTheRulesAreRefused) {
    const VertexShaderDesc* d = kVertexShaderDescTable[1];
    std::vector<uint8_t> bytes(d->ByteCode, d->ByteCode + d->ByteCodeSize);
    EXPECT_NE(FindShaderProgramRecord(bytes.data(), uint32_t(bytes.size())), nullptr);
    // The bytes are intact and only the stated length is one short, which is enough to find no
    // record.
    EXPECT_EQ(FindShaderProgramRecord(bytes.data(), uint32_t(bytes.size() - 1)), nullptr);
    bytes[0] = 'X';
    EXPECT_EQ(FindShaderProgramRecord(bytes.data(), uint32_t(bytes.size())), nullptr);
    // The device refuses a container whose size field is not its length.
    bytes.assign(d->ByteCode, d->ByteCode + d->ByteCodeSize);
    // The fresh copy undoes the changed tag; now only the length field at byte 24 is wrong, by 4.
    uint32_t wrong = uint32_t(bytes.size()) + 4;
    std::memcpy(&bytes[24], &wrong, 4);
    // Runs before the refusals, so that a null result cannot come from a program that had not been
    // prepared.
    ASSERT_TRUE(EnsureShaderProgram(*FindShaderProgramRecord(d->ByteCode, d->ByteCodeSize)));
    EXPECT_EQ(Gpu::ResolveShaderByteCode(bytes.data(), bytes.size(), Gpu::ShaderStage::Vertex, "test"),
              nullptr);
    EXPECT_NE(Gpu::ResolveShaderByteCode(d->ByteCode, d->ByteCodeSize, Gpu::ShaderStage::Vertex, "test"),
              nullptr);
    // The same intact vertex container is refused when asked for as a pixel shader: the stage is
    // part of the match.
    EXPECT_EQ(Gpu::ResolveShaderByteCode(d->ByteCode, d->ByteCodeSize, Gpu::ShaderStage::Pixel, "test"),
              nullptr);
}

using D3D1xShaderProgramsTest = Testing::D3D1xDeviceFixture;

// Every composed program of every version compiles; an eager start makes the shaders of its
// version once per byte code.
TEST_F(D3D1xShaderProgramsTest, EveryProgramCompiles) {
    StartDevice(0); // eager: every shader of the device's version is made at start
    for (const ShaderProgramRecord& p : kShaderPrograms) {
        // The program has to be ensured before the device is given its byte code.
        ASSERT_TRUE(EnsureShaderProgram(p)) << std::hex << p.Type;
        // DescIndex counts within the table of the record's own stage, so Stage must choose the
        // table before the index is used.
        const uint8_t* code = p.Stage == 1 ? kVertexShaderDescTable[p.DescIndex]->ByteCode
                                           : kFragmentShaderDescTable[p.DescIndex]->ByteCode;
        uint32_t size = p.Stage == 1 ? kVertexShaderDescTable[p.DescIndex]->ByteCodeSize
                                     : kFragmentShaderDescTable[p.DescIndex]->ByteCodeSize;
        if (p.Stage == 1) {
            Gpu::Ref<Gpu::VertexShader> vs;
            // The composed source is printed on failure, since the type and version alone do not
            // show what failed to compile.
            EXPECT_TRUE(Gpu::Succeeded(device->CreateVertexShader(code, size, vs.Put())))
                << std::hex << p.Type << " v" << int(p.Version) << "\n"
                << ComposeShaderGlsl(p);
        } else {
            Gpu::Ref<Gpu::PixelShader> ps;
            EXPECT_TRUE(Gpu::Succeeded(device->CreatePixelShader(code, size, ps.Put())))
                << std::hex << p.Type << " v" << int(p.Version) << "\n"
                << ComposeShaderGlsl(p);
        }
    }
    EXPECT_EQ(hal->GetShaderManager().GetShaderVersion(), 3u);
    // These are the shaders the eager start made for version 3 only. The ones created in the loop
    // come straight from the device and do not enter the manager's maps.
    EXPECT_EQ(hal->GetShaderManager().GetVertexShaderMapSize(), 100u);
    // and the gradient and distance-field families
    EXPECT_EQ(hal->GetShaderManager().GetPixelShaderMapSize(), 194u + 18u + 3u);
}

namespace {
// The log sink is a plain function that receives only the line, so the list to fill has to be
// reached through a global.
std::vector<std::string>* gD3D1xDeviceLog = nullptr;
void D3D1xCollectLog(const char* line) {
    // The text is copied into the list, so the caller's buffer need not outlive the call. With no
    // list set the line is dropped.
    if (gD3D1xDeviceLog)
        gD3D1xDeviceLog->push_back(line);
}
} // namespace

// Vertex and fragment programs of a code link: every family base with each modifier alone and in
// pairs, and every code of the other families, drawn once at version 3.
TEST_F(D3D1xShaderProgramsTest, PairedProgramsLinkAndDraw) {
    StartDevice();
    std::vector<std::string> lines;
    gD3D1xDeviceLog = &lines;
    Gpu::SetLogSink(D3D1xCollectLog);
    Gpu::BufferDesc bd;
    // Three vertices of 64 bytes, room for four attributes of up to 16 bytes each. All bytes are
    // zero, so the triangle has no area: the draws are there to link programs, not to produce
    // pixels.
    bd.byteWidth = 64 * 3;
    bd.bindFlags = Gpu::kBindVertexBuffer;
    std::vector<uint8_t> zeros(bd.byteWidth, 0);
    Gpu::SubresourceData init{zeros.data(), 0, 0};
    Gpu::Ref<Gpu::Buffer> vertices;
    ASSERT_TRUE(Gpu::Succeeded(device->CreateBuffer(bd, &init, vertices.Put())));
    Gpu::Buffer* vb = vertices.Get();
    uint32_t stride = 64, offset = 0;
    immediate->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    // Many codes resolve to the same two byte codes; each pair is linked once.
    std::set<std::pair<const uint8_t*, const uint8_t*>> seen;
    uint32_t drawn = 0, twins = 0;
    for (uint32_t code : kShaderTypeCodes) {
        uint32_t family, mods;
        // Only codes that split are thinned out, to at most two modifiers. Standalone codes always
        // go on.
        if (SplitShaderType(code, &family, &mods) && __builtin_popcount(mods) > 2)
            continue;
        const VertexShaderDesc* vd = ShaderComboTable::GetVertexShaderDesc(int32_t(code), 3);
        const FragmentShaderDesc* fd = ShaderComboTable::GetFragmentShaderDesc(int32_t(code), 3);
        // Testing vd alone is enough, because the two stages exist together or not at all. insert
        // reports false for a pair already drawn.
        if (!vd || !seen.insert({vd->ByteCode, fd->ByteCode}).second)
            continue;
        ASSERT_TRUE(EnsureShaderProgram(*FindShaderProgramRecord(vd->ByteCode, vd->ByteCodeSize)));
        ASSERT_TRUE(EnsureShaderProgram(*FindShaderProgramRecord(fd->ByteCode, fd->ByteCodeSize)));
        Gpu::Ref<Gpu::VertexShader> vs;
        Gpu::Ref<Gpu::PixelShader> ps;
        Gpu::Ref<Gpu::InputLayout> layout;
        ASSERT_TRUE(Gpu::Succeeded(device->CreateVertexShader(vd->ByteCode, vd->ByteCodeSize, vs.Put())));
        ASSERT_TRUE(Gpu::Succeeded(device->CreatePixelShader(fd->ByteCode, fd->ByteCodeSize, ps.Put())));
        // Four is the most attributes a descriptor may have, as CountsAndByteCode checks.
        Gpu::InputElementDesc elements[4];
        for (int32_t a = 0; a < vd->AttributeCount; ++a) {
            elements[a].semanticName = vd->Attributes[a].SemanticName;
            elements[a].semanticIndex = vd->Attributes[a].SemanticIndex;
            elements[a].format = Gpu::Format(vd->Attributes[a].DxgiFormat);
        }
        ASSERT_TRUE(Gpu::Succeeded(device->CreateInputLayout(elements, uint32_t(vd->AttributeCount),
                                                             vd->ByteCode, vd->ByteCodeSize, layout.Put())))
            << std::hex << code;
        immediate->IASetInputLayout(layout.Get());
        immediate->VSSetShader(vs.Get());
        immediate->PSSetShader(ps.Get());
        // The draw brings both stages together. It returns nothing, so trouble can only show up
        // through the log sink.
        immediate->Draw(3, 0);
        ++drawn;
        // An edge anti-aliased fragment program's band-edge twin links with the same vertex
        // program; it reads the band's factor alone.
        const ShaderProgramRecord& fp = *FindShaderProgramRecord(fd->ByteCode, fd->ByteCodeSize);
        // This overwrites family and mods with those of the fragment program's own record, whose
        // type can differ from the code being drawn; the next pass splits afresh.
        const bool edgeAA = SplitShaderType(fp.Type, &family, &mods) && (mods & ShaderType_EdgeAA);
        ASSERT_EQ(HasBandEdgeTwin(fp), edgeAA) << std::hex << fp.Type;
        if (!edgeAA) {
            // Asking for the twin of a program that has none must fail and not hand back the
            // ordinary program.
            EXPECT_FALSE(EnsureShaderProgram(fp, true)) << std::hex << fp.Type;
            continue;
        }
        ASSERT_TRUE(EnsureShaderProgram(fp, true)) << std::hex << fp.Type;
        EXPECT_NE(ComposeShaderGlsl(fp).find("edgeCoverage()"), std::string::npos);
        const std::string twin = ComposeShaderGlsl(fp, true);
        // The search leaves out the parentheses, so a leftover definition would fail the test as
        // well as a call.
        EXPECT_EQ(twin.find("edgeCoverage"), std::string::npos) << twin;
        EXPECT_NE(twin.find("c.a *= vEdge;"), std::string::npos) << twin;
        // The twin has no container in the descriptor tables. A small record with magic, stage,
        // program id and version takes its place as byte code, and its size is passed as the
        // length.
        const Gpu::ShaderByteCode twinCode{Gpu::kShaderByteCodeMagic, Gpu::ShaderStage::Pixel,
                                           BandEdgeProgramId(fp), fp.Version};
        Gpu::Ref<Gpu::PixelShader> twinShader;
        ASSERT_TRUE(Gpu::Succeeded(device->CreatePixelShader(&twinCode, sizeof(twinCode), twinShader.Put())))
            << std::hex << code;
        // Only the pixel shader is swapped; the vertex shader and input layout of the first draw
        // stay bound, so the twin is linked against the same vertex program.
        immediate->PSSetShader(twinShader.Get());
        immediate->Draw(3, 0);
        ++twins;
    }
    // Flushed while the sink is still attached, so messages from the submitted draws can reach the
    // list.
    immediate->Flush();
    Gpu::SetLogSink(nullptr);
    gD3D1xDeviceLog = nullptr;
    // Lower bounds that catch a filter skipping nearly all codes, which would otherwise pass
    // unnoticed.
    EXPECT_GT(drawn, 100u);
    EXPECT_GT(twins, 20u);
    // Any line the device logged during the run counts as a failure, with its text as the message.
    for (const std::string& line : lines)
        ADD_FAILURE() << line;
}
