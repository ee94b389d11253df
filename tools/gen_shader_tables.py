#!/usr/bin/env python3
"""Writes render/d3d11/ShaderTables.cpp: the shader descriptor tables of the Direct3D 11 renderer.

The valid shader type codes come from the family and modifier rules below; every code gets a
vertex and a fragment descriptor per shader version through the code -> descriptor relations,
descriptors get their uniform, batch and attribute tables from the features of their type, and
descriptors whose programs would be the same share one byte code (a small "DXBC" container
naming a GLSL program that the renderer composes from the program's feature code). The counts
are checked before anything is written.

Usage: tools/gen_shader_tables.py [--out FILE] [--check]
"""

import argparse
import os
import sys

VERSIONS = 4
UNIFORMS = ["alphatex", "boundColor", "compx", "compy", "cxadd", "cxmul", "cxmul1", "dsttex", "fsize",
            "gradtex", "mapScale", "maptex", "mipLevels", "mvp", "offset", "scale", "scolor", "scolor2",
            "srctex", "srctexscale", "tex", "texgen", "texscale", "textureDims", "vfuniforms"]
UID = {n: i for i, n in enumerate(UNIFORMS)}
TEXTURE_UNIFORMS = {"alphatex", "dsttex", "gradtex", "maptex", "srctex", "tex"}
BATCH_ELEMENTS = 24          # batch elements "vfuniforms" holds
VERTEX_REGISTERS = 240       # one vertex constant buffer
FRAGMENT_REGISTERS = 10
FRAGMENT_SHADOW_BASE = 960
PROGRAM_ID_BASE = 0x0D3D0000

F0, F1, BATCH, INST, D3, CX, CX2, AA, DENS = 0x1, 0x40, 0x2, 0x4, 0x8, 0x10, 0x100, 0x20, 0x80

TEXGEN_FAMILIES = [0x1, 0x201, 0x401, 0x801, 0x1001, 0x2001, 0x4001]
TWO_PLANE = {0x201, 0x4001, 0x1001, 0xc0000}
VIDEO = [0x180000, 0x1a0000, 0x1c0000]
# Radial gradients with a spread: the one-texture family's modifiers over a ramp, the gradient
# coordinate and its spread worked out per pixel. Above the other codes, so their ranks stay.
GRADIENT = 0x680000
# Distance-field glyphs: the glyph-image family's codes, the field's edge found per pixel. Above
# the gradient codes, so the other codes keep their ranks; the vertex stage is the glyph family's.
DISTANCE = 0x6a0000


def combos(base, batch=True, f0=True, f1=True, d3=True, cx=True, aa=True, cx2=True, dens=True, dens_aa=True,
           dens_cx_only=False):
    """Every code of a drawing family: the accepted modifiers in all combinations."""
    out = set()
    bs = [0, BATCH, INST] if batch else [0]
    fs = [0] + ([F0] if f0 else []) + ([F1] if f1 else [])
    for b in bs:
        for f in fs:
            for d in ([0, D3] if d3 else [0]):
                for a in ([0, AA] if aa else [0]):
                    for c in ([0, CX] if cx else [0]):
                        out.add(base + b + f + d + a + c)
                    if cx2:
                        out.add(base + b + f + d + a + CX2)
    if dens:
        for b in bs:
            for d in ([0, D3] if d3 else [0]):
                for a in ([0, AA] if dens_aa else [0]):
                    out.add(base + DENS + b + d + a)
    return out


def family_of(code):
    """The drawing family base of a code below 0x200000 or of the gradient family, else None."""
    if GRADIENT <= code < GRADIENT + 0x200:
        return GRADIENT
    if DISTANCE <= code < DISTANCE + 0x200:
        return DISTANCE
    if code >= 0x200000:
        return None
    for base in sorted([0x100000, 0x1c0000, 0x1a0000, 0x180000, 0xc0000, 0x90000, 0x88000, 0x80000],
                       reverse=True):
        if code >= base:
            return base
    return (code & 0x7e00) + 1  # the texgen families: 0x1, 0x201, 0x401, 0x801, 0x1001, 0x2001, 0x4001


