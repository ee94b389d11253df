// MovieWriter: writes movie bytes for loader and player tests: bit fields, records, tag headers
// and the control tags, and whole files with plain or compressed headers of both signatures.
// Malformed movies come from the same writer (raw tag headers, declared lengths, truncation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Rediduduv {
namespace Test {

enum class MovieSignature { FWS, CWS, RIX, CIX };

// Tag codes the writer knows by name.
namespace TagCode {
inline constexpr uint16_t End = 0;
inline constexpr uint16_t ShowFrame = 1;
inline constexpr uint16_t SetBackgroundColor = 9;
inline constexpr uint16_t Protect = 24;
inline constexpr uint16_t DefineSprite = 39;
inline constexpr uint16_t FrameLabel = 43;
inline constexpr uint16_t ExportAssets = 56;
inline constexpr uint16_t ImportAssets = 57;
inline constexpr uint16_t EnableDebugger = 58;
inline constexpr uint16_t EnableDebugger2 = 64;
inline constexpr uint16_t ScriptLimits = 65;
inline constexpr uint16_t FileAttributes = 69;
inline constexpr uint16_t ImportAssets2 = 71;
inline constexpr uint16_t DoABC1 = 72;
inline constexpr uint16_t SymbolClass = 76;
inline constexpr uint16_t Metadata = 77;
inline constexpr uint16_t DoABC = 82;
inline constexpr uint16_t DefineSceneAndFrameLabelData = 86;
inline constexpr uint16_t DefineBinaryData = 87;
inline constexpr uint16_t ExporterInfo = 1000;
} // namespace TagCode

// FileAttributes flag bits.
inline constexpr uint32_t kFileAttributeUseNetwork = 0x01;
inline constexpr uint32_t kFileAttributeAS3 = 0x08;
inline constexpr uint32_t kFileAttributeHasMetadata = 0x10;

// MATRIX fields as written: scale and rotate-skew in 16.16 fixed point, translation in twips.
// A bit count of -1 takes the smallest that holds the values.
struct MatrixRecord {
    bool hasScale = false;
    double scaleX = 1.0, scaleY = 1.0;
    bool hasRotate = false;
    double rotateSkew0 = 0.0, rotateSkew1 = 0.0;
    int32_t translateX = 0, translateY = 0;
    int scaleBits = -1, rotateBits = -1, translateBits = -1;
};

// CXFORM fields as written: multipliers in 8.8 fixed point (256 = 1.0), additive terms raw.
struct CxformRecord {
    bool hasMul = false;
    int32_t mul[4] = {256, 256, 256, 256};
    bool hasAdd = false;
    int32_t add[4] = {0, 0, 0, 0};
    int bits = -1;
};

struct SymbolEntry {
    uint16_t id;
    std::string name;
};

// A frame number (or scene offset) with its name.
struct FrameName {
    uint32_t frame;
    std::string name;
};

struct ExporterInfoRecord {
    uint16_t version = 0x401;
    uint32_t flags = 0; // written from version 0x10A on
    uint16_t imageFormat = 0;
    std::string prefix;
    std::string swfName;
    std::vector<uint32_t> values; // written from version 0x401 on
};

// The header of a whole movie file. Unset declaredLength means the true uncompressed length.
struct MovieHeaderOptions {
    MovieSignature signature = MovieSignature::FWS;
    uint8_t version = 10;
    int32_t xMin = 0, xMax = 11000, yMin = 0, yMax = 8000; // twips
    uint16_t frameRate = 24 << 8;                          // 8.8 fixed point
    uint16_t frameCount = 1;
    std::optional<uint32_t> declaredLength;
    int zlibLevel = 6;
};

class MovieWriter {
public:
    MovieWriter() = default;

    // Bytes, little-endian; each first pads a partly written byte with zero bits.
    MovieWriter& U8(uint8_t v);
    MovieWriter& U16(uint16_t v);
    MovieWriter& U32(uint32_t v);
    MovieWriter& S16(int16_t v) { return U16(uint16_t(v)); }
    MovieWriter& S32(int32_t v) { return U32(uint32_t(v)); }
    MovieWriter& Float(float v);
    MovieWriter& Fixed8(double v); // 8.8 as uint16
    MovieWriter& EncodedU32(uint32_t v);
    MovieWriter& Bytes(const void* bytes, size_t n);
    MovieWriter& Bytes(const std::vector<uint8_t>& bytes) { return Bytes(bytes.data(), bytes.size()); }
    MovieWriter& Append(const MovieWriter& other) { return Bytes(other.GetBytes()); }
    MovieWriter& String(const std::string& text); // with its NUL
    MovieWriter& LengthPrefixedString(const std::string& text);

