// MovieWriter: byte and bit output, records, tag headers, control tags and whole files.
#include "support/writer/MovieWriter.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

namespace Rediduduv {
namespace Test {

// Closes any partly filled byte first, so a byte written after bit fields starts on its own
// boundary and the unused low bits stay zero. U16, U32 and Float go through here, so they align as
// well.
MovieWriter& MovieWriter::U8(uint8_t v) {
    Align();
    bytes_.push_back(v);
    return *this;
}

// Low byte first: 0x1234 is written as 34 12. U32 builds on this by writing its low half first.
MovieWriter& MovieWriter::U16(uint16_t v) {
    U8(uint8_t(v));
    return U8(uint8_t(v >> 8));
}

MovieWriter& MovieWriter::U32(uint32_t v) {
    U16(uint16_t(v));
    return U16(uint16_t(v >> 16));
}

// Copies the bit pattern instead of converting the number, so 1.0f becomes 0x3F800000 and is
// written as 00 00 80 3F.
MovieWriter& MovieWriter::Float(float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof(bits));
    return U32(bits);
}

// Signed 8.8 fixed point: 1.5 becomes 384 and is written as 80 01, and -0.5 becomes 0xFF80. The
// cast keeps 16 bits, so larger values wrap.
MovieWriter& MovieWriter::Fixed8(double v) {
    return U16(uint16_t(int32_t(std::lround(v * 256.0))));
}

// Seven bits per byte, lowest group first, with the top bit set while more follow: 300 is written
// as AC 02. The loop tests at the end so that zero still gives one byte.
MovieWriter& MovieWriter::EncodedU32(uint32_t v) {
    do {
        uint8_t byte = uint8_t(v & 0x7F);
        v >>= 7;
        if (v != 0)
            byte |= 0x80;
        U8(byte);
    } while (v != 0);
    return *this;
}

// Aligns even when n is 0, so an empty block still ends a run of bit fields.
MovieWriter& MovieWriter::Bytes(const void* bytes, size_t n) {
    Align();
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), p, p + n);
    return *this;
}

MovieWriter& MovieWriter::String(const std::string& text) {
    Bytes(text.data(), text.size());
    return U8(0);
}

MovieWriter& MovieWriter::LengthPrefixedString(const std::string& text) {
    // The length has to fit in one byte, so longer text is cut to its first 255 bytes and the
    // prefix always matches what follows.
    size_t n = text.size() < 255 ? text.size() : 255;
    U8(uint8_t(n));
    return Bytes(text.data(), n);
}

// Writes the low n bits of v, highest first. bitsUsed_ counts the bits taken in the last byte, and
// 0 means that no byte is open, so the next bit appends a new one. On an aligned writer UBits(5,
// 3) gives 0xA0 and leaves bitsUsed_ at 3.
MovieWriter& MovieWriter::UBits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if (bitsUsed_ == 0)
            bytes_.push_back(0);
        // Shifting a 32-bit value by 32 or more is undefined, so positions above bit 31 are
        // written as zero without shifting.
        if (i < 32 && ((v >> i) & 1) != 0)
            bytes_.back() |= uint8_t(0x80 >> bitsUsed_);
        bitsUsed_ = uint8_t((bitsUsed_ + 1) & 7);
    }
    return *this;
}

// The cast gives two's complement and UBits keeps the low n bits: -3 in three bits is 101. Nothing
// checks that v fits, so the caller picks n, usually with SBitCount.
MovieWriter& MovieWriter::SBits(int32_t v, int n) {
    return UBits(uint32_t(v), n);
}

// 16.16 fixed point: 0.5 becomes 32768, which needs n to be at least 17 to keep its sign.
MovieWriter& MovieWriter::FBits(double v, int n) {
    return SBits(int32_t(std::lround(v * 65536.0)), n);
}

// Appends nothing; it only marks the last byte as closed. Calling it again, or on an empty writer,
// changes nothing.
MovieWriter& MovieWriter::Align() {
    bitsUsed_ = 0;
    return *this;
}