def mods_of(code):
    """The modifier part of a drawing-family code."""
    return code - family_of(code)


def valid_codes():
    codes = set()
    for base in TEXGEN_FAMILIES:
        codes |= combos(base, dens=(base != 0x401))
    for base in (0x80000, 0x88000):
        codes |= combos(base, cx=False, aa=False, cx2=False, dens=(base == 0x88000), dens_aa=False)
    for base in (0x90000, 0xc0000):
        codes |= combos(base, aa=False, cx2=False, dens=True, dens_aa=False)
    codes.add(0x100000)
    codes |= combos(0x180000, f1=False)
    codes |= combos(0x1c0000, f1=False)
    codes |= combos(0x1a0000)
    others = [0x200000, 0x200001, 0x200020, 0x200021, 0x280000, 0x280001, 0x2a0000, 0x2a0001]
    for s in [0x300000, 0x300400, 0x300800, 0x302000, 0x302400, 0x302800, 0x308000, 0x308400, 0x309000,
              0x30a000, 0x30a400, 0x30b000, 0x344000, 0x344400, 0x345000, 0x346000, 0x346400, 0x347000,
              0x350000, 0x350400, 0x351000, 0x352000, 0x352400, 0x353000]:
        others += [s, s + 1]
    others += [0x380000, 0x380100, 0x380200]
    others += [0x400000, 0x400020, 0x400040, 0x400080, 0x4000a0, 0x4000c0]
    others += [0x480000, 0x500000, 0x580000]
    others += [0x600000, 0x600001, 0x600002, 0x600004, 0x600008, 0x600010]
    codes |= set(others)
    codes |= combos(GRADIENT, dens=False)
    codes |= combos(DISTANCE, cx=False, aa=False, cx2=False, dens=False)
    return sorted(codes)


def is_multipass(code):
    return 0x280000 <= code < 0x380000


def available(code, version):
    fam = family_of(code)
    if fam in TWO_PLANE or fam == 0x1c0000:
        return False
    if version < 2:
        if fam is not None and mods_of(code) & (INST | DENS):
            return False
        if is_multipass(code):
            return False
    return True


def vertex_type(code):
    fam = family_of(code)
    if fam is None:
        if code in (0x200000, 0x200001, 0x380000, 0x380100, 0x380200, 0x580000):
            return 0x3
        if code in (0x200020, 0x200021):
            return 0x23
        if is_multipass(code):
            return 0x280000
        if code in (0x400080, 0x4000a0, 0x4000c0):
            return 0x400080
        if code == 0x600001:
            return 0x600001
        return 0x400000
    m = mods_of(code) & ~(F0 | F1)
    if m & CX2:
        m = m - CX2 + CX
    if fam in (0x801, 0x2001):
        m &= ~AA
    if fam == 0x1a0000:
        fam = 0x180000
    if fam == GRADIENT:
        fam = 0x1
    if fam == DISTANCE:
        fam = 0x88000
    return fam + m


def fragment_type(code):
    fam = family_of(code)
    if fam is None:
        return code
    if fam == 0x90000:
        fam = 0x1
    return fam + (mods_of(code) & ~D3)


def vertex_program_type(t):
    """Vertex types whose programs are the same: the density variant only changes the fragment
    stage, video planes share the one-texture coordinates, blur passes draw batched quads."""
    fam = family_of(t)
    if fam is not None:
        if fam == 0x180000:
            fam = 0x1
        return fam + (mods_of(t) & ~DENS)
    if t == 0x280000:
        t = 0x3
    return t


def fragment_program_type(t):
    """Fragment types whose programs are the same: batching only changes the vertex fetch."""
    if family_of(t) is not None:
        return family_of(t) + (mods_of(t) & ~(BATCH | INST))
    return t


