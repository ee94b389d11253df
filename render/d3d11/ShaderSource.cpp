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
ShaderSourceText bandEdgeTexts[kShaderProgramCount];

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
// element (in the instance block for instanced programs).
std::string ShaderSourceVertexReg(const VertexShaderDesc& desc, UniformId id, int k) {
    const BatchUniformRecord& b = desc.BatchUniforms[id];
    if (b.Offset >= 0)
        return ShaderSourceFormat(
            (desc.Flags & ShaderFlag_Instanced) ? "vi[batchBase + %d]" : "vc[batchBase + %d]", b.Offset + k);
    return ShaderSourceFormat("vc[%d]", desc.Uniforms[id].Location + k);
}

bool ShaderSourceVertexHas(const VertexShaderDesc& desc, UniformId id) {
    return desc.BatchUniforms[id].Offset >= 0 || desc.Uniforms[id].Location >= 0;
}

std::string ComposeVertex(const VertexShaderDesc& desc) {
    std::string s = "#version 330 core\n";
    int registers = 1;
    const bool instanced = (desc.Flags & ShaderFlag_Instanced) != 0;
    for (uint32_t i = 0; i < kUniformCount; ++i) {
        const UniformRecord& u = desc.Uniforms[i];
        if (instanced && i == Uniform_vfuniforms)
            continue;
        if (u.Location >= 0 && !u.Texture && u.Location + ShaderSourceRegisters(u) > registers)
            registers = u.Location + ShaderSourceRegisters(u);
    }
    s += ShaderSourceFormat("layout(std140) uniform VSConstants0 { vec4 vc[%d]; };\n", registers);
    if (instanced && desc.Uniforms[Uniform_vfuniforms].Location >= 0)
        s += ShaderSourceFormat("layout(std140) uniform VSConstants1 { vec4 vi[%d]; };\n",
                                int(kInstanceRegisterLimit));
    for (int32_t i = 0; i < desc.AttributeCount; ++i)
        s += ShaderSourceFormat("layout(location = %d) in vec4 ", i) + desc.Attributes[i].Name + ";\n";
    s += "out vec4 vColor;\nout vec2 vTc0;\nout vec2 vTc1;\nout float vFactor;\nout float vEdge;\n"
         "out float vEdge2;\nflat out float vEdgeMode;\nout vec4 vCxMul;\nout vec4 vCxAdd;\n"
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
        // The first row's third element (which meets p's zero z) carries the draw's depth: 0
        // unless the run is drawn in depth order.
        s += "    gl_Position = vec4(dot(" + mvp(0) + ", p), dot(" + mvp(1) + ", p), clamp(" + mvp(0) +
             ".z, 0.0, 1.0), 1.0);\n";
    s += "    vColor = vec4(1.0);\n    vTc0 = vec2(0.0);\n    vTc1 = vec2(0.0);\n    vFactor = 0.0;\n"
         "    vEdge = 1.0;\n    vEdge2 = 1.0;\n    vEdgeMode = 0.0;\n    vCxMul = vec4(1.0);\n"
         "    vCxAdd = vec4(0.0);\n";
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
        // A full second ramp on a triangle's last vertex marks coverage from distances.
        s += "    vFactor = afactor.x;\n    vEdge = afactor.w;\n    vEdge2 = afactor.y;\n"
             "    vEdgeMode = afactor.y > 0.999 ? 1.0 : 0.0;\n";
    if (ShaderSourceVertexHas(desc, Uniform_cxmul)) {
        s += "    vCxMul = " + ShaderSourceVertexReg(desc, Uniform_cxmul, 0) + ";\n";
        s += "    vCxAdd = " + ShaderSourceVertexReg(desc, Uniform_cxadd, 0) + ";\n";
        uint32_t family = 0, mods = 0;
        // Vertex colour with vertex coordinates transforms its colour here.
        if (SplitShaderType(desc.Type, &family, &mods) && family == 0x88000)
            s += "    vColor = clamp(vColor * vCxMul + vCxAdd, 0.0, 1.0);\n";
    }
    // Without a colour transform vCxAdd carries the used rectangle of the first texture (the
    // texture coordinates of the quad's corners: min in xy, max in zw): the displacement map
    // keeps its reads inside it, since a pooled target is larger than what it holds. Vertex
    // programs are shared between fragment programs, so this does not depend on the type.
    if (ShaderSourceVertexHas(desc, Uniform_texgen) && !ShaderSourceVertexHas(desc, Uniform_cxmul)) {
        auto tg = [&](int k) { return ShaderSourceVertexReg(desc, Uniform_texgen, k); };
        s += "    vCxAdd = vec4(dot(" + tg(0) + ", vec4(0.0, 0.0, 0.0, 1.0)), dot(" + tg(1) +
             ", vec4(0.0, 0.0, 0.0, 1.0)), dot(" + tg(0) + ", vec4(1.0, 1.0, 0.0, 1.0)), dot(" + tg(1) +
             ", vec4(1.0, 1.0, 0.0, 1.0)));\n";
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

// Coverage of a pixel by its triangle's edges: the band's linear factor, or, where the
// triangle's last vertex marks it, coverage worked from two ramps, each 0 on a line half a pixel
// outside an edge and rising inwards: a ramp over the length of its screen gradient is the
// pixel's distance from its line, whatever the matrix. Two lines facing each other across a thin
// part take the overlap of their coverages, lines at a right angle their product, lines nearly
// along one another the smaller; the angle between the gradients blends the three. Derivatives
// are taken before the branch (the mode is the same over a triangle).
const char* const kShaderSourceEdgeCoverage =
    "float edgeCoverage() {\n"
    "    vec2 ga = vec2(dFdx(vEdge), dFdy(vEdge));\n"
    "    vec2 gb = vec2(dFdx(vEdge2), dFdy(vEdge2));\n"
    "    if (vEdgeMode < 0.5) return vEdge;\n"
    "    float la = length(ga), lb = length(gb);\n"
    "    float a = la > 1e-7 ? clamp(vEdge / la, 0.0, 1.0) : 1.0;\n"
    "    float b = lb > 1e-7 ? clamp(vEdge2 / lb, 0.0, 1.0) : 1.0;\n"
    "    float k = la > 1e-7 && lb > 1e-7 ? dot(ga, gb) / (la * lb) : 0.0;\n"
    "    float p = a * b;\n"
    "    return k < 0.0 ? mix(p, max(a + b - 1.0, 0.0), -k) : mix(p, min(a, b), k);\n"
    "}\n";

const char* const kShaderSourceUnpremultiply = "    if (c.a > 0.0) c.rgb /= c.a;\n";
const char* const kShaderSourcePremultiply = "    c.rgb *= c.a;\n";

std::string ComposeDrawingFragment(const FragmentContext& f, uint32_t family, uint32_t mods, bool bandEdges) {
    std::string s;
    switch (family) {
    case 0x401:
        s += "    vec4 c = vColor;\n";
        break;
    case 0x2001:
        s += "    vec4 c = mix(vColor, texture(" + f.Tex(Uniform_tex) + ", vTc0), vFactor);\n";
        break;
    case 0x801:
        // The factor is 1 on the first fill's side (texture 0) and 0 on the second's, as the
        // texture-and-colour family's factor is 1 on its texture.
        s += "    vec4 c = mix(texture(" + f.Tex(Uniform_tex, 1) + ", vTc1), texture(" +
             f.Tex(Uniform_tex, 0) + ", vTc0), vFactor);\n";
        break;
    case 0x80000:
        s += "    vec4 c = " + f.Reg(Uniform_cxmul) + ";\n";
        break;
    case 0x88000:
        // Glyph images hold coverage in their one channel; it scales the vertex colour's alpha.
        s += "    vec4 c = vec4(vColor.rgb, vColor.a * texture(" + f.Tex(Uniform_tex) + ", vTc0).r);\n";
        break;
    case kShaderTypeDistanceField:
        // The field is 0.5 on the glyph's edge, rising inwards: coverage is a ramp one pixel
        // wide about the edge, however the glyph is scaled.
        s += "    float d = texture(" + f.Tex(Uniform_tex) + ", vTc0).r;\n";
        s += "    float w = max(0.5 * (abs(dFdx(d)) + abs(dFdy(d))), 1e-4);\n";
        s += "    vec4 c = vec4(vColor.rgb, vColor.a * smoothstep(0.5 - w, 0.5 + w, d));\n";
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
    case kShaderTypeGradient: {
        // Linear: vTc0.x runs along the ramp. Radial: vTc0 runs over the swept picture, whose
        // inner side - 2 pixels hold the gradient square.
        const std::string g = f.Reg(Uniform_fsize);
        s += "    float side = max(" + g + ".w, 3.0);\n";
        s += "    vec2 q = (vTc0 - 0.5) * (2.0 * side / (side - 2.0));\n";
        s += "    float t;\n";
        s += "    if (" + g + ".x > 2.5) {\n";
        // Focal: the distance from the focal point over its distance to the circle along the
        // same ray; a focal point on the circle is moved inside it.
        s += "        float fx = clamp(" + g + ".z, -0.998, 0.998);\n";
        s += "        vec2 d = q - vec2(fx, 0.0);\n";
        s += "        float cr = fx * d.y;\n";
        s += "        t = (sqrt(abs(dot(d, d) - cr * cr)) + fx * d.x) / (1.0 - fx * fx);\n";
        s += "    } else if (" + g + ".x > 1.5) {\n";
        s += "        t = length(q);\n";
        s += "    } else {\n";
        s += "        t = vTc0.x;\n";
        s += "    }\n";
        // A degenerate matrix gives no number: the pad colour.
        s += "    if (isnan(t) || isinf(t)) t = 1.0;\n";
        s += "    if (" + g + ".y > 1.5) t = fract(t);\n";
        s += "    else if (" + g + ".y > 0.5) t = 1.0 - abs(mod(t, 2.0) - 1.0);\n";
        s += "    t = clamp(t, 0.0, 1.0);\n";
        s += "    vec4 c = texture(" + f.Tex(Uniform_tex) +
             ", vec2((min(t * 256.0, 255.0) + 0.5) / 256.0, 0.5));\n";
        break;
    }
    default: // one texture
        s += "    vec4 c = texture(" + f.Tex(Uniform_tex) + ", vTc0);\n";
        break;
    }
    if (mods & ShaderType_CxformPremultiplied)
        s += kShaderSourceUnpremultiply;
    if (mods & (ShaderType_Cxform | ShaderType_CxformPremultiplied))
        s += "    c = clamp(c * vCxMul + vCxAdd, 0.0, 1.0);\n";
    if ((mods & ShaderType_EdgeAA) && bandEdges)
        s += "    c.a *= vEdge;\n";
    else if (mods & ShaderType_EdgeAA)
        s += "    c.a *= edgeCoverage();\n";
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

// Premultiplied colour of a straight four-float colour uniform.
std::string ShaderSourcePremultiplied(const std::string& reg) {
    return "vec4(" + reg + ".rgb * " + reg + ".a, " + reg + ".a)";
}

// A box of floor(2r + 1) taps per axis at offsets k - r (k = 0 ...), weighted by fsize.w. With
// one texscale component zero the box is a line along texscale of radius fsize.x (the separable
// passes); otherwise x and y radii from fsize.x and fsize.y. Taps between texels take the
// sampler's linear filter, which is what makes even widths exact.
std::string ShaderSourceBoxFunction(const FragmentContext& f) {
    std::string fs = f.Reg(Uniform_fsize), ts = f.Reg(Uniform_texscale);
    std::string s = "vec4 boxBlur(vec2 uv) {\n";
    s += "    vec2 ts = " + ts + ".xy;\n";
    s += "    bool line = ts.x == 0.0 || ts.y == 0.0;\n";
    s += "    vec2 si = line ? ts : vec2(ts.x, 0.0);\n";
    s += "    vec2 sj = vec2(0.0, line ? 0.0 : ts.y);\n";
    s += "    float rx = max(" + fs + ".x, 0.0);\n";
    s += "    float ry = line ? 0.0 : max(" + fs + ".y, 0.0);\n";
    // Bounded so that a wild size cannot stall the device.
    s += "    int nx = int(min(floor(2.0 * rx + 1.0), 1024.0));\n";
    s += "    int ny = int(min(floor(2.0 * ry + 1.0), 1024.0));\n";
    s += "    vec4 sum = vec4(0.0);\n";
    s += "    for (int j = 0; j < ny; ++j)\n";
    s += "        for (int i = 0; i < nx; ++i)\n";
    s += "            sum += texture(" + f.Tex(Uniform_tex) +
         ", uv + (float(i) - rx) * si + (float(j) - ry) * sj);\n";
    s += "    return sum * " + fs + ".w;\n}\n";
    return s;
}

// Functions a program needs ahead of main().
std::string ComposeOtherFunctions(const FragmentContext& f, uint32_t type) {
    if (type >= 0x280000 && type < 0x380000)
        return ShaderSourceBoxFunction(f);
    return std::string();
}

std::string ComposeOtherFragment(const FragmentContext& f, uint32_t type) {
    std::string s;
    if (type >= 0x200000 && type < 0x280000) { // colour matrix over premultiplied contents
        s += "    vec4 c = texture(" + f.Tex(Uniform_tex) + ", vTc0);\n";
        s += kShaderSourceUnpremultiply;
        // The adds are in 0..1 already, like every colour-transform add of the render core.
        s += "    c = clamp(vec4(dot(" + f.Reg(Uniform_cxmul, 0) + ", c), dot(" + f.Reg(Uniform_cxmul, 1) +
             ", c), dot(" + f.Reg(Uniform_cxmul, 2) + ", c), dot(" + f.Reg(Uniform_cxmul, 3) + ", c)) + " +
             f.Reg(Uniform_cxadd) + ", 0.0, 1.0);\n";
        s += kShaderSourcePremultiply;
        if (type & 0x20)
            s += "    c *= vEdge;\n";
    } else if (type >= 0x280000 && type < 0x300000) { // box blur pass, one axis or both
        s += "    vec4 c = boxBlur(vTc0);\n";
    } else if (type >= 0x300000 && type < 0x380000) { // shadow, glow and bevel final passes
        uint32_t base = type & 0xffc000;
        bool bevel = base == 0x350000 || base == 0x344000;
        bool gradient = base == 0x308000 || base == 0x344000;
        bool inner = (type & 0x1800) != 0;
        s += "    vec2 o = " + f.Reg(Uniform_offset) + ".xy / vec2(textureSize(" + f.Tex(Uniform_tex) +
             ", 0));\n";
        s += "    float strength = " + f.Reg(Uniform_fsize) + ".z;\n";
        if (bevel) {
            // The object moved along the offset casts the shadow side, moved against it the
            // highlight side.
            s += "    float as = boxBlur(vTc0 + o).a;\n";
            s += "    float ah = boxBlur(vTc0 - o).a;\n";
            if (gradient) {
                s += "    float t = clamp(0.5 + 0.5 * (ah - as) * strength, 0.0, 1.0);\n";
            } else {
                s += "    vec4 sh = " + ShaderSourcePremultiplied(f.Reg(Uniform_scolor)) +
                     " * clamp((as - ah) * strength, 0.0, 1.0) + " +
                     ShaderSourcePremultiplied(f.Reg(Uniform_scolor2)) +
                     " * clamp((ah - as) * strength, 0.0, 1.0);\n";
            }
        } else {
            s += "    float a = boxBlur(vTc0 + o).a;\n";
            s += inner ? "    float t = clamp((1.0 - a) * strength, 0.0, 1.0);\n"
                       : "    float t = clamp(a * strength, 0.0, 1.0);\n";
            if (!gradient)
                s += "    vec4 sh = " + ShaderSourcePremultiplied(f.Reg(Uniform_scolor)) + " * t;\n";
        }
        if (gradient) {
            s += "    int gw = textureSize(" + f.Tex(Uniform_gradtex) + ", 0).x;\n";
            s += "    vec4 g = texelFetch(" + f.Tex(Uniform_gradtex) +
                 ", ivec2(int(t * float(gw - 1) + 0.5), 0), 0);\n";
            s += "    vec4 sh = vec4(g.rgb * g.a, g.a);\n";
        }
        s += "    vec4 src = texture(" + f.Tex(Uniform_srctex) + ", vTc0 * " + f.Reg(Uniform_srctexscale) +
             ".xy);\n";
        if ((type & 0x2400) == 0x2400)
            s += "    vec4 c = sh;\n"; // the object hidden
        else if (type & 0x2000)
            s += inner ? "    vec4 c = sh * src.a;\n" : "    vec4 c = sh * (1.0 - src.a);\n"; // knockout
        else if (inner)
            s += "    vec4 c = sh * src.a + src * (1.0 - sh.a);\n"; // atop the object
        else if (type & 0x400)
            s += "    vec4 c = sh + src * (1.0 - sh.a);\n"; // over the object
        else
            s += "    vec4 c = src + sh * (1.0 - src.a);\n"; // behind the object
    } else if (type >= 0x380000 && type < 0x400000) {        // displacement map
        // vCxAdd: the used rectangle of the source (min xy, max zw); reads stay half a texel
        // inside it, so the linear sampler never mixes in the target's clear margin.
        s += "    vec4 ext = vCxAdd;\n";
        s += "    vec2 halfTexel = 0.5 / vec2(textureSize(" + f.Tex(Uniform_tex) + ", 0));\n";
        s +=
            "    vec2 mp = vTc0 * " + f.Reg(Uniform_mapScale) + ".xy - " + f.Reg(Uniform_mapScale) + ".zw;\n";
        s += "    vec2 d = vec2(0.0);\n";
        // Outside the map nothing moves.
        s += "    if (all(greaterThanEqual(mp, vec2(0.0))) && all(lessThan(mp, vec2(1.0)))) {\n";
        s += "        vec4 m = texture(" + f.Tex(Uniform_maptex) + ", mp * " + f.Reg(Uniform_scale) +
             ".zw);\n";
        s += "        vec2 k = floor(vec2(dot(m, " + f.Reg(Uniform_compx) + "), dot(m, " +
             f.Reg(Uniform_compy) + ")) * 255.0 + 0.5);\n";
        s += "        d = (k - 128.0) / 256.0 * " + f.Reg(Uniform_scale) + ".xy;\n";
        s += "    }\n";
        s += "    vec2 uv = vTc0 + d;\n";
        s += "    bool outside = any(lessThan(uv, ext.xy)) || any(greaterThanEqual(uv, ext.zw));\n";
        if (type == 0x380000) {
            // boundColor.x above one half: wrap around the used rectangle; else clamp to its edge.
            s += "    if (" + f.Reg(Uniform_boundColor) +
                 ".x > 0.5) uv = ext.xy + mod(uv - ext.xy, ext.zw - ext.xy);\n";
        }
        s += "    vec4 c = texture(" + f.Tex(Uniform_tex) +
             ", clamp(uv, ext.xy + halfTexel, ext.zw - halfTexel));\n";
        if (type == 0x380100)
            s += "    if (outside) c = " + ShaderSourcePremultiplied(f.Reg(Uniform_boundColor)) + ";\n";
        else if (type == 0x380200)
            s += "    if (outside) c = texture(" + f.Tex(Uniform_tex) +
                 ", clamp(vTc0, ext.xy + halfTexel, ext.zw - halfTexel));\n";
    } else if (type >= 0x400000 && type < 0x480000) { // copy of pixels (straight alpha)
        // A texture reads the coordinates of its stage.
        std::string tc = type & 0x80 ? "vTc1" : "vTc0";
        s += "    vec4 c = texture(" + f.Tex(Uniform_tex) + ", " + tc + ");\n";
        if (type & 0x40)
            s +=
                "    c = clamp(c * " + f.Reg(Uniform_cxmul) + " + " + f.Reg(Uniform_cxadd) + ", 0.0, 1.0);\n";
        else if (type & 0x20)
            s += "    c = clamp(c * " + f.Reg(Uniform_cxmul) + ", 0.0, 1.0);\n";
        if (type & 0x80)
            s += "    c.a *= texture(" + f.Tex(Uniform_alphatex) + ", vTc0).a;\n";
    } else if (type == 0x480000) { // merge: two 4 x 4 matrices
        s += "    vec4 a = texture(" + f.Tex(Uniform_srctex) + ", vTc0);\n";
        s += "    vec4 b = texture(" + f.Tex(Uniform_tex) + ", vTc1);\n";
        s += "    vec4 c = vec4(0.0);\n";
        for (int k = 0; k < 4; ++k)
            s += ShaderSourceFormat("    c[%d] = ", k) + "dot(" + f.Reg(Uniform_cxmul, k) + ", a) + dot(" +
                 f.Reg(Uniform_cxmul1, k) + ", b);\n";
        s += "    c = clamp(c, 0.0, 1.0);\n";
    } else if (type == 0x500000) { // compare: wrapped differences of the 8-bit channels
        s += "    vec4 a = floor(texture(" + f.Tex(Uniform_srctex) + ", vTc0) * 255.0 + 0.5);\n";
        s += "    vec4 b = floor(texture(" + f.Tex(Uniform_tex) + ", vTc1) * 255.0 + 0.5);\n";
        s += "    vec4 dd = mod(a - b + 256.0, 256.0) / 255.0;\n";
        // Identical pixels give opaque black, as any colour difference gives its own.
        s += "    vec4 c = a.a != b.a && all(equal(a.rgb, b.rgb)) ? vec4(1.0, 1.0, 1.0, dd.a) : vec4(dd.rgb, "
             "1.0);\n";
    } else if (type == 0x580000) { // palette map: four rows of 256 entries, summed per channel
        s += "    vec4 a = floor(texture(" + f.Tex(Uniform_tex) + ", vTc0) * 255.0 + 0.5);\n";
        s += "    vec4 sum = vec4(0.0);\n";
        for (int k = 0; k < 4; ++k)
            s += ShaderSourceFormat("    sum += floor(texelFetch(", 0) + f.Tex(Uniform_srctex) +
                 ShaderSourceFormat(", ivec2(int(a[%d]), %d), 0) * 255.0 + 0.5);\n", k, k);
        // The four entries add as 32-bit words: carries run blue, green, red, alpha.
        s += "    sum.g += floor(sum.b / 256.0);\n";
        s += "    sum.r += floor(sum.g / 256.0);\n";
        s += "    sum.a += floor(sum.r / 256.0);\n";
        s += "    vec4 c = mod(sum, 256.0) / 255.0;\n";
    } else { // blend-layer composition of a premultiplied layer with the premultiplied destination
        s += "    vec4 sc = texture(" + f.Tex(Uniform_srctex) + ", vTc0);\n";
        s += "    vec4 dc = texture(" + f.Tex(Uniform_dsttex) + ", vTc0);\n";
        s += "    vec3 s3 = sc.a > 0.0 ? sc.rgb / sc.a : vec3(0.0);\n";
        s += "    vec3 d3 = dc.a > 0.0 ? dc.rgb / dc.a : vec3(0.0);\n";
        // Low bits: 0x00 lighten, 0x01 layer (the source itself, cut by the alpha texture),
        // 0x02 difference, 0x04 hardlight, 0x08 overlay, 0x10 darken.
        switch (type & 0xff) {
        case 0x00: // lighten
            s += "    vec3 b = max(s3, d3);\n";
            break;
        case 0x01:
            s += "    vec3 b = s3;\n";
            break;
        case 0x02: // difference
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
        s += "    c *= texture(" + f.Tex(Uniform_alphatex) + ", vTc1).a;\n";
    }
    return s;
}

std::string ComposeFragment(const FragmentShaderDesc& desc, bool bandEdges) {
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
         "in float vEdge2;\nflat in float vEdgeMode;\nin vec4 vCxMul;\nin vec4 vCxAdd;\n"
         "layout(location = 0) out vec4 fragColor;\n";
    FragmentContext f{&desc};
    uint32_t family = 0, mods = 0;
    bool drawing = SplitShaderType(desc.Type, &family, &mods);
    if (!drawing)
        s += ComposeOtherFunctions(f, desc.Type);
    else if ((mods & ShaderType_EdgeAA) && !bandEdges)
        s += kShaderSourceEdgeCoverage;
    s += "void main() {\n";
    if (drawing)
        s += ComposeDrawingFragment(f, family, mods, bandEdges);
    else
        s += ComposeOtherFragment(f, desc.Type);
    s += "    fragColor = c;\n}\n";
    return s;
}

} // namespace

bool SplitShaderType(uint32_t type, uint32_t* family, uint32_t* modifiers) {
    static const uint32_t kBases[] = {0x1c0000, 0x1a0000, 0x180000, 0x100000,
                                      0xc0000,  0x90000,  0x88000,  0x80000};
    if (type >= kShaderTypeGradient && type < kShaderTypeGradient + 0x200) {
        *family = kShaderTypeGradient;
        *modifiers = type - kShaderTypeGradient;
        return true;
    }
    if (type >= kShaderTypeDistanceField && type < kShaderTypeDistanceField + 0x200) {
        *family = kShaderTypeDistanceField;
        *modifiers = type - kShaderTypeDistanceField;
        return true;
    }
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

void MakeColorMatrixUniforms(const float values[20], const Cxform& cx, float cxmul[16], float cxadd[4]) {
    const float* mul = cx.M[Cxform::kMul];
    const float* add = cx.M[Cxform::kAdd];
    float a = mul[Cxform::kA];
    for (int k = 0; k < 4; ++k) {
        const float* row = values + 4 * k;
        cxmul[4 * k + 0] = row[0] * mul[Cxform::kR] * a;
        cxmul[4 * k + 1] = row[1] * mul[Cxform::kG] * a;
        cxmul[4 * k + 2] = row[2] * mul[Cxform::kB] * a;
        cxmul[4 * k + 3] = row[3] * a;
        // The channel's own multiplier (alpha's is a itself).
        float m = k < 3 ? mul[k] * a : a;
        cxadd[k] = (add[k] + values[16 + k] * m) * a;
    }
}

std::string ComposeShaderGlsl(const ShaderProgramRecord& program, bool bandEdges) {
    if (program.Stage == uint8_t(Gpu::ShaderStage::Vertex))
        return ComposeVertex(*kVertexShaderDescTable[program.DescIndex]);
    return ComposeFragment(*kFragmentShaderDescTable[program.DescIndex], bandEdges);
}

bool HasBandEdgeTwin(const ShaderProgramRecord& program) {
    uint32_t family = 0, mods = 0;
    return program.Stage == uint8_t(Gpu::ShaderStage::Pixel) &&
           SplitShaderType(program.Type, &family, &mods) && (mods & ShaderType_EdgeAA);
}

bool EnsureShaderProgram(const ShaderProgramRecord& program, bool bandEdges) {
    uint32_t index = uint32_t(&program - kShaderPrograms);
    if (index >= kShaderProgramCount || (bandEdges && !HasBandEdgeTwin(program)))
        return false;
    std::lock_guard<std::mutex> lock(shaderSourceMutex);
    ShaderSourceText& text = (bandEdges ? bandEdgeTexts : shaderSourceTexts)[index];
    if (text.Registered)
        return true;
    if (text.Text.empty())
        text.Text = ComposeShaderGlsl(program, bandEdges);
    Gpu::ShaderProgramSource source{};
    source.id = bandEdges ? BandEdgeProgramId(program) : program.Id;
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