int MovieWriter::UBitCount(uint32_t v) {
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Inverting a negative value instead of negating it gives the tightest width and cannot overflow
// for the lowest int32_t. For example -4 inverts to 3 and needs 3 bits, while 4 needs 4. Zero
// needs 1.
int MovieWriter::SBitCount(int32_t v) {
    // Bits of the magnitude plus a sign bit.
    uint32_t magnitude = v < 0 ? ~uint32_t(v) : uint32_t(v);
    return UBitCount(magnitude) + 1;
}

// The width that holds every value in the list, for records that share one width among fields. An
// empty list gives 1.
int MovieWriter::SBitCount(std::initializer_list<int32_t> values) {
    int n = 1;
    for (int32_t v : values) {
        int bits = SBitCount(v);
        if (bits > n)
            n = bits;
    }
    return n;
}

MovieWriter& MovieWriter::Rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax, int bits) {
    Align();
    // A negative bits asks for the smallest shared width; any other value is used as given, even
    // if it cuts the coordinates. For 0, 12800, 0, 9600 the width is 15, so the record takes 5 +
    // 60 bits, padded to 9 bytes. The width field has 5 bits, so n must stay below 32.
    int n = bits >= 0 ? bits : SBitCount({xMin, xMax, yMin, yMax});
    UBits(uint32_t(n), 5);
    SBits(xMin, n);
    SBits(xMax, n);
    SBits(yMin, n);
    SBits(yMax, n);
    return Align();
}

MovieWriter& MovieWriter::Matrix(const MatrixRecord& m) {
    Align();
    Bit(m.hasScale);
    if (m.hasScale) {
        int32_t sx = int32_t(std::lround(m.scaleX * 65536.0));
        int32_t sy = int32_t(std::lround(m.scaleY * 65536.0));
        // The width is measured on the converted 16.16 values, not on the doubles: a scale of 1.0
        // is 65536 and needs 18 bits.
        int n = m.scaleBits >= 0 ? m.scaleBits : SBitCount({sx, sy});
        UBits(uint32_t(n), 5);
        SBits(sx, n);
        SBits(sy, n);
    }
    Bit(m.hasRotate);
    if (m.hasRotate) {
        int32_t r0 = int32_t(std::lround(m.rotateSkew0 * 65536.0));
        int32_t r1 = int32_t(std::lround(m.rotateSkew1 * 65536.0));
        int n = m.rotateBits >= 0 ? m.rotateBits : SBitCount({r0, r1});
        UBits(uint32_t(n), 5);
        SBits(r0, n);
        SBits(r1, n);
    }
    int n = m.translateBits;
    // SBitCount never returns less than 1, so a zero translation is handled apart: it gets width 0
    // and no value bits. An explicit translateBits above 0 still writes both zeros.
    if (n < 0)
        n = (m.translateX == 0 && m.translateY == 0) ? 0 : SBitCount({m.translateX, m.translateY});
    UBits(uint32_t(n), 5);
    if (n > 0) {
        SBits(m.translateX, n);
        SBits(m.translateY, n);
    }
    return Align();
}

MovieWriter& MovieWriter::Cxform(const CxformRecord& c, bool withAlpha) {
    Align();
    int channels = withAlpha ? 4 : 3;
    int n = c.bits;
    // One width serves both the mul and the add values, so it is the largest need among the
    // channels that will be written. Absent groups, and alpha without withAlpha, are not counted.
    // A mul of 256 needs 10 bits; the width field has 4 bits, so n can be at most 15.
    if (n < 0) {
        n = 1;
        for (int i = 0; i < channels; ++i) {
            if (c.hasMul && SBitCount(c.mul[i]) > n)
                n = SBitCount(c.mul[i]);
            if (c.hasAdd && SBitCount(c.add[i]) > n)
                n = SBitCount(c.add[i]);
        }
    }
    // The add flag comes before the mul flag, yet the mul values are written before the add
    // values.
    Bit(c.hasAdd);
    Bit(c.hasMul);
    UBits(uint32_t(n), 4);
    if (c.hasMul) {
        for (int i = 0; i < channels; ++i)
            SBits(c.mul[i], n);
    }
    if (c.hasAdd) {
        for (int i = 0; i < channels; ++i)
            SBits(c.add[i], n);
    }
    return Align();
}

MovieWriter& MovieWriter::Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return U8(r).U8(g).U8(b);
}

MovieWriter& MovieWriter::Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return U8(r).U8(g).U8(b).U8(a);
}

// The code takes the upper ten bits and the length the lower six: code 9 with length 3 gives
// 0x0243. A length field of 63 announces a 32-bit length, so the short form ends at 62. longForm
// forces the long form for short bodies too.
MovieWriter& MovieWriter::TagHeader(uint16_t code, uint32_t length, bool longForm) {
    if (!longForm && length < 63)
        return U16(uint16_t((code << 6) | length));
    U16(uint16_t((code << 6) | 63));
    return U32(length);
}

MovieWriter& MovieWriter::Tag(uint16_t code, const MovieWriter& body, bool longForm) {
    return Tag(code, body.GetBytes(), longForm);
}

MovieWriter& MovieWriter::Tag(uint16_t code, const std::vector<uint8_t>& body, bool longForm) {
    TagHeader(code, uint32_t(body.size()), longForm);
    return Bytes(body);
}