def shader_flags(t):
    fam = family_of(t)
    flags = 0
    if fam is not None:
        m = mods_of(t)
        if m & DENS:
            flags |= 1
        if m & BATCH:
            flags |= 2
        if m & INST:
            flags |= 4
        if fam in VIDEO:
            flags |= 8
    elif is_multipass(t):
        flags |= 0x12
    return flags


# ---- Interfaces ----

def texgen_count(vt):
    fam = family_of(vt)
    if fam in (0x1, 0x201, 0x2001, 0x4001, 0x180000, 0x1a0000, 0x1c0000):
        return 1
    if fam in (0x801, 0x1001):
        return 2
    if fam is None:
        # The blend-layer codes read the destination at the second coordinates.
        return {0x400000: 2, 0x400080: 2, 0x600001: 2}.get(vt, 1)
    return 0


def vertex_interface(vt):
    """(uniform name -> registers) and the attribute names of a vertex type."""
    if vt == 0x280000:
        vt = 0x3
    fam = family_of(vt)
    m = mods_of(vt) if fam is not None else 0
    regs = {}
    if fam is not None and (m & CX or fam == 0x88000):
        regs["cxadd"] = 1
        regs["cxmul"] = 1
    regs["mvp"] = 4 if m & D3 else 2
    n = texgen_count(vt)
    if n:
        regs["texgen"] = 2 * n
    attrs = ["pos"]
    if fam in (0x401, 0x2001, 0x4001, 0x88000):
        attrs.append("acolor")
    has_factor = fam in (0x801, 0x1001, 0x2001, 0x4001) or bool(m & AA)
    if has_factor:
        attrs.append("afactor")
    if fam in (0x90000, 0xc0000, 0x88000):
        attrs.append("atc")
    if m & BATCH and not has_factor:
        attrs.append("vbatch")
    return regs, sorted(attrs), bool(m & (BATCH | INST))


def fragment_interface(ft):
    """(uniform name -> registers or texture planes) of a fragment type."""
    fam = family_of(ft)
    u = {}
    if fam is not None:
        planes = {0x1: 1, 0x201: 2, 0x2001: 1, 0x4001: 2, 0x801: 2, 0x1001: 4, 0x90000: 1, 0xc0000: 2,
                  0x88000: 1, 0x180000: 3, 0x1a0000: 4, 0x1c0000: 4, GRADIENT: 1, DISTANCE: 1}.get(fam, 0)
        if planes:
            u["tex"] = planes
        if fam == 0x80000:
            u["cxmul"] = 1
        if fam == GRADIENT:
            u["fsize"] = 1  # kind, spread, focal ratio, picture side
        if mods_of(ft) & DENS:
            u["mipLevels"] = 1
            u["textureDims"] = 1
        return u
    if ft in (0x200000, 0x200001, 0x200020, 0x200021):
        return {"cxadd": 1, "cxmul": 4, "tex": 1}
    if 0x280000 <= ft < 0x300000:
        return {"fsize": 1, "tex": 1, "texscale": 1}
    if 0x300000 <= ft < 0x380000:
        u = {"fsize": 1, "offset": 1, "scolor": 1, "scolor2": 1, "srctex": 1, "srctexscale": 1, "tex": 1,
             "texscale": 1}
        # Gradient glow and gradient bevel read their colours from the gradient texture.
        if (ft & 0xFFC000) in (0x308000, 0x344000):
            u["gradtex"] = 1
        return u
    if 0x380000 <= ft < 0x400000:
        return {"boundColor": 1, "compx": 1, "compy": 1, "mapScale": 1, "maptex": 1, "scale": 1, "tex": 1}
    if 0x400000 <= ft < 0x480000:
        u = {"tex": 1}
        if ft & 0x20:
            u["cxmul"] = 1
        if ft & 0x40:
            u["cxadd"] = 1
            u["cxmul"] = 1
        if ft & 0x80:
            u["alphatex"] = 1
        return u
    if ft == 0x480000:
        return {"cxmul": 4, "cxmul1": 4, "srctex": 1, "tex": 1}
    if ft in (0x500000, 0x580000):
        return {"srctex": 1, "tex": 1}
    return {"alphatex": 1, "dsttex": 1, "srctex": 1}


