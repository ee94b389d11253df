// Composition of the renderer's GLSL programs from their feature codes, and their registration
// with the device's program library.
#include "render/d3d11/ShaderSource.h"

#include <cstdio>
#include <mutex>

namespace Rediduduv {
namespace Render {
namespace D3D1x {

namespace Gpu = Platform::Gpu;

namespace {

struct ShaderSourceText {
    std::string Text;
    bool Registered = false;
};

std::mutex shaderSourceMutex;
ShaderSourceText shaderSourceTexts[kShaderProgramCount];

std::string ShaderSourceFormat(const char* format, int a, int b = 0, int c = 0) {
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), format, a, b, c);
    return buffer;
}

bool ShaderSourceHasAttribute(const VertexShaderDesc& desc, const char* name) {
    for (int32_t i = 0; i < desc.AttributeCount; ++i)
        if (std::string(desc.Attributes[i].Name) == name)
            return true;
    return false;
}

int ShaderSourceRegisters(const UniformRecord& u) {
    return u.Size <= 0 ? 0 : (u.Size + 3) / 4;
}

// The expression of register k of a vertex uniform: direct, or inside this vertex's batch
// element.
std::string ShaderSourceVertexReg(const VertexShaderDesc& desc, UniformId id, int k) {
    const BatchUniformRecord& b = desc.BatchUniforms[id];
    if (b.Offset >= 0)
        return ShaderSourceFormat("vc[batchBase + %d]", b.Offset + k);
    return ShaderSourceFormat("vc[%d]", desc.Uniforms[id].Location + k);
}

bool ShaderSourceVertexHas(const VertexShaderDesc& desc, UniformId id) {
    return desc.BatchUniforms[id].Offset >= 0 || desc.Uniforms[id].Location >= 0;
}

std::string ComposeVertex(const VertexShaderDesc& desc) {
    std::string s = "#version 330 core\n";
    int registers = 1;
    for (uint32_t i = 0; i < kUniformCount; ++i) {
        const UniformRecord& u = desc.Uniforms[i];
        if (u.Location >= 0 && !u.Texture && u.Location + ShaderSourceRegisters(u) > registers)
            registers = u.Location + ShaderSourceRegisters(u);
    }
    s += ShaderSourceFormat("layout(std140) uniform VSConstants0 { vec4 vc[%d]; };\n", registers);
    for (int32_t i = 0; i < desc.AttributeCount; ++i)
        s += ShaderSourceFormat("layout(location = %d) in vec4 ", i) + desc.Attributes[i].Name + ";\n";
    s += "out vec4 vColor;\nout vec2 vTc0;\nout vec2 vTc1;\nout float vFactor;\nout float vEdge;\n"
         "out vec4 vCxMul;\nout vec4 vCxAdd;\n"
         "void main() {\n";
    bool factor = ShaderSourceHasAttribute(desc, "afactor");
    if (desc.Uniforms[Uniform_vfuniforms].Location >= 0) {
        int stride = desc.Uniforms[Uniform_vfuniforms].BatchStride;
        if (desc.Flags & ShaderFlag_Instanced)
            s += "    int batchIndex = gl_InstanceID;\n";
        else if (ShaderSourceHasAttribute(desc, "vbatch"))
            s += "    int batchIndex = int(vbatch.x + 0.5);\n";
        else // the batch index rides in the factor's third byte
            s += "    int batchIndex = int(afactor.z * 255.0 + 0.5);\n";
        s += ShaderSourceFormat("    int batchBase = batchIndex * %d;\n", stride);
    }
    s += "    vec4 p = vec4(pos.xy, 0.0, 1.0);\n";
    bool is3D = desc.BatchUniforms[Uniform_mvp].Offset >= 0 ? desc.BatchUniforms[Uniform_mvp].Size == 4
                                                            : desc.Uniforms[Uniform_mvp].Size == 16;
    auto mvp = [&](int k) { return ShaderSourceVertexReg(desc, Uniform_mvp, k); };
    if (is3D)
        s += "    gl_Position = vec4(dot(" + mvp(0) + ", p), dot(" + mvp(1) + ", p), dot(" + mvp(2) +
             ", p), dot(" + mvp(3) + ", p));\n";
    else
        s += "    gl_Position = vec4(dot(" + mvp(0) + ", p), dot(" + mvp(1) + ", p), 0.0, 1.0);\n";
    s += "    vColor = vec4(1.0);\n    vTc0 = vec2(0.0);\n    vTc1 = vec2(0.0);\n    vFactor = 0.0;\n"
         "    vEdge = 1.0;\n    vCxMul = vec4(1.0);\n    vCxAdd = vec4(0.0);\n";
    if (ShaderSourceVertexHas(desc, Uniform_texgen)) {
        auto tg = [&](int k) { return ShaderSourceVertexReg(desc, Uniform_texgen, k); };
        s += "    vTc0 = vec2(dot(" + tg(0) + ", p), dot(" + tg(1) + ", p));\n";
        int rows = desc.BatchUniforms[Uniform_texgen].Offset >= 0 ? desc.BatchUniforms[Uniform_texgen].Size
                                                                  : desc.Uniforms[Uniform_texgen].Size / 4;
        if (rows >= 4)
            s += "    vTc1 = vec2(dot(" + tg(2) + ", p), dot(" + tg(3) + ", p));\n";
    }
    if (ShaderSourceHasAttribute(desc, "atc"))
        s += "    vTc0 = atc.xy;\n";
    if (ShaderSourceHasAttribute(desc, "acolor"))
        s += "    vColor = acolor;\n";
    if (factor)
        s += "    vFactor = afactor.x;\n    vEdge = afactor.w;\n";
    if (ShaderSourceVertexHas(desc, Uniform_cxmul)) {
        s += "    vCxMul = " + ShaderSourceVertexReg(desc, Uniform_cxmul, 0) + ";\n";
        s += "    vCxAdd = " + ShaderSourceVertexReg(desc, Uniform_cxadd, 0) + ";\n";
        uint32_t family = 0, mods = 0;
        // Vertex colour with vertex coordinates transforms its colour here.
        if (SplitShaderType(desc.Type, &family, &mods) && family == 0x88000)
            s += "    vColor = clamp(vColor * vCxMul + vCxAdd, 0.0, 1.0);\n";
    }
    s += "}\n";
    return s;
}

struct FragmentContext {
    const FragmentShaderDesc* Desc;
    std::string Reg(UniformId id, int k = 0) const {
        return ShaderSourceFormat("pc[%d]", Desc->Uniforms[id].Location + k);
    }
    std::string Tex(UniformId id, int plane = 0) const {
        return ShaderSourceFormat("PSTexture%d", Desc->Uniforms[id].Location + plane);
    }
};

const char* const kShaderSourceUnpremultiply = "    if (c.a > 0.0) c.rgb /= c.a;\n";
const char* const kShaderSourcePremultiply = "    c.rgb *= c.a;\n";

std::string ComposeDrawingFragment(const FragmentContext& f, uint32_t family, uint32_t mods) {
    std::string s;
    switch (family) {
    case 0x401:
        s += "    vec4 c = vColor;\n";
        break;
    case 0x2001:
        s += "    vec4 c = mix(vColor, texture(" + f.Tex(Uniform_tex) + ", vTc0), vFactor);\n";
        break;
    case 0x801:
        s += "    vec4 c = mix(texture(" + f.Tex(Uniform_tex, 0) + ", vTc0), texture(" +
             f.Tex(Uniform_tex, 1) + ", vTc1), vFactor);\n";
        break;
    case 0x80000:
        s += "    vec4 c = " + f.Reg(Uniform_cxmul) + ";\n";
        break;
    case 0x88000:
        s += "    vec4 c = texture(" + f.Tex(Uniform_tex) + ", vTc0) * vColor;\n";
        break;
    case 0x100000:
        s += "    vec4 c = vec4(1.0);\n";
        break;
    case 0x180000:
    case 0x1a0000:
        // Y, Cb, Cr planes (and alpha), video range.
        s += "    float y = (texture(" + f.Tex(Uniform_tex, 0) + ", vTc0).r - 0.0625) * 1.164;\n";
        s += "    float u = texture(" + f.Tex(Uniform_tex, 1) + ", vTc0).r - 0.5;\n";
        s += "    float v = texture(" + f.Tex(Uniform_tex, 2) + ", vTc0).r - 0.5;\n";
        s += "    vec4 c = vec4(clamp(vec3(y + 1.596 * v, y - 0.813 * v - 0.391 * u, y + 2.018 * u), 0.0, "
             "1.0), ";
        s += family == 0x1a0000 ? "texture(" + f.Tex(Uniform_tex, 3) + ", vTc0).r);\n"
                                : std::string("1.0);\n");
        break;
    default: // one texture
        s += "    vec4 c = texture(" + f.Tex(Uniform_tex) + ", vTc0);\n";
        break;
    }
    if (mods & ShaderType_CxformPremultiplied)
        s += kShaderSourceUnpremultiply;
    if (mods & (ShaderType_Cxform | ShaderType_CxformPremultiplied))
        s += "    c = clamp(c * vCxMul + vCxAdd, 0.0, 1.0);\n";
    if (mods & ShaderType_EdgeAA)
        s += "    c.a *= vEdge;\n";
    if (mods & ShaderType_Density) {
        // Texels per pixel against the mip chain: blue where minified past it, red where magnified.
        s += "    vec2 texel = vTc0 * " + f.Reg(Uniform_textureDims) + ".xy;\n";
        s += "    float lod = log2(max(max(length(dFdx(texel)), length(dFdy(texel))), 1e-6));\n";
        s += "    float k = clamp(lod / max(" + f.Reg(Uniform_mipLevels) + ".x, 1.0), -1.0, 1.0);\n";
        s += "    c.rgb = mix(c.rgb, k > 0.0 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0), abs(k) * 0.5);\n";
    }
    if (mods & (ShaderType_CxformPremultiplied | ShaderType_F0))
        s += kShaderSourcePremultiply;
    if (mods & ShaderType_F1)
        s += "    c = vec4(c.a);\n";
    return s;
}

std::string ComposeOtherFragment(const FragmentContext& f, uint32_t type) {
    std::string s;
    if (type >= 0x200000 && type < 0x280000) { // colour matrix over premultiplied contents
        s += "    vec4 c = texture(" + f.Tex(Uniform_tex) + ", vTc0);\n";
        s += kShaderSourceUnpremultiply;
        s += "    c = clamp(vec4(dot(" + f.Reg(Uniform_cxmul, 0) + ", c), dot(" + f.Reg(Uniform_cxmul, 1) +
             ", c), dot(" + f.Reg(Uniform_cxmul, 2) + ", c), dot(" + f.Reg(Uniform_cxmul, 3) + ", c)) + " +
             f.Reg(Uniform_cxadd) + ", 0.0, 1.0);\n";
        s += kShaderSourcePremultiply;
        if (type & 0x20)
            s += "    c *= vEdge;\n";
    } else if (type >= 0x280000 && type < 0x300000) { // box blur pass, one axis or both
        s += "    int nx = int(clamp(" + f.Reg(Uniform_fsize) + ".x, 0.0, 32.0));\n";
        s += "    int ny = int(clamp(" + f.Reg(Uniform_fsize) + ".y, 0.0, 32.0));\n";
        s += "    vec4 c = vec4(0.0);\n";
        if (type & 0x20000) {
            s += "    for (int j = -ny; j <= ny; ++j)\n        for (int i = -nx; i <= nx; ++i)\n";
            s += "            c += texture(" + f.Tex(Uniform_tex) + ", vTc0 + vec2(float(i), float(j)) * " +
                 f.Reg(Uniform_texscale) + ".xy);\n";
            s += "    c /= float((2 * nx + 1) * (2 * ny + 1));\n";
        } else {
            s += "    for (int i = -nx; i <= nx; ++i)\n";
            s += "        c += texture(" + f.Tex(Uniform_tex) + ", vTc0 + float(i) * " +
                 f.Reg(Uniform_texscale) + ".xy);\n";
            s += "    c /= float(2 * nx + 1);\n";
        }
    } else if (type >= 0x300000 && type < 0x380000) { // shadow, glow, bevel final pass
        std::string off = f.Reg(Uniform_offset) + ".xy * " + f.Reg(Uniform_texscale) + ".xy";
        s += "    float a = texture(" + f.Tex(Uniform_tex) + ", vTc0 - " + off + ").a;\n";
        s += "    vec4 c1 = vec4(" + f.Reg(Uniform_scolor) + ".rgb * " + f.Reg(Uniform_scolor) + ".a, " +
             f.Reg(Uniform_scolor) + ".a);\n";
        s += "    vec4 c2 = vec4(" + f.Reg(Uniform_scolor2) + ".rgb * " + f.Reg(Uniform_scolor2) + ".a, " +
             f.Reg(Uniform_scolor2) + ".a);\n";
        bool inner = (type & 0x400) != 0;
        if ((type & 0xff0000) == 0x350000) {
            s += "    float a2 = texture(" + f.Tex(Uniform_tex) + ", vTc0 + " + off + ").a;\n";
            s += "    vec4 sh = c1 * clamp(a - a2, 0.0, 1.0) + c2 * clamp(a2 - a, 0.0, 1.0);\n";
        } else {
            s += inner ? "    vec4 sh = c1 * (1.0 - a);\n" : "    vec4 sh = c1 * a;\n";
        }
        s += "    vec4 src = texture(" + f.Tex(Uniform_srctex) + ", vTc0 * " + f.Reg(Uniform_srctexscale) +
             ".xy + " + f.Reg(Uniform_srctexscale) + ".zw);\n";
        if (inner)
            s += "    sh *= src.a;\n";
        s += "    float strength = clamp(" + f.Reg(Uniform_fsize) +
             ".w == 0.0 ? 1.0 : " + f.Reg(Uniform_fsize) + ".w, 0.0, 1.0);\n    sh *= strength;\n";
        if (type & 0x2000)
            s += "    vec4 c = sh;\n";
        else if (type & 0x1800)
            s += inner ? "    vec4 c = sh;\n" : "    vec4 c = sh * (1.0 - src.a);\n";
        else
            s += inner ? "    vec4 c = src * (1.0 - sh.a) + sh;\n"
                       : "    vec4 c = src + sh * (1.0 - src.a);\n";
    } else if (type >= 0x380000 && type < 0x400000) { // displacement map
        s += "    vec4 m = texture(" + f.Tex(Uniform_maptex) + ", vTc0);\n";
        s += "    vec2 d = (vec2(dot(m, " + f.Reg(Uniform_compx) + "), dot(m, " + f.Reg(Uniform_compy) +
             ")) - 0.5) * " + f.Reg(Uniform_mapScale) + ".xy;\n";
        s += "    vec2 uv = vTc0 + d;\n";
        if (type == 0x380000)
            s += "    uv = fract(uv);\n";
        else if (type == 0x380100)
            s += "    uv = clamp(uv, 0.0, 1.0);\n";
        s += "    vec4 c = texture(" + f.Tex(Uniform_tex) + ", uv);\n";
        if (type == 0x380200)
            s += "    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) c = " +
                 f.Reg(Uniform_boundColor) + ";\n";
    } else if (type >= 0x400000 && type < 0x480000) { // copy of pixels (straight alpha)
        s += "    vec4 c = texture(" + f.Tex(Uniform_tex) + ", vTc0);\n";
        if (type & 0x40)
            s +=
                "    c = clamp(c * " + f.Reg(Uniform_cxmul) + " + " + f.Reg(Uniform_cxadd) + ", 0.0, 1.0);\n";
        else if (type & 0x20)
            s += "    c *= " + f.Reg(Uniform_cxmul) + ";\n";
        if (type & 0x80)
            s += "    c.a = texture(" + f.Tex(Uniform_alphatex) + ", vTc1).a;\n";
    } else if (type == 0x480000) { // merge: two 4 x 4 matrices
        s += "    vec4 a = texture(" + f.Tex(Uniform_srctex) + ", vTc0);\n";
        s += "    vec4 b = texture(" + f.Tex(Uniform_tex) + ", vTc0);\n";
        s += "    vec4 c = vec4(0.0);\n";
        for (int k = 0; k < 4; ++k)
            s += ShaderSourceFormat("    c[%d] = ", k) + "dot(" + f.Reg(Uniform_cxmul, k) + ", a) + dot(" +
                 f.Reg(Uniform_cxmul1, k) + ", b);\n";
        s += "    c = clamp(c, 0.0, 1.0);\n";
    } else if (type == 0x500000) { // compare
        s += "    vec4 a = texture(" + f.Tex(Uniform_srctex) + ", vTc0);\n";
        s += "    vec4 b = texture(" + f.Tex(Uniform_tex) + ", vTc0);\n";
        s += "    vec4 c = any(notEqual(a.rgb, b.rgb)) ? vec4(abs(a.rgb - b.rgb), 1.0) : "
             "vec4(1.0, 1.0, 1.0, abs(a.a - b.a));\n";
    } else if (type == 0x580000) { // palette map: four rows of 256 entries
        s += "    vec4 a = texture(" + f.Tex(Uniform_srctex) + ", vTc0);\n";
        s += "    vec4 c = vec4(0.0);\n";
        for (int k = 0; k < 4; ++k)
            s += ShaderSourceFormat("    c += texture(", 0) + f.Tex(Uniform_tex) +
                 ShaderSourceFormat(", vec2(a[%d] * 255.0 / 256.0 + 1.0 / 512.0, %d.0 / 4.0 + 0.125));\n", k,
                                    k);
        s += "    c = clamp(c, 0.0, 1.0);\n";
    } else { // blend-layer composition of premultiplied layer over premultiplied destination
        s += "    vec4 sc = texture(" + f.Tex(Uniform_srctex) + ", vTc0);\n";
        s += "    vec4 dc = texture(" + f.Tex(Uniform_dsttex) + ", vTc0);\n";
        s += "    vec3 s3 = sc.a > 0.0 ? sc.rgb / sc.a : vec3(0.0);\n";
        s += "    vec3 d3 = dc.a > 0.0 ? dc.rgb / dc.a : vec3(0.0);\n";
        // Low bits: 0x00 lighten, 0x01 layer (the source itself, cut by the alpha texture),
        // 0x02 difference, 0x04 hardlight, 0x08 overlay, 0x10 darken.
        switch (type & 0xff) {
        case 0x00:
            s += "    vec3 b = max(s3, d3);\n";
            break;
        case 0x01:
            s += "    vec3 b = s3;\n";
            break;
        case 0x02:
            s += "    vec3 b = abs(s3 - d3);\n";
            break;
        case 0x04:
            s += "    vec3 b = mix(2.0 * s3 * d3, 1.0 - 2.0 * (1.0 - s3) * (1.0 - d3), step(0.5, s3));\n";
            break;
        case 0x08:
            s += "    vec3 b = mix(2.0 * s3 * d3, 1.0 - 2.0 * (1.0 - s3) * (1.0 - d3), step(0.5, d3));\n";
            break;
        default:
            s += "    vec3 b = min(s3, d3);\n";
            break;
        }
        // Drawn with ONE, INV_SRC_ALPHA: the destination's own share is added by the blender.
        s += "    vec4 c = vec4(b * sc.a * dc.a + sc.rgb * (1.0 - dc.a), sc.a);\n";
        s += "    c *= texture(" + f.Tex(Uniform_alphatex) + ", vTc0).a;\n";
    }
    return s;
}

std::string ComposeFragment(const FragmentShaderDesc& desc) {
    std::string s = "#version 330 core\n";
    int registers = 0;
    for (uint32_t i = 0; i < kUniformCount; ++i) {
        const UniformRecord& u = desc.Uniforms[i];
        if (u.Location < 0)
            continue;
        if (u.Texture) {
            for (int p = 0; p < u.Size; ++p)
                s += ShaderSourceFormat("uniform sampler2D PSTexture%d;\n", u.Location + p);
        } else if (u.Location + ShaderSourceRegisters(u) > registers) {
            registers = u.Location + ShaderSourceRegisters(u);
        }
    }
    if (registers > 0)
        s += ShaderSourceFormat("layout(std140) uniform PSConstants0 { vec4 pc[%d]; };\n", registers);
    s += "in vec4 vColor;\nin vec2 vTc0;\nin vec2 vTc1;\nin float vFactor;\nin float vEdge;\n"
         "in vec4 vCxMul;\nin vec4 vCxAdd;\nlayout(location = 0) out vec4 fragColor;\nvoid main() {\n";
    FragmentContext f{&desc};
    uint32_t family = 0, mods = 0;
    if (SplitShaderType(desc.Type, &family, &mods))
        s += ComposeDrawingFragment(f, family, mods);
    else
        s += ComposeOtherFragment(f, desc.Type);
    s += "    fragColor = c;\n}\n";
    return s;
}

} // namespace

bool SplitShaderType(uint32_t type, uint32_t* family, uint32_t* modifiers) {
    static const uint32_t kBases[] = {0x1c0000, 0x1a0000, 0x180000, 0x100000,
                                      0xc0000,  0x90000,  0x88000,  0x80000};
    if (type == 0 || type >= 0x200000)
        return false;
    uint32_t base = (type & 0x7e00) + 1; // the families of generated coordinates
    for (uint32_t b : kBases) {
        if (type >= b) {
            base = b;
            break;
        }
    }
    *family = base;
    *modifiers = type - base;
    return true;
}

std::string ComposeShaderGlsl(const ShaderProgramRecord& program) {
    if (program.Stage == uint8_t(Gpu::ShaderStage::Vertex))
        return ComposeVertex(*kVertexShaderDescTable[program.DescIndex]);
    return ComposeFragment(*kFragmentShaderDescTable[program.DescIndex]);
}

bool EnsureShaderProgram(const ShaderProgramRecord& program) {
    uint32_t index = uint32_t(&program - kShaderPrograms);
    if (index >= kShaderProgramCount)
        return false;
    std::lock_guard<std::mutex> lock(shaderSourceMutex);
    ShaderSourceText& text = shaderSourceTexts[index];
    if (text.Registered)
        return true;
    if (text.Text.empty())
        text.Text = ComposeShaderGlsl(program);
    Gpu::ShaderProgramSource source{};
    source.id = program.Id;
    source.stage = Gpu::ShaderStage(program.Stage);
    source.version = program.Version;
    source.name = program.Stage == uint8_t(Gpu::ShaderStage::Vertex) ? "d3d1x-vertex" : "d3d1x-fragment";
    source.glsl = text.Text.c_str();
    if (program.Stage == uint8_t(Gpu::ShaderStage::Vertex)) {
        const VertexShaderDesc& desc = *kVertexShaderDescTable[program.DescIndex];
        source.inputCount = uint32_t(desc.AttributeCount);
        for (int32_t i = 0; i < desc.AttributeCount; ++i)
            source.inputs[i] = {desc.Attributes[i].SemanticName, desc.Attributes[i].SemanticIndex};
    }
    text.Registered = Gpu::RegisterShaderProgram(source);
    return text.Registered;
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
