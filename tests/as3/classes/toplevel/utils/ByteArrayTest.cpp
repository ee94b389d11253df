// ByteArray through its script members: byte orders, growth and the position, the byte-run and
// text members with their errors, byte-order marks, zlib, element access, the 32-bit limits, and
// file reads and writes inside and outside the script file roots.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "as3/classes/toplevel/utils/ByteArray.h"
#include "tests/as3/classes/toplevel/ToplevelFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Drives a scripted byte array through the calls a script would make and compares the raw bytes,
// the position and the error left behind. A typical test builds an array with New or FromBytes,
// acts on it through Call and Set, then reads the storage directly with Bytes. Errors stay pending
// in the virtual machine, so a test collects them with TakeErrorText before its next step. Many
// checks after a refused call confirm that the contents, length or position did not change.
class ByteArrayTest : public Test::ToplevelFixture {
public:
    AS3Value New() {
        AS3Value out;
        EXPECT_TRUE(vm->MakeByteArray(out));
        return out;
    }
    AS3Value Klass() { return ClassValue("ByteArray", "flash.utils"); }
    static ByteArray* BA(const AS3Value& v) { return ByteArray::FromValue(v); }
    // Built from pointer and length, not as a C string, so zero bytes inside the array survive the
    // comparison.
    std::string Bytes(const AS3Value& v) {
        ByteArray* a = BA(v);
        return std::string(reinterpret_cast<const char*>(a->GetData()), a->GetLength());
    }
    // Tests rely on the position being 0 afterwards: reads on the result start at its first byte
    // with no seek.
    AS3Value FromBytes(const std::string& bytes) {
        AS3Value v = New();
        BA(v)->SetFromBuffer(bytes.data(), uint32_t(bytes.size()));
        return v;
    }
    // The error class name and id of the pending exception ("" when none), cleared.
    std::string TakeErrorText() {
        if (!vm->IsExceptionPending())
            return "";
        // The exception value is copied out before it is cleared, and cleared before errorID is
        // read, so the property lookup runs with nothing pending.
        AS3Value e = vm->GetPendingException();
        vm->ClearException();
        auto* o = static_cast<AS3Object*>(e.AsObject());
        if (!o)
            return "<no object>";
        // Name and number are joined, as in "EOFError 2030", because one number can come with
        // different classes: 1500 is both a SecurityError and a plain Error in the file test.
        AS3Value id;
        o->GetProperty(Name("errorID"), id);
        return std::string(o->GetTraits()->GetName().ToCStr()) + " " + std::to_string(id.AsInt());
    }
};