def element_size(name):
    if name == "textureDims":
        return 2
    if name == "mipLevels" or name in TEXTURE_UNIFORMS:
        return 1
    return 4


def uniform_table(regs, stage, batched):
    """25 records (location, shadow, element size, size, texture flag, batch stride) and 25 batch
    records (array, offset, count)."""
    recs = [(-1, 0, 0, 0, 0, 0)] * 25
    brecs = [(25, -1, 0)] * 25
    reg = 0
    stagenum = 0
    names = sorted(regs, key=lambda n: UID[n])
    if stage == "v" and batched:
        stride = sum(regs.values())
        off = 0
        for n in names:
            brecs[UID[n]] = (UID["vfuniforms"], off, regs[n])
            recs[UID[n]] = (-1, 0, element_size(n), regs[n] * 4, 0, 0)
            off += regs[n]
        size = BATCH_ELEMENTS * stride
        assert size <= VERTEX_REGISTERS and stride in (2, 4, 6, 8, 10), stride
        recs[UID["vfuniforms"]] = (0, 0, 4, size * 4, 0, stride)
        return recs, brecs, size
    for n in names:
        if n in TEXTURE_UNIFORMS:
            recs[UID[n]] = (stagenum, 0, 1, regs[n], 1, 0)
            stagenum += regs[n]
            continue
        shadow = reg * 4 + (FRAGMENT_SHADOW_BASE if stage == "f" else 0)
        sz = element_size(n) if regs[n] == 1 and element_size(n) < 4 else regs[n] * 4
        recs[UID[n]] = (reg, shadow, element_size(n), sz, 0, 0)
        reg += regs[n]
    assert reg <= (VERTEX_REGISTERS if stage == "v" else FRAGMENT_REGISTERS)
    assert stagenum <= 8
    return recs, brecs, reg


ATTR = {
    "pos": (0x104, 16),
    "acolor": (0x204, 28),
    "afactor": (0x1204, 28),
    "atc": (0x302, 16),
    "vbatch": (0x10421, 62),
}


def attribute_records(attrs, version):
    out = []
    colors = 0
    for a in attrs:
        fmt, dxgi = ATTR[a]
        if a == "pos":
            sem, idx = ("POSITION" if version < 2 else "SV_Position"), 0
        elif a == "acolor":
            sem, idx = "COLOR", 0
            colors += 1
        elif a == "afactor":
            sem, idx = "COLOR", colors
            colors += 1
        elif a == "atc":
            sem, idx = "TEXCOORD", 0
        else:
            sem, idx = "COLOR", max(1, colors)
        out.append((a, fmt, sem, idx, dxgi))
    return out


# ---- Byte code ----

def container(program_id, stage, version):
    """A DXBC-shaped container whose one chunk names the GLSL program."""
    import struct
    payload = struct.pack("<4I", 0x4C534C47, 1 if stage == "v" else 2, program_id, version)
    chunk = b"GLPR" + struct.pack("<I", len(payload)) + payload
    head_len = 4 + 16 + 4 + 4 + 4 + 4
    total = head_len + len(chunk)
    return b"DXBC" + bytes(16) + struct.pack("<IIII", 1, total, 1, head_len) + chunk


# ---- Tables ----