// The header states length whatever the size of body, so the two can disagree on purpose. The long
// form is forced so that every 32-bit length is written the same way.
MovieWriter& MovieWriter::TagWithDeclaredLength(uint16_t code, uint32_t length,
                                                const std::vector<uint8_t>& body) {
    TagHeader(code, length, true);
    return Bytes(body);
}

MovieWriter& MovieWriter::SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b) {
    return Tag(TagCode::SetBackgroundColor, MovieWriter().Rgb(r, g, b));
}

MovieWriter& MovieWriter::FrameLabel(const std::string& name, bool namedAnchor) {
    MovieWriter body;
    body.String(name);
    // The anchor mark is an extra byte after the name; without it the body ends at the terminator.
    if (namedAnchor)
        body.U8(1);
    return Tag(TagCode::FrameLabel, body);
}

MovieWriter& MovieWriter::FileAttributes(uint32_t flags) {
    return Tag(TagCode::FileAttributes, MovieWriter().U32(flags));
}

MovieWriter& MovieWriter::Metadata(const std::string& xml) {
    return Tag(TagCode::Metadata, MovieWriter().String(xml));
}

MovieWriter& MovieWriter::ExportAssets(const std::vector<SymbolEntry>& entries) {
    MovieWriter body;
    // The count is kept to 16 bits while the loop writes every entry, so the list must hold no
    // more than 65535.
    body.U16(uint16_t(entries.size()));
    for (const SymbolEntry& e : entries)
        body.U16(e.id).String(e.name);
    return Tag(TagCode::ExportAssets, body);
}

MovieWriter& MovieWriter::ImportAssets(const std::string& url, const std::vector<SymbolEntry>& entries) {
    MovieWriter body;
    body.String(url).U16(uint16_t(entries.size()));
    for (const SymbolEntry& e : entries)
        body.U16(e.id).String(e.name);
    return Tag(TagCode::ImportAssets, body);
}

MovieWriter& MovieWriter::ImportAssets2(const std::string& url, const std::vector<SymbolEntry>& entries) {
    MovieWriter body;
    // Differs from ImportAssets by the two bytes 1 and 0 between the URL and the count.
    body.String(url).U8(1).U8(0).U16(uint16_t(entries.size()));
    for (const SymbolEntry& e : entries)
        body.U16(e.id).String(e.name);
    return Tag(TagCode::ImportAssets2, body);
}

// Two lists, scenes then labels, each led by its own count. Counts and frame numbers use the
// variable-length form, so they take one byte below 128.
MovieWriter& MovieWriter::DefineSceneAndFrameLabelData(const std::vector<FrameName>& scenes,
                                                       const std::vector<FrameName>& labels) {
    MovieWriter body;
    body.EncodedU32(uint32_t(scenes.size()));
    for (const FrameName& s : scenes)
        body.EncodedU32(s.frame).String(s.name);
    body.EncodedU32(uint32_t(labels.size()));
    for (const FrameName& l : labels)
        body.EncodedU32(l.frame).String(l.name);
    return Tag(TagCode::DefineSceneAndFrameLabelData, body);
}

MovieWriter& MovieWriter::ScriptLimits(uint16_t maxRecursionDepth, uint16_t timeoutSeconds) {
    return Tag(TagCode::ScriptLimits, MovieWriter().U16(maxRecursionDepth).U16(timeoutSeconds));
}

MovieWriter& MovieWriter::EnableDebugger(const std::string& passwordHash) {
    return Tag(TagCode::EnableDebugger, MovieWriter().String(passwordHash));
}

MovieWriter& MovieWriter::EnableDebugger2(const std::string& passwordHash) {
    // A 16-bit zero stands before the hash, unlike in EnableDebugger.
    return Tag(TagCode::EnableDebugger2, MovieWriter().U16(0).String(passwordHash));
}

MovieWriter& MovieWriter::Protect(const std::string& passwordHash) {
    MovieWriter body;
    // Without a hash the tag body stays empty, rather than holding a lone string terminator.
    if (!passwordHash.empty())
        body.String(passwordHash);
    return Tag(TagCode::Protect, body);
}

MovieWriter& MovieWriter::DefineBinaryData(uint16_t id, const std::vector<uint8_t>& data) {
    // Four zero bytes separate the id from the data.
    return Tag(TagCode::DefineBinaryData, MovieWriter().U16(id).U32(0).Bytes(data));
}

MovieWriter& MovieWriter::SymbolClass(const std::vector<SymbolEntry>& entries) {
    MovieWriter body;
    body.U16(uint16_t(entries.size()));
    for (const SymbolEntry& e : entries)
        body.U16(e.id).String(e.name);
    return Tag(TagCode::SymbolClass, body);
}

