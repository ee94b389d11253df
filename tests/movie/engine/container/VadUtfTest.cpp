// @UTF tables: writer-made tables of every type and column form read back; the size, magic and
// sub-table reports; tables whose offsets leave the table refused; values leaving their pools read
// as null; and every truncation and 10,000 random byte flips of a valid table either refused or
// read only inside the buffer (under ASan).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "movie/engine/EngineHeap.h"
#include "movie/engine/ReportRecorder.h"
#include "movie/engine/container/VadUtf.h"
#include "support/UtfTableWriter.h"

namespace Rediduduv {
namespace {

using VadTest::UtfTableWriter;
using VadTest::UtfValue;

// Opens its own exact-size copy of the bytes, so that a read past them is an ASan report.
struct OpenTable {
    // Closing happens in the destructor body, and members are destroyed after it, so these bytes
    // are still there while the table is closed. The struct can be neither copied nor moved, so a
    // table is closed once.
    std::unique_ptr<uint8_t[]> bytes;
    VadUtfTable* table = nullptr;
    // length may be smaller than the vector, which is how the truncation test cuts a table short.
    // It must not be larger, because the copy reads that many bytes from b. A zero length still
    // allocates one byte.
    OpenTable(VadMemAllocator* heap, const std::vector<uint8_t>& b, size_t length)
        : bytes(new uint8_t[length ? length : 1]) {
        if (length)
            std::memcpy(bytes.get(), b.data(), length);
        table = VadUtfTable_OpenHeaderTable(heap, bytes.get(), int32_t(length));
    }
    // Runs for refused tables too, in which case Close is given a null pointer.
    ~OpenTable() { VadUtfTable_Close(table); }
};

// Builds three rows of 21 columns. Indexes 0 to 12 are stored columns whose index equals their
// type number, 13 to 15 are constants, 16 and 17 have no usable name, 18 and 19 have both or
// neither of the storage flags, and 20 is a one-byte column that ends the row. Tests use some of
// these indexes and the total directly, so a column added here moves them.
std::vector<uint8_t> EveryForm() {
    UtfTableWriter w("EveryForm", 3);
    std::vector<UtfValue> i8, i16, i32, i64;
    // The values have their top bit set where the type is narrow, so sign extension would show:
    // 0xFD has to come back as 253 and not as -3. The 64-bit values differ in all their bytes,
    // which exposes a wrong byte order or a lost half.
    for (uint64_t r = 0; r < 3; ++r) {
        i8.push_back(UtfValue::Int(0, 0xFD + r));
        i16.push_back(UtfValue::Int(2, 0xFFF0 + r));
        i32.push_back(UtfValue::Int(4, 0x80000000u + r));
        i64.push_back(UtfValue::Int(6, 0x0123456789ABCDEFull + r));
    }
    // The flag 0x40 places a value in each row, while 0x60 adds a constant to that. The "both"
    // column is given a constant and no row values, and "neither" is given nothing at all.
    w.Stored("i8", 0, i8)
        .Stored("u8", 1, {UtfValue::U8(1), UtfValue::U8(2), UtfValue::U8(0xFF)})
        .Stored("i16", 2, i16)
        .Stored("u16", 3, {UtfValue::U16(1), UtfValue::U16(2), UtfValue::U16(3)})
        .Stored("i32", 4, i32)
        .Stored("u32", 5, {UtfValue::U32(10), UtfValue::U32(20), UtfValue::U32(30)})
        .Stored("i64", 6, i64)
        .Stored("u64", 7, {UtfValue::U64(1), UtfValue::U64(2), UtfValue::U64(3)})
        .Stored("f", 8, {UtfValue::Float(1.5f), UtfValue::Float(-2.f), UtfValue::Float(0.f)})
        .Stored("d", 9, {UtfValue::Double(0.25), UtfValue::Double(1e100), UtfValue::Double(-3)})
        .Stored("s", 10, {UtfValue::String("first"), UtfValue::NullString(), UtfValue::String("")})
        .Stored("bin", 11, {UtfValue::Data({1, 2, 3}), UtfValue::Data({}), UtfValue::Data({9})})
        .Stored("id", 12, {UtfValue::Id(1, 2), UtfValue::Id(3, 4), UtfValue::Id(5, 6)})
        .Constant("const_u16", UtfValue::U16(0xBEEF))
        .Constant("const_s", UtfValue::String("constant"))
        .Constant("const_bin", UtfValue::Data({7, 7}))
        .AddColumn("", 5, 0x40, {UtfValue::U32(100), UtfValue::U32(200), UtfValue::U32(300)})
        .AddColumn("zero_name", 1, 0x40, {UtfValue::U8(4), UtfValue::U8(5), UtfValue::U8(6)}, {}, true)
        .AddColumn("both", 5, 0x60, {}, UtfValue::U32(77))
        .AddColumn("neither", 5, 0x00, {})
        .Stored("last_u8", 1, {UtfValue::U8(0xA1), UtfValue::U8(0xA2), UtfValue::U8(0xA3)});
    return w.Build();
}

TEST(VadUtfTable, WriterMadeTablesReadBackInEveryForm) {
    VadTest::EngineHeap heap;
    VadTest::ReportRecorder reports;
    // Taken before the first table is opened, so that the last check can tell whether closing gave
    // everything back.
    const uint32_t used = heap.Used();
    const std::vector<uint8_t> bytes = EveryForm();
    {
        // The inner block closes the table at its end. The heap and report checks have to stay
        // after it, or the table's own memory would still be counted.
        OpenTable open(heap.heap, bytes, bytes.size());
        const VadUtfTable* t = open.table;
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, "EveryForm");
        EXPECT_EQ(t->rowCount, 3u);
        EXPECT_EQ(t->columnCount, 21);
        // Only columns stored in rows add to the width, 76 bytes here. The three constants, "both"
        // and "neither" add nothing, so a column carrying both flags is laid out as a constant.
        EXPECT_EQ(t->rowWidth, 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 4 + 8 + 16 + 4 + 1 + 1);
        // Gives the column's index, or -1 for a name that isn't found. The readers ending in
        // ByIndex take this number instead of the name.
        auto col = [&](const char* name) { return VadUtfTable_FindColumn(t, name); };
        for (uint32_t r = 0; r < 3; ++r) {
            SCOPED_TRACE(r);
            // 8- and 16-bit values read zero-extended.
            EXPECT_EQ(VadUtfTable_GetInt(t, r, "i8"), int32_t(0xFD + r));
            EXPECT_EQ(VadUtfTable_GetInt(t, r, "i16"), int32_t(0xFFF0 + r));
            // Compared as unsigned because the 32-bit reader returns a signed number: 0x80000000
            // in row 0 comes back as the lowest int32_t.
            EXPECT_EQ(uint32_t(VadUtfTable_GetInt(t, r, "i32")), 0x80000000u + r);
            EXPECT_EQ(VadUtfTable_GetInt(t, r, "u32"), int32_t(10 * (r + 1)));
            EXPECT_EQ(VadUtfTable_GetInt64ByIndex(t, r, col("i64")), 0x0123456789ABCDEFull + r);
            EXPECT_EQ(VadUtfTable_GetInt64ByIndex(t, r, col("u64")), r + 1);
            // 64-bit and other types give 0 through the 32-bit reader.
            EXPECT_EQ(VadUtfTable_GetInt(t, r, "i64"), 0);
            EXPECT_EQ(VadUtfTable_GetInt(t, r, "const_u16"), 0xBEEF);
            EXPECT_STREQ(VadUtfTable_GetString(t, r, "const_s"), "constant");
            // The constant 77 is what gets read, in agreement with the row width, which has no
            // room for this column.
            EXPECT_EQ(VadUtfTable_GetInt(t, r, "both"), 77);
            EXPECT_EQ(VadUtfTable_GetInt(t, r, "neither"), 0);
            // Index 16 is the column with the empty name. It can't be looked up, yet its values
            // 100, 200 and 300 are still readable by index.
            EXPECT_EQ(VadUtfTable_GetIntByIndex(t, r, 16), int32_t(100 * (r + 1)));
            EXPECT_EQ(VadUtfTable_GetInt(t, r, "last_u8"), int32_t(0xA1 + r));
            // A column narrower than 8 bytes gives its own value, not bytes past it.
            EXPECT_EQ(VadUtfTable_GetInt64ByIndex(t, r, col("last_u8")), 0xA1 + r);
            EXPECT_EQ(VadUtfTable_GetInt64ByIndex(t, r, col("u16")), r + 1);
            // Starts at a value that is not the answer, so the check below passes only if the call
            // writes the size.
            uint32_t size = 99;
            const uint8_t* c = VadUtfTable_GetData(t, r, "const_bin", &size);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(size, 2u);
            EXPECT_EQ(c[1], 7);
        }
        EXPECT_EQ(VadUtfTable_GetInt(t, 2, "u8"), 255);
        const float f = 1.5f;
        uint32_t fbits;
        std::memcpy(&fbits, &f, 4);
        // A float comes through the 64-bit reader as its raw bit pattern, zero-extended, and not
        // as a converted number: 1.5f reads as 0x3FC00000. The double below follows the same rule
        // with all 64 bits.
        EXPECT_EQ(VadUtfTable_GetInt64ByIndex(t, 0, col("f")), fbits);
        const double d = 1e100;
        uint64_t dbits;
        std::memcpy(&dbits, &d, 8);
        EXPECT_EQ(VadUtfTable_GetInt64ByIndex(t, 1, col("d")), dbits);
        // Strings: offset 0 is null, the empty string is a string.
        EXPECT_STREQ(VadUtfTable_GetString(t, 0, "s"), "first");
        EXPECT_EQ(VadUtfTable_GetString(t, 1, "s"), nullptr);
        ASSERT_NE(VadUtfTable_GetString(t, 2, "s"), nullptr);
        EXPECT_STREQ(VadUtfTable_GetString(t, 2, "s"), "");
        uint32_t size = 0;
        const uint8_t* bin = VadUtfTable_GetData(t, 0, "bin", &size);
        ASSERT_NE(bin, nullptr);
        EXPECT_EQ(size, 3u);
        EXPECT_EQ(bin[0], 1);
        EXPECT_EQ(bin[2], 3);
        // Row 1 was written with an empty blob. It reads as null, and the size left at 3 by the
        // previous call is set to 0.
        EXPECT_EQ(VadUtfTable_GetData(t, 1, "bin", &size), nullptr);
        EXPECT_EQ(size, 0u);
        VadUtfValue v;
        // The two halves of an id come back apart: row 1 was written as Id(3, 4), so 3 lands in
        // value.bits and 4 in second.
        EXPECT_EQ(VadUtfTable_GetValue(t, 1, col("id"), &v), 1);
        EXPECT_EQ(v.type, kVadUtfId128);
        EXPECT_EQ(v.value.bits, 3u);
        EXPECT_EQ(v.second, 4u);
        // v still holds the id from the call above, so this also shows that the type is
        // overwritten when a column has no value.
        VadUtfTable_GetValue(t, 0, col("neither"), &v);
        EXPECT_EQ(v.type, kVadUtfNoValue);
        // Rows at or beyond the count: a stored column gives 0 or null, a constant stays.
        EXPECT_EQ(VadUtfTable_GetInt(t, 3, "u32"), 0);
        EXPECT_EQ(VadUtfTable_GetString(t, 3, "s"), nullptr);
        EXPECT_EQ(VadUtfTable_GetInt(t, 3, "const_u16"), 0xBEEF);
        // Unnamed columns never match; absent names read as 0 and null.
        EXPECT_EQ(col(""), -1);
        EXPECT_EQ(col("zero_name"), -1);
        // Differs from the existing "u32" only in case, so names are matched case-sensitively.
        EXPECT_EQ(col("U32"), -1);
        EXPECT_EQ(VadUtfTable_GetInt(t, 0, "missing"), 0);
        EXPECT_EQ(VadUtfTable_GetData(t, 0, "missing"), nullptr);
        // 21 is the first index past the last column, and -1 is what a failed name lookup returns.
        // A caller may therefore pass a lookup's result on to this reader without checking it
        // first.
        EXPECT_EQ(VadUtfTable_GetIntByIndex(t, 0, 21), 0);
        EXPECT_EQ(VadUtfTable_GetIntByIndex(t, 0, -1), 0);
    }
    // Absent names, rows past the end and bad column indexes were all read above, and none of them
    // may produce a report.
    EXPECT_TRUE(reports.texts.empty());
    EXPECT_EQ(heap.Used(), used);
    EXPECT_NE(VadUtfTable_GetBanner(), nullptr);
}

// Makes one failing call after another and compares the collected reports as a list, so both the
// texts and their order count. Moving a call inside the block means moving its text in the list.
TEST(VadUtfTable, SizeMagicAndSlotReports) {
    VadTest::EngineHeap heap;
    VadTest::ReportRecorder reports;
    const std::vector<uint8_t> bytes = UtfTableWriter("T", 1).U32("a", 5).Build();
    {
        // Exactly table size + 8 bytes is enough; one byte less is not.
        OpenTable exact(heap.heap, bytes, bytes.size());
        EXPECT_NE(exact.table, nullptr);
        // The size field holds the length minus 8. With one byte missing, size + 8 is one more
        // than the length given, and the table is refused.
        OpenTable shortOne(heap.heap, bytes, bytes.size() - 1);
        EXPECT_EQ(shortOne.table, nullptr);
        // Patches a copy, because the calls further down still need the intact bytes.
        std::vector<uint8_t> badMagic = bytes;
        badMagic[0] = 'X';
        OpenTable bad(heap.heap, badMagic, badMagic.size());
        EXPECT_EQ(bad.table, nullptr);
        EXPECT_EQ(VadUtfTable_Open(nullptr, 1, bytes.data(), int32_t(bytes.size())), nullptr);
        // Both numbers lie outside the accepted range and give different reports: 4 is above it
        // and 0 below it. No sub-table was ever opened, and slot 3 holds the id -1 afterwards.
        VadUtfTable_ReleaseSubTable(exact.table, 4);
        VadUtfTable_ReleaseSubTable(exact.table, 0);
        EXPECT_EQ(exact.table->sub[3].id, -1);
        EXPECT_EQ(VadUtfTable_OpenWithAllocator(heap.heap, 9, bytes.data(), int32_t(bytes.size())), nullptr);
    }
    // Compared after the block, so a report made while closing the tables would show up as an
    // extra entry. The recorder keeps the format string as it is, which is why the first text
    // still has its %d marks.
    EXPECT_EQ(reports.texts,
              (std::vector<std::string>{"E06100311:UTF header size error. (%d)+(8)>(%d)",
                                        "E06100301:Invalid IFF header (mismatched four_cc).",
                                        "E06100303:Invalid parameter.", "E08012804:Invalid table no",
                                        "E08012805:Internal Error", "E08092650B:Failed to allocate memory.",
                                        "E08032601H:Invalid allocation type."}));
}

// Byte positions within a writer-made table (from the writer's layout: base = 8).
struct Patch {
    const char* what;
    // Counted from the start of the buffer, not from the base: a field at base + 2 is patched at
    // 10. The bytes replace what is there and the length stays the same.
    size_t at;
    std::vector<uint8_t> bytes;
};

TEST(VadUtfTable, OffsetsOutsideTheTableAreRefused) {
    VadTest::EngineHeap heap;
    VadTest::ReportRecorder reports;
    // One named u32 column "a" and a string column: descriptors at 32 (5 + 5 bytes).
    const std::vector<uint8_t> bytes = UtfTableWriter("T", 2)
                                           .U32("a", 5)
                                           .Stored("s", 10, {UtfValue::String("x"), UtfValue::String("y")})
                                           .Build();
    // The value of the table's size field. As an offset from the base it is the table's end, so
    // size + 1 lies outside.
    const uint32_t size = uint32_t(bytes.size() - 8);
    auto be32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    // Each patch breaks one field, with numbers chosen to fail that field's check. The two stored
    // columns need 4 + 4 = 8 bytes, so a row width of 7 is one short; 1000 rows would need 8000
    // bytes; 0x1000 columns mean 4096 descriptors; and a table size of 20 doesn't cover the 24
    // header bytes between the base and the descriptors at 32.
    const std::vector<Patch> refused = {
        {"rows offset past the end", 10, {0xFF, 0xFF}},
        {"string pool past the end", 12, be32(size + 1)},
        {"data pool past the end", 16, be32(size + 1)},
        {"table name outside the string pool", 20, be32(size)},
        {"more rows than the table holds", 28, be32(1000)},
        {"a row narrower than its columns", 26, {0, 7}},
        {"more column descriptors than bytes", 24, {0x10, 0}},
        {"a column name outside the string pool", 33, be32(0x7FFFFFFF)},
        {"a table shorter than its header", 4, be32(20)},
    };
    for (const Patch& p : refused) {
        SCOPED_TRACE(p.what);
        std::vector<uint8_t> b = bytes;
        std::copy(p.bytes.begin(), p.bytes.end(), b.begin() + long(p.at));
        // Cleared for each case, so the count below means one report per refused table and not a
        // running total.
        reports.texts.clear();
        OpenTable open(heap.heap, b, b.size());
        EXPECT_EQ(open.table, nullptr);
        EXPECT_EQ(reports.texts.size(), 1u);
    }
    // A string cell leaving the pool, or one whose zero byte lies beyond it, reads as null.
    OpenTable good(heap.heap, bytes, bytes.size());
    ASSERT_NE(good.table, nullptr);
    // Turns the opened table's row pointer into a position in the buffer. Rows are 8 bytes, "a"
    // first and then "s", so the string cells sit at rows + 4 and rows + 12.
    const size_t rows = 8 + (good.table->rows - good.table->base);
    std::vector<uint8_t> b = bytes;
    // far points well beyond the pool. edge points at the pool's last byte, which is inside it,
    // but that byte is overwritten with 'z' below, so the string starting there has no end within
    // the pool.
    const std::vector<uint8_t> far = be32(size * 2), edge = be32(good.table->stringsSize - 1);
    std::copy(far.begin(), far.end(), b.begin() + long(rows + 4));
    std::copy(edge.begin(), edge.end(), b.begin() + long(rows + 12));
    b[8 + (good.table->strings - good.table->base) + good.table->stringsSize - 1] = 'z';
    OpenTable patched(heap.heap, b, b.size());
    // The table still opens: string cells are checked when they are read, not when the table is
    // opened. The number next to the bad string in row 1 also stays readable.
    ASSERT_NE(patched.table, nullptr);
    EXPECT_EQ(VadUtfTable_GetString(patched.table, 0, "s"), nullptr);
    EXPECT_EQ(VadUtfTable_GetString(patched.table, 1, "s"), nullptr);
    EXPECT_EQ(VadUtfTable_GetInt(patched.table, 1, "a"), 5);
}

// Reads every value of every row through each reader.
void ReadEverything(const VadUtfTable* t) {
    // Volatile, so the compiler can't drop the reads whose results are otherwise unused.
    volatile uint64_t sink = 0;
    for (uint32_t r = 0; r <= t->rowCount && r < 64; ++r) {
        for (int32_t c = 0; c < t->columnCount; ++c) {
            sink = sink + uint32_t(VadUtfTable_GetIntByIndex(t, r, c)) + VadUtfTable_GetInt64ByIndex(t, r, c);
            // strlen walks to the terminator, so a string without one inside the buffer would run
            // into ASan's guard area.
            if (const char* s = VadUtfTable_GetStringByIndex(t, r, c))
                sink = sink + std::strlen(s);
            uint32_t size = 0;
            // Touches the first and last byte of the blob. This relies on a non-null result having
            // a size of at least 1, since size - 1 would wrap for 0.
            if (const uint8_t* d = VadUtfTable_GetDataByIndex(t, r, c, &size))
                sink = sink + d[0] + d[size - 1];
            VadUtfValue v;
            VadUtfTable_GetValue(t, r, c, &v);
        }
    }
    (void)sink;
}

TEST(VadUtfTable, TruncationsAndByteFlipsAreRefusedOrReadInsideTheBuffer) {
    VadTest::EngineHeap heap;
    VadTest::ReportRecorder reports;
    const std::vector<uint8_t> bytes = EveryForm();
    int opened = 0;
    // Includes length 0 and the full length. Any shorter length fails the size + 8 check, so
    // exactly one pass opens a table.
    for (size_t length = 0; length <= bytes.size(); ++length) {
        OpenTable open(heap.heap, bytes, length);
        if (open.table) {
            ++opened;
            ReadEverything(open.table);
        }
    }
    EXPECT_EQ(opened, 1); // only the whole table
    // A fixed seed makes the same flips in each run, so a failure can be repeated.
    std::mt19937 rng(20261213);
    // Counts the damaged tables that still opened. Without the check on it, a reader that refused
    // everything would pass and ReadEverything would never run here.
    int flippedOpen = 0;
    for (int i = 0; i < 10000; ++i) {
        // Starts from the intact table each time, so damage never adds up beyond the one to four
        // flips of this round.
        std::vector<uint8_t> b = bytes;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f)
            b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
        OpenTable open(heap.heap, b, b.size());
        if (open.table) {
            ++flippedOpen;
            ReadEverything(open.table);
        }
    }
    // Most flips land in rows and pools and leave a readable table.
    EXPECT_GT(flippedOpen, 1000);
    reports.texts.clear();
}

} // namespace
} // namespace Rediduduv