TEST_F(ByteArrayTest, FixedSizeValuesInBothByteOrders) {
    // Each row gives the big-endian bytes and the number read back, often through a reader of the
    // other signedness. Narrow writes keep the low bits: 0x18001 as a short stores 0x8001, which
    // reads as -32767, and 300 as a byte stores 300 - 256 = 44, the comma. Strings holding zero
    // bytes carry an explicit length, since a bare literal would end at the first one.
    struct Case {
        const char* write;
        AS3Value value;
        const char* read;
        std::string big;
        double readBack;
    } cases[] = {
        {"writeInt", I(1), "readInt", std::string("\0\0\0\1", 4), 1},
        {"writeInt", I(-2), "readUnsignedInt", "\xFF\xFF\xFF\xFE", 4294967294.0},
        {"writeUnsignedInt", N(4294967295.0), "readInt", "\xFF\xFF\xFF\xFF", -1},
        {"writeShort", I(0x18001), "readShort", std::string("\x80\x01", 2), -32767},
        {"writeShort", I(-2), "readUnsignedShort", "\xFF\xFE", 65534},
        {"writeByte", I(300), "readByte", ",", 44},
        {"writeByte", I(-1), "readUnsignedByte", "\xFF", 255},
        {"writeBoolean", I(7), "readBoolean", "\x01", 1},
        {"writeFloat", N(1.5), "readFloat", std::string("\x3F\xC0\0\0", 4), 1.5},
        {"writeDouble", N(-2.0), "readDouble", std::string("\xC0\0\0\0\0\0\0\0", 8), -2.0},
    };
    for (const Case& c : cases) {
        for (bool little : {false, true}) {
            AS3Value a = New();
            if (little)
                Set(a, "endian", S("littleEndian"));
            Call(a, c.write, {c.value});
            // Little-endian output is the same bytes reversed. One-byte rows reverse to
            // themselves, so they also show that the byte order leaves them alone.
            std::string expected = little ? std::string(c.big.rbegin(), c.big.rend()) : c.big;
            EXPECT_EQ(Bytes(a), expected) << c.write << (little ? " little" : " big");
            Set(a, "position", I(0));
            AS3Value back = Call(a, c.read);
            // Readers return int, unsigned, boolean or floating values; a double holds each
            // expected result exactly, 4294967294 included.
            double d = 0;
            back.ToNumber(d);
            EXPECT_EQ(d, c.readBack) << c.read;
            // Nothing left over means the reader consumed exactly as many bytes as the writer
            // produced.
            EXPECT_EQ(Number(Get(a, "bytesAvailable")), 0);
        }
    }
    AS3Value a = New();
    EXPECT_EQ(Text(Get(a, "endian")), "bigEndian");
    // The two names must match exactly: other case, a shortened form, empty text or a trailing
    // space raises the error and leaves the order as it was.
    for (const char* bad : {"LittleEndian", "little", "", "bigEndian "}) {
        Set(a, "endian", S(bad));
        EXPECT_EQ(TakeErrorText(), "ArgumentError 1508") << bad;
        EXPECT_EQ(Text(Get(a, "endian")), "bigEndian");
    }
    Set(a, "endian", S("littleEndian"));
    EXPECT_EQ(Text(Get(a, "endian")), "littleEndian");
}

TEST_F(ByteArrayTest, PositionLengthAndEndOfFile) {
    AS3Value a = New();
    // Seeking past the end of an empty array extends it with zero bytes up to the new position.
    Set(a, "position", I(10));
    EXPECT_EQ(Bytes(a), std::string(10, '\0'));
    // Shrinking from 10 to 2 also pulls the position back from 10 to 2, so it never lies beyond
    // the end here.
    Set(a, "length", I(2));
    EXPECT_EQ(Number(Get(a, "position")), 2);
    EXPECT_EQ(Number(Get(a, "bytesAvailable")), 0);
    Call(a, "readByte");
    EXPECT_EQ(TakeErrorText(), "EOFError 2030");
    Set(a, "position", I(0));
    // Two bytes remain but an int needs four, so the read fails as a whole instead of using what
    // is there.
    Call(a, "readInt");
    EXPECT_EQ(TakeErrorText(), "EOFError 2030");
    EXPECT_EQ(Number(Get(a, "position")), 0); // a failed read moves nothing
    Call(a, "clear");
    EXPECT_EQ(Number(Get(a, "length")), 0);
}