    // Bits, most significant first; values are cut to n bits.
    MovieWriter& UBits(uint32_t v, int n);
    MovieWriter& SBits(int32_t v, int n);
    MovieWriter& FBits(double v, int n); // 16.16 fixed point as n signed bits
    MovieWriter& Bit(bool v) { return UBits(v ? 1 : 0, 1); }
    MovieWriter& Align();

    // Smallest field widths holding the values (at least 1 for signed values).
    static int UBitCount(uint32_t v);
    static int SBitCount(int32_t v);
    static int SBitCount(std::initializer_list<int32_t> values);

    // Records.
    MovieWriter& Rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax, int bits = -1);
    MovieWriter& Matrix(const MatrixRecord& m);
    MovieWriter& Cxform(const CxformRecord& c, bool withAlpha);
    MovieWriter& Rgb(uint8_t r, uint8_t g, uint8_t b);
    MovieWriter& Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

    // Tag headers: the short form for lengths below 63, else (or when forced) the long one.
    MovieWriter& TagHeader(uint16_t code, uint32_t length, bool longForm = false);
    MovieWriter& Tag(uint16_t code, const MovieWriter& body, bool longForm = false);
    MovieWriter& Tag(uint16_t code, const std::vector<uint8_t>& body, bool longForm = false);
    // A long header declaring length whatever the body holds (malformed movies).
    MovieWriter& TagWithDeclaredLength(uint16_t code, uint32_t length, const std::vector<uint8_t>& body);

    // Control tags.
    MovieWriter& ShowFrame() { return TagHeader(TagCode::ShowFrame, 0); }
    MovieWriter& End() { return TagHeader(TagCode::End, 0); }
    MovieWriter& SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b);
    MovieWriter& FrameLabel(const std::string& name, bool namedAnchor = false);
    MovieWriter& FileAttributes(uint32_t flags);
    MovieWriter& Metadata(const std::string& xml);
    MovieWriter& ExportAssets(const std::vector<SymbolEntry>& entries);
    MovieWriter& ImportAssets(const std::string& url, const std::vector<SymbolEntry>& entries);
    MovieWriter& ImportAssets2(const std::string& url, const std::vector<SymbolEntry>& entries);
    MovieWriter& DefineSceneAndFrameLabelData(const std::vector<FrameName>& scenes,
                                              const std::vector<FrameName>& labels);
    MovieWriter& ScriptLimits(uint16_t maxRecursionDepth, uint16_t timeoutSeconds);
    MovieWriter& EnableDebugger(const std::string& passwordHash);
    MovieWriter& EnableDebugger2(const std::string& passwordHash);
    MovieWriter& Protect(const std::string& passwordHash = std::string());
    MovieWriter& DefineBinaryData(uint16_t id, const std::vector<uint8_t>& data);
    MovieWriter& SymbolClass(const std::vector<SymbolEntry>& entries);
    // Script tags as raw bodies (the byte code is the caller's).
    MovieWriter& DoABC(uint32_t flags, const std::string& name, const std::vector<uint8_t>& abc);
    MovieWriter& DoABC1(const std::vector<uint8_t>& abc);
    MovieWriter& ExporterInfo(const ExporterInfoRecord& info);
    // DefineSprite (39) around the tags of body.
    MovieWriter& DefineSprite(uint16_t id, uint16_t frameCount, const MovieWriter& body);

    const std::vector<uint8_t>& GetBytes() const { return bytes_; }
    size_t GetSize() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    uint8_t bitsUsed_ = 0; // bits written into the last byte, 0 when aligned
};

// The 8 header bytes, the frame rectangle, rate and count, then tags; the part after byte 8
// deflated for "CWS" and "CIX".
std::vector<uint8_t> BuildMovieFile(const MovieHeaderOptions& options, const MovieWriter& tags);
// Bytes from the frame rectangle to the first tag (where tag positions of a compressed movie
// start counting, and the size of the prefix before tags of a plain one minus 8).
std::vector<uint8_t> BuildMovieHeaderFields(const MovieHeaderOptions& options);
// One frame of a 640 x 480 stage at 30 frames a second: the byte code abc with rootClass bound
// to the main timeline.
std::vector<uint8_t> BuildScriptRootMovie(const std::vector<uint8_t>& abc, const std::string& rootClass);
// The first keep bytes of a file.
std::vector<uint8_t> TruncateMovie(const std::vector<uint8_t>& file, size_t keep);

} // namespace Test
} // namespace Rediduduv