MovieWriter& MovieWriter::DoABC(uint32_t flags, const std::string& name, const std::vector<uint8_t>& abc) {
    // The long header is used whatever the size. The script bytes start right after the terminator
    // of the name.
    return Tag(TagCode::DoABC, MovieWriter().U32(flags).String(name).Bytes(abc), true);
}

MovieWriter& MovieWriter::DoABC1(const std::vector<uint8_t>& abc) {
    return Tag(TagCode::DoABC1, abc, true);
}

MovieWriter& MovieWriter::ExporterInfo(const ExporterInfoRecord& info) {
    MovieWriter body;
    body.U16(info.version);
    // Fields depend on the version: 0x200 writes flags but no values list, while 0x401 writes
    // both.
    if (info.version >= 0x10A)
        body.U32(info.flags);
    body.U16(info.imageFormat).LengthPrefixedString(info.prefix).LengthPrefixedString(info.swfName);
    if (info.version >= 0x401) {
        body.U16(uint16_t(info.values.size()));
        for (uint32_t v : info.values)
            body.U32(v);
    }
    return Tag(TagCode::ExporterInfo, body);
}

MovieWriter& MovieWriter::DefineSprite(uint16_t id, uint16_t frameCount, const MovieWriter& body) {
    // Tag measures the finished body, so the length covers the id, the frame count and the nested
    // tags. No end tag is added here; body must bring its own.
    return Tag(TagCode::DefineSprite, MovieWriter().U16(id).U16(frameCount).Append(body), true);
}

// The header part that follows the first eight bytes. BuildMovieFile puts it in front of the tags,
// so it is compressed along with them.
std::vector<uint8_t> BuildMovieHeaderFields(const MovieHeaderOptions& options) {
    MovieWriter fields;
    fields.Rect(options.xMin, options.xMax, options.yMin, options.yMax);
    fields.U16(options.frameRate).U16(options.frameCount);
    return fields.GetBytes();
}

std::vector<uint8_t> BuildScriptRootMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DoABC(1, "", abc);
    // Id 0 stands for the main timeline, which makes rootClass the class of the movie's root.
    tags.SymbolClass({{0, rootClass}});
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    // Stage sizes are in twips, 20 to a pixel, and the frame rate is 8.8 fixed point, so 30 << 8
    // means 30 frames per second.
    options.xMax = 640 * 20;
    options.yMax = 480 * 20;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

std::vector<uint8_t> BuildMovieFile(const MovieHeaderOptions& options, const MovieWriter& tags) {
    std::vector<uint8_t> body = BuildMovieHeaderFields(options);
    body.insert(body.end(), tags.GetBytes().begin(), tags.GetBytes().end());

    const char* letters = "FWS";
    bool compressed = false;
    // RIX takes the same plain path as FWS, and CIX the same zlib path as CWS; only the letters
    // differ.
    switch (options.signature) {
    case MovieSignature::FWS:
        break;
    case MovieSignature::CWS:
        letters = "CWS";
        compressed = true;
        break;
    case MovieSignature::RIX:
        letters = "RIX";
        break;
    case MovieSignature::CIX:
        letters = "CIX";
        compressed = true;
        break;
    }
    // Counts the eight leading bytes plus the body before compression, for compressed files as
    // well. declaredLength replaces it without changing the bytes written.
    uint32_t length = options.declaredLength ? *options.declaredLength : uint32_t(body.size() + 8);
    MovieWriter file;
    file.U8(uint8_t(letters[0]))
        .U8(uint8_t(letters[1]))
        .U8(uint8_t(letters[2]))
        .U8(options.version)
        .U32(length);
    if (!compressed) {
        file.Bytes(body);
        return file.GetBytes();
    }
    // compressBound gives the worst-case size for the buffer. compress2 then overwrites packedSize
    // with the real size, so packed must be shrunk before it is written. If compression fails, the
    // result is an empty vector.
    uLongf packedSize = compressBound(uLong(body.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, body.data(), uLong(body.size()), options.zlibLevel) != Z_OK)
        return {};
    packed.resize(packedSize);
    file.Bytes(packed);
    return file.GetBytes();
}

// Keeps the first keep bytes and leaves the declared length in the header as it was. A keep at or
// past the end returns the whole file.
std::vector<uint8_t> TruncateMovie(const std::vector<uint8_t>& file, size_t keep) {
    if (keep >= file.size())
        return file;
    return std::vector<uint8_t>(file.begin(), file.begin() + ptrdiff_t(keep));
}

} // namespace Test
} // namespace Rediduduv