TEST_F(ByteArrayTest, ByteRuns) {
    AS3Value src = FromBytes("motes"), dst = New();
    // With no offset or count given, everything from the position to the end is copied.
    Call(src, "readBytes", {dst});
    EXPECT_EQ(Bytes(dst), "motes");
    EXPECT_EQ(Number(Get(src, "position")), 5);
    Set(src, "position", I(1));
    // Starts at source position 1 and takes "ot". The destination held 5 bytes and the offset is
    // 7, so bytes 5 and 6 are filled with zeros and the length becomes 9.
    Call(src, "readBytes", {dst, I(7), I(2)});
    EXPECT_EQ(Bytes(dst), std::string("motes\0\0ot", 9));
    // The source position is now 3 of 5, so only two bytes remain for a request of ten.
    Call(src, "readBytes", {dst, I(0), I(10)});
    EXPECT_EQ(TakeErrorText(), "EOFError 2030");
    Call(src, "readBytes", {AS3Value((GCObject*)nullptr)});
    EXPECT_EQ(TakeErrorText(), "TypeError 2007");

    AS3Value w = New();
    Call(w, "writeBytes", {src, I(5)}); // offset clamped to the length: nothing
    EXPECT_EQ(Bytes(w), "");
    // Offset 3 plus count 3 reaches 6, past the source length of 5. Unlike the offset alone, an
    // explicit count is not clamped.
    Call(w, "writeBytes", {src, I(3), I(3)});
    EXPECT_EQ(TakeErrorText(), "RangeError 2006");
    Call(w, "writeBytes", {src, I(1), I(3)});
    EXPECT_EQ(Bytes(w), "ote");
    // The array itself as the source: read as it was.
    Call(w, "writeBytes", {w});
    EXPECT_EQ(Bytes(w), "oteote");
    // Copies all six bytes onto offset 4 of the same array. Bytes 0 to 3, "oteo", stay and
    // "oteote" follows, ten in total. The ranges overlap at 4 and 5, so a plain forward copy in
    // place would read bytes it had already overwritten.
    Set(w, "position", I(0));
    Call(w, "readBytes", {w, I(4)});
    EXPECT_EQ(Bytes(w), "oteooteote");
}