def build():
    codes = valid_codes()
    assert len(codes) == 1443, len(codes)
    vdescs = []   # (type, version)
    fdescs = []
    vindex = {}
    findex = {}
    combo = {}
    for v in range(VERSIONS):
        vts = sorted({vertex_type(c) for c in codes if available(c, v)})
        for t in vts:
            vindex[(t, v)] = len(vdescs) + 1
            vdescs.append((t, v))
    for v in range(VERSIONS):
        fts = sorted({fragment_type(c) for c in codes if available(c, v)})
        for t in fts:
            findex[(t, v)] = len(fdescs) + 1
            fdescs.append((t, v))
    for g, c in enumerate(codes, 1):
        for v in range(VERSIONS):
            if available(c, v):
                combo[(g, v)] = (vindex[(vertex_type(c), v)], findex[(fragment_type(c), v)])
            else:
                combo[(g, v)] = (0, 0)
    # Programs: one per (stage, version, program type); its representative descriptor is the one
    # of that type.
    programs = []
    vprog = {}
    fprog = {}
    for (t, v) in vdescs:
        key = (vertex_program_type(t), v)
        if key not in vprog:
            vprog[key] = len(programs)
            programs.append(("v", v, key[0], vindex[key]))
    nv = len(programs)
    for (t, v) in fdescs:
        key = (fragment_program_type(t), v)
        if key not in fprog:
            fprog[key] = len(programs)
            programs.append(("f", v, key[0], findex[key]))
    return codes, vdescs, fdescs, combo, programs, vprog, fprog, nv


def check(codes, vdescs, fdescs, programs, nv):
    def count(descs, v):
        return sum(1 for d in descs if d[1] == v)
    assert len(vdescs) == 514, len(vdescs)
    assert len(fdescs) == 1552, len(fdescs)
    assert [count(vdescs, v) for v in range(4)] == [84, 84, 173, 173]
    assert [count(fdescs, v) for v in range(4)] == [281, 281, 495, 495]
    assert nv == 336 and len(programs) - nv == 734, (nv, len(programs) - nv)
    rank = {c: i + 1 for i, c in enumerate(codes)}
    for c, g in [(1, 1), (2, 2), (6, 6), (9, 7), (0xa, 8), (0x101, 85), (0x400000, 1303), (0x600010, 1317), (GRADIENT, 1318)]:
        assert rank[c] == g, (hex(c), rank[c], g)


def fmt_uniforms(recs):
    return "{" + ", ".join("{%d, %d, %d, 0, %d, %d, %d}" % r for r in recs) + "}"


def fmt_batch(brecs):
    return "{" + ", ".join("{%d, %d, %d}" % r for r in brecs) + "}"