TEST_F(ByteArrayTest, Texts) {
    AS3Value a = New();
    Call(a, "writeUTF", {S("h\xC3\xA9")});
    // The two-byte prefix counts encoded bytes, not characters: two characters, three bytes.
    EXPECT_EQ(Bytes(a), std::string("\0\3h\xC3\xA9", 5));
    Set(a, "position", I(0));
    EXPECT_EQ(Text(Call(a, "readUTF")), "h\xC3\xA9");
    // 65535 is the most a 16-bit prefix can state; with the prefix the array holds 65537 bytes.
    // One more byte is refused before even the prefix is written, so the length stays put.
    std::string big(65535, 'x');
    AS3Value b = New();
    Call(b, "writeUTF", {S(big.c_str())});
    EXPECT_EQ(TakeErrorText(), "");
    EXPECT_EQ(Number(Get(b, "length")), 65537);
    big += 'x';
    Call(b, "writeUTF", {S(big.c_str())});
    EXPECT_EQ(TakeErrorText(), "RangeError 1001");
    EXPECT_EQ(Number(Get(b, "length")), 65537);
    Call(b, "writeUTFBytes", {AS3Value((GCObject*)nullptr)});
    EXPECT_EQ(TakeErrorText(), "TypeError 1507");

    AS3Value bom = FromBytes("\xEF\xBB\xBF");
    // A lone byte-order mark yields empty text, yet its three bytes still count as read.
    EXPECT_EQ(Text(Call(bom, "readUTFBytes", {I(3)})), "");
    EXPECT_EQ(Number(Get(bom, "position")), 3);
    // Each byte of an invalid sequence becomes U+FFFD; NUL bytes are part of the text.
    AS3Value bad = FromBytes(std::string("a\xFF\xC3(b\xE2\x82\0zz", 10));
    // FF is invalid alone, C3 is followed by "(" instead of a continuation byte, and E2 82 lacks
    // its third byte. That makes four replacements of three bytes each, plus six ordinary bytes:
    // 18.
    EXPECT_EQ(Text(Call(bad, "readUTFBytes", {I(10)})),
              std::string("a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\0zz", 18));
    EXPECT_EQ(Number(Get(bad, "position")), 10);
    AS3Value nul = FromBytes(std::string("\0\3A\0B", 5));
    EXPECT_EQ(Text(Call(nul, "readUTF")), std::string("A\0B", 3));
    Set(nul, "position", I(0));
    Call(nul, "readUTFBytes", {I(6)});
    EXPECT_EQ(TakeErrorText(), "EOFError 2030");
    EXPECT_EQ(Number(Get(nul, "position")), 0);

    // Writing: the UTF-8 and UTF-16 names (UTF-16 in little-endian units, no mark); every
    // other name, the ASCII ones included, is refused.
    AS3Value m = New();
    Call(m, "writeMultiByte", {S("B\xC3\xA9"), S("utf-16")});
    Call(m, "writeMultiByte", {S("x"), S("unicode")});
    Call(m, "writeMultiByte", {S("\xC3\xA9"), S("utf-8")});
    Call(m, "writeMultiByte", {S("y"), S("x-unicode-2-0-utf-8")});
    EXPECT_EQ(TakeErrorText(), "");
    // Four bytes for the two UTF-16 characters, two for "x", two for the UTF-8 character and one
    // for "y". The array still has its default big-endian order, so that setting plays no part in
    // the UTF-16 output.
    EXPECT_EQ(Bytes(m), std::string("B\0\xE9\0x\0\xC3\xA9y", 9));
    // The lookup is case-sensitive: "utf-8" was accepted above, "UTF-8" is not.
    for (const char* refused : {"us-ascii", "ascii", "utf-16be", "utf-16le", "UTF-8", "shift-jis"}) {
        Call(m, "writeMultiByte", {S("z"), S(refused)});
        EXPECT_EQ(TakeErrorText(), "TypeError 1508") << refused;
    }
    EXPECT_EQ(Number(Get(m, "length")), 9);
    // Reading: the UTF-16 units in little-endian order, the count clamped to the end.
    Set(m, "position", I(0));
    // These reads run on from one another through the nine bytes: 4, 2 and 2, which leaves one
    // byte for the request of nine.
    EXPECT_EQ(Text(Call(m, "readMultiByte", {I(4), S("utf-16")})), "B\xC3\xA9");
    EXPECT_EQ(Text(Call(m, "readMultiByte", {I(2), S("unicode")})), "x");
    EXPECT_EQ(Text(Call(m, "readMultiByte", {I(2), S("unicode-1-1-utf-8")})), "\xC3\xA9");
    EXPECT_EQ(Text(Call(m, "readMultiByte", {I(9), S("cp367")})), "y"); // clamped
    EXPECT_EQ(Number(Get(m, "position")), 9);
    Set(m, "position", I(0));
    for (const char* refused : {"US-ASCII", "utf-16be", "utf-16le", "shift-jis"}) {
        Call(m, "readMultiByte", {I(2), S(refused)});
        EXPECT_EQ(TakeErrorText(), "TypeError 1508") << refused;
    }
    Call(m, "readMultiByte", {I(10), S("utf-8")}); // not clamped
    EXPECT_EQ(TakeErrorText(), "EOFError 2030");
    // ASCII bytes as they are (NUL included; a byte above 127 is no text and reads U+FFFD).
    AS3Value ascii = FromBytes(std::string("A\0\x80z", 4));
    EXPECT_EQ(Text(Call(ascii, "readMultiByte", {I(4), S("ISO646-US")})), std::string("A\0\xEF\xBF\xBDz", 6));
    // Seven bytes make three whole units and a spare "C". The spare is missing from the text, but
    // the position still moves past it.
    AS3Value units = FromBytes(std::string("A\0\0\0B\0C", 7));
    EXPECT_EQ(Text(Call(units, "readMultiByte", {I(7), S("utf-16")})), std::string("A\0B", 3));
    EXPECT_EQ(Number(Get(units, "position")), 7);

    // The mark at the front selects the decoding and is not part of the text. The literal is split
    // because a hex escape would otherwise swallow the "A" as another digit.
    EXPECT_EQ(Text(Call(FromBytes(std::string("\xFF\xFE"
                                              "A\0",
                                              4)),
                        "toString")),
              "A");
    EXPECT_EQ(Text(Call(FromBytes(std::string("\xFE\xFF\0"
                                              "A",
                                              4)),
                        "toString")),
              "A");
    EXPECT_EQ(Text(Call(FromBytes("\xEF\xBB\xBF"
                                  "abc"),
                        "toString")),
              "abc");
    // Covers text with zero characters inside and marks with nothing after them. Two bytes of the
    // three-byte mark are no mark, so each becomes a replacement character.
    struct TextCase {
        std::string bytes, text;
    } texts[] = {
        {std::string("\xFF\xFE\x41\0\0\0\x42\0", 8), std::string("A\0B", 3)},
        {std::string("\xFE\xFF\0\x41\0", 5), "A"}, // an odd trailing byte is left out
        {std::string("A\0B", 3), std::string("A\0B", 3)},
        {std::string("\xEF\xBB\xBF", 3), ""},
        {std::string("\xEF\xBB", 2), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const TextCase& t : texts)
        EXPECT_EQ(Text(Call(FromBytes(t.bytes), "toString")), t.text);
    AS3Value kept = FromBytes("xyz");
    // The conversion takes the whole array from byte 0 wherever the position is, and leaves the
    // position there.
    Set(kept, "position", I(2));
    EXPECT_EQ(Text(Call(kept, "toString")), "xyz");
    EXPECT_EQ(Number(Get(kept, "position")), 2);
}

TEST_F(ByteArrayTest, CompressRoundTripAndBadStreams) {
    std::string data(1 << 20, '\0');
    std::mt19937 rng(7);
    // Of every 97 bytes, 50 are random and 47 follow a pattern, so the data shrinks without being
    // trivial. The fixed seed repeats the same input on each run.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i % 97 < 50 ? rng() & 0xFF : i & 0x0F);
    AS3Value a = FromBytes(data);
    Call(a, "compress");
    EXPECT_EQ(TakeErrorText(), "");
    EXPECT_LT(Number(Get(a, "length")), double(data.size()));
    EXPECT_EQ(Number(Get(a, "position")), Number(Get(a, "length")));
    EXPECT_EQ(uint8_t(Bytes(a)[0]), 0x78); // a zlib header
    // The position is at the end at this point, so inflating has to work on the whole array and
    // not from the position.
    Call(a, "uncompress");
    EXPECT_EQ(TakeErrorText(), "");
    EXPECT_EQ(Bytes(a), data);
    EXPECT_EQ(Number(Get(a, "position")), 0);

    // A failed inflate keeps the data and the position.
    AS3Value bad = FromBytes("abc");
    // A non-zero position tells "left alone" apart from "reset to 0", which is what success does.
    Set(bad, "position", I(1));
    Call(bad, "uncompress");
    EXPECT_EQ(TakeErrorText(), "Error 1509");
    EXPECT_EQ(Bytes(bad), "abc");
    EXPECT_EQ(Number(Get(bad, "position")), 1);
    // A stream cut short is refused too.
    AS3Value cut = FromBytes("hello hello hello");
    Call(cut, "compress");
    // The last four bytes of a zlib stream are its checksum, so the compressed data itself is
    // still complete here and only the missing trailer gives the cut away.
    Set(cut, "length", N(Number(Get(cut, "length")) - 4));
    std::string before = Bytes(cut);
    Call(cut, "uncompress");
    EXPECT_EQ(TakeErrorText(), "Error 1509");
    EXPECT_EQ(Bytes(cut), before);
}

// Sizes past the machine's request limit fail with MemoryError 1000 before any memory is
// taken: a length or position near 2^32, and a stream that inflates to more than the limit
// (found by counting, not by holding its bytes).
TEST_F(ByteArrayTest, SizesPastTheRequestLimitFailFirst) {
    AS3Value a = FromBytes("abcd");
    Set(a, "position", I(2));
    for (const char* member : {"length", "position"}) {
        // 2^32 - 1, 2^32 - 256, and the first size beyond the default limit.
        for (double size : {4294967295.0, 4294967040.0, double(VM::kDefaultScriptRequestLimit) + 1}) {
            Set(a, member, N(size));
            EXPECT_EQ(TakeErrorText(), "MemoryError 1000") << member << " " << size;
            EXPECT_EQ(Bytes(a), "abcd");
            EXPECT_EQ(Number(Get(a, "position")), 2);
        }
    }
    // 256 KiB of one byte in a stream of a few hundred bytes; the limit around its exact size.
    const uint64_t inflated = 256 << 10;
    AS3Value bomb = FromBytes(std::string(inflated, 'z'));
    Call(bomb, "compress");
    const std::string packed = Bytes(bomb);
    ASSERT_LT(packed.size(), 2048u);
    // One byte under the inflated size of 262144 must fail; the exact size must pass further down,
    // so the limit is inclusive. The failed call has to leave the packed bytes intact, because the
    // second attempt inflates the same array.
    vm->SetScriptRequestLimit(inflated - 1);
    Set(bomb, "position", I(5));
    Call(bomb, "uncompress");
    EXPECT_EQ(TakeErrorText(), "MemoryError 1000");
    EXPECT_EQ(Bytes(bomb), packed);
    EXPECT_EQ(Number(Get(bomb, "position")), 5);
    vm->SetScriptRequestLimit(inflated);
    Call(bomb, "uncompress");
    EXPECT_EQ(TakeErrorText(), "");
    EXPECT_EQ(Bytes(bomb), std::string(inflated, 'z'));
    EXPECT_EQ(Number(Get(bomb, "position")), 0);
    // Growing by writes meets the same limit.
    AS3Value grown = New();
    Call(grown, "writeBytes", {bomb});
    EXPECT_EQ(TakeErrorText(), "");
    // The first write filled the array to exactly the limit; this one would need 524288 bytes and
    // must add nothing.
    Call(grown, "writeBytes", {bomb});
    EXPECT_EQ(TakeErrorText(), "MemoryError 1000");
    EXPECT_EQ(Number(Get(grown, "length")), double(inflated));
    vm->SetScriptRequestLimit(VM::kDefaultScriptRequestLimit);
    // An empty stream gives an empty array.
    AS3Value none = New();
    Call(none, "compress");
    Call(none, "uncompress");
    EXPECT_EQ(TakeErrorText(), "");
    EXPECT_EQ(Number(Get(none, "length")), 0);
}

TEST_F(ByteArrayTest, ElementsAndLimits) {
    AS3Value a = New();
    ByteArray* ba = BA(a);
    // Writing index 3 of an empty array grows it to length 4, and 300 is cut to its low byte, 44.
    ASSERT_TRUE(ba->SetProperty(Name("3"), I(300)));
    EXPECT_EQ(Number(Get(a, "length")), 4);
    AS3Value e;
    ASSERT_TRUE(ba->GetProperty(Name("3"), e));
    EXPECT_EQ(Number(e), 44);
    // Past the end there is no element: undefined, and writing it back grows the array.
    ASSERT_TRUE(ba->GetProperty(Name("4"), e));
    EXPECT_EQ(TakeErrorText(), "");
    EXPECT_TRUE(e.IsUndefined());
    AS3Value nine(int32_t(9));
    // Built from an integer value instead of the text names used above, so the index also arrives
    // in its numeric form.
    Multiname ninth = Multiname::FromValue(vm->GetPublicNamespace(), nine);
    AS3Value past;
    ASSERT_TRUE(ba->GetProperty(ninth, past));
    EXPECT_TRUE(past.IsUndefined());
    // The undefined value just read is stored as 0 at index 9, taking the length from 4 to 10. The
    // comma in the expected bytes is the 44 at index 3.
    ASSERT_TRUE(ba->SetProperty(ninth, past)); // b[9] = b[9]
    EXPECT_EQ(Bytes(a), std::string("\0\0\0,\0\0\0\0\0\0", 10));
    Set(a, "length", I(4));
    EXPECT_TRUE(ba->HasProperty(Name("0"), false));
    EXPECT_FALSE(ba->HasProperty(Name("4"), false));
    // The largest index would need a length of 2^32.
    EXPECT_FALSE(ba->SetProperty(Name("4294967295"), I(1)));
    EXPECT_EQ(vm->GetPendingErrorNumber(), 1000);
    vm->ClearException();
    EXPECT_EQ(ba->GetLength(), 4u);
    // Writes past 2^32 - 1 change nothing.
    ba->SetPosition(2);
    // 2 + 0xFFFFFFFF would wrap to 1 in 32 bits and look like a small write. The source is a tiny
    // literal, so the refusal must also come before its bytes are read.
    EXPECT_FALSE(ba->Write("x", 0xFFFFFFFFu));
    vm->ClearException();
    EXPECT_EQ(ba->GetLength(), 4u);
    EXPECT_EQ(ba->GetPosition(), 2u);

    // Of the values tried, 0 and 3 are accepted while 1 and 2 are refused, and a refused value
    // leaves the old one in place.
    Set(a, "objectEncoding", I(1));
    EXPECT_EQ(TakeErrorText(), "RangeError 1058");
    EXPECT_EQ(Number(Get(a, "objectEncoding")), 3);
    Set(a, "objectEncoding", I(0));
    EXPECT_EQ(Number(Get(a, "objectEncoding")), 0);
    // The class-wide default is picked up by arrays created after it is set.
    Set(Klass(), "defaultObjectEncoding", I(0));
    EXPECT_EQ(Number(Get(New(), "objectEncoding")), 0);
    Set(Klass(), "defaultObjectEncoding", I(2));
    EXPECT_EQ(TakeErrorText(), "RangeError 1058");
}

TEST_F(ByteArrayTest, FilesInsideAndOutsideTheRoots) {
    namespace fs = std::filesystem;
    // The process id keeps runs going on at the same time out of each other's directories.
    fs::path base = fs::temp_directory_path() / ("cl4_ba_" + std::to_string(getpid()));
    fs::create_directories(base / "game");
    fs::create_directories(base / "other");
    vm->SetScriptFileRoots(String((base / "game").string().c_str()), String());
    {
        // Each stream is a temporary, closed and flushed at its semicolon, so the files are
        // complete before a script call opens them.
        std::ofstream(base / "game" / "save.bin") << "old content that is longer";
        std::ofstream(base / "other" / "x.bin") << "secret";
    }
    AS3Value a = FromBytes("new");
    Call(a, "writeFile", {S((base / "game" / "save.bin").string().c_str())});
    EXPECT_EQ(TakeErrorText(), "");
    std::ifstream in(base / "game" / "save.bin");
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "new"); // replaced, not appended

    // A bare file name is looked up under the script root, not the process's working directory.
    AS3Value read = Call(Klass(), "readFile", {S("save.bin")});
    EXPECT_EQ(TakeErrorText(), "");
    ASSERT_TRUE(BA(read));
    EXPECT_EQ(Bytes(read), "new");
    EXPECT_EQ(output.size(), 0u); // no warning

    Call(Klass(), "readFile", {S((base / "other" / "x.bin").string().c_str())});
    EXPECT_EQ(TakeErrorText(), "SecurityError 1500");
    // Climbing out of the root with a relative path is refused just like the absolute path above.
    Call(Klass(), "readFile", {S("../other/x.bin")});
    EXPECT_EQ(TakeErrorText(), "SecurityError 1500");
    Call(a, "writeFile", {S((base / "other" / "y.bin").string().c_str())});
    EXPECT_EQ(TakeErrorText(), "SecurityError 1500");
    // The refusal must come before the file is opened for writing, or an empty one would be left
    // behind.
    EXPECT_FALSE(fs::exists(base / "other" / "y.bin"));
    Call(a, "writeFile", {S("http://example.com/x")});
    EXPECT_EQ(TakeErrorText(), "SecurityError 1500");
    Call(Klass(), "readFile", {AS3Value((GCObject*)nullptr)});
    EXPECT_EQ(TakeErrorText(), "TypeError 1507");
    // Inside the root but absent: the number is the same 1500, and only the class separates a
    // missing file from a refused one.
    Call(Klass(), "readFile", {S("missing.bin")});
    EXPECT_EQ(TakeErrorText(), "Error 1500");
    fs::remove_all(base);
}

} // namespace