def write(out, codes, vdescs, fdescs, combo, programs, vprog, fprog):
    L = []
    w = L.append
    w("// Generated by tools/gen_shader_tables.py; do not edit.")
    w("// The shader descriptor tables: valid type codes in ascending order, vertex and fragment")
    w("// descriptors per shader version, their uniform, batch and attribute tables, the byte code")
    w("// containers of the programs and the combination table of (group, version) -> descriptors.")
    w('#include "render/d3d11/ShaderDescs.h"')
    w("")
    w("namespace Rediduduv {")
    w("namespace Render {")
    w("namespace D3D1x {")
    w("")
    w("namespace {")
    w("")
    # Uniform and batch tables, shared between descriptors with equal contents.
    utables = {}
    btables = {}

    def utab(recs):
        k = tuple(recs)
        if k not in utables:
            utables[k] = len(utables)
        return utables[k]

    def btab(brecs):
        k = tuple(brecs)
        if k not in btables:
            btables[k] = len(btables)
        return btables[k]

    vinfo = []
    for (t, v) in vdescs:
        regs, attrs, batched = vertex_interface(t)
        recs, brecs, _ = uniform_table(regs, "v", batched)
        vinfo.append((utab(recs), btab(brecs), attribute_records(attrs, v)))
    finfo = []
    for (t, v) in fdescs:
        recs, brecs, _ = uniform_table(fragment_interface(t), "f", False)
        finfo.append((utab(recs), btab(brecs)))
    w("const UniformRecord kUniformTables[%d][kUniformCount] = {" % len(utables))
    for k in sorted(utables, key=utables.get):
        w("    " + fmt_uniforms(k) + ",")
    w("};")
    w("")
    w("const BatchUniformRecord kBatchTables[%d][kUniformCount] = {" % len(btables))
    for k in sorted(btables, key=btables.get):
        w("    " + fmt_batch(k) + ",")
    w("};")
    w("")
    size = len(container(0, "v", 0))
    w("constexpr uint32_t kByteCodeSize = %d;" % size)
    w("alignas(4) const uint8_t kByteCodes[%d][kByteCodeSize] = {" % len(programs))
    for i, (stage, v, t, d) in enumerate(programs):
        b = container(PROGRAM_ID_BASE + i, stage, v)
        w("    {" + ", ".join("0x%02x" % x for x in b) + "},")
    w("};")
    w("")
    w("} // namespace")
    w("")
    w("const ShaderProgramRecord kShaderPrograms[kShaderProgramCount] = {")
    for i, (stage, v, t, d) in enumerate(programs):
        w("    {0x%08x, %d, %d, 0x%x, %d}," % (PROGRAM_ID_BASE + i, 1 if stage == "v" else 2, v, t, d))
    w("};")
    w("")
    w("const VertexShaderDesc kVertexShaderDescs[kVertexShaderDescCount] = {")
    for i, (t, v) in enumerate(vdescs):
        ut, bt, attrs = vinfo[i]
        p = vprog[(vertex_program_type(t), v)]
        ar = ", ".join('{"%s", 0x%x, 0, "%s", %d, %d}' % (a, f, s, x, dx) for (a, f, s, x, dx) in attrs)
        w("    {0x%x, %d, %d, 0, kUniformTables[%d], kBatchTables[%d], kByteCodes[%d], kByteCodeSize, %d, {%s}},"
          % (t, v, shader_flags(t), ut, bt, p, len(attrs), ar))
    w("};")
    w("")
    w("const FragmentShaderDesc kFragmentShaderDescs[kFragmentShaderDescCount] = {")
    for i, (t, v) in enumerate(fdescs):
        ut, bt = finfo[i]
        p = fprog[(fragment_program_type(t), v)]
        w("    {0x%x, %d, %d, 0, kUniformTables[%d], kBatchTables[%d], kByteCodes[%d], kByteCodeSize, 0},"
          % (t, v, shader_flags(t), ut, bt, p))
    w("};")
    w("")
    w("const VertexShaderDesc* const kVertexShaderDescTable[kVertexShaderDescCount + 1] = {")
    w("    nullptr,")
    for i in range(len(vdescs)):
        w("    &kVertexShaderDescs[%d]," % i)
    w("};")
    w("")
    w("const FragmentShaderDesc* const kFragmentShaderDescTable[kFragmentShaderDescCount + 1] = {")
    w("    nullptr,")
    for i in range(len(fdescs)):
        w("    &kFragmentShaderDescs[%d]," % i)
    w("};")
    w("")
    w("const uint32_t kShaderTypeCodes[kShaderTypeCount] = {")
    for i in range(0, len(codes), 8):
        w("    " + ", ".join("0x%x" % c for c in codes[i:i + 8]) + ",")
    w("};")
    w("")
    w("const ShaderComboRecord kShaderComboTable[(kShaderTypeCount + 1) * 4] = {")
    w("    {0, 0, {}}, {0, 0, {}}, {0, 0, {}}, {0, 0, {}},")
    for g in range(1, len(codes) + 1):
        w("    " + " ".join("{%d, %d, {}}," % combo[(g, v)] for v in range(4)))
    w("};")
    w("")
    w("} // namespace D3D1x")
    w("} // namespace Render")
    w("} // namespace Rediduduv")
    text = "\n".join(L) + "\n"
    with open(out, "w") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "..", "render", "d3d11", "ShaderTables.cpp"))
    args = ap.parse_args()
    codes, vdescs, fdescs, combo, programs, vprog, fprog, nv = build()
    check(codes, vdescs, fdescs, programs, nv)
    write(args.out, codes, vdescs, fdescs, combo, programs, vprog, fprog)
    return 0


if __name__ == "__main__":
    sys.exit(main())
