/*
 * Collects typed columns and serialises them into one big-endian table: header, column
 * descriptors, rows, string pool, data pool. Values are encoded in one pass over the descriptors
 * and one over the rows, and both add to the same pools. The section offsets can therefore be
 * worked out only after both passes.
 */
#include "support/UtfTableWriter.h"

#include <cstring>
#include <map>
#include <stdexcept>

namespace Rediduduv::VadTest {

namespace {

// Width of a value in a row or descriptor. Strings take 4 bytes (an offset), data 8 (offset and
// size), ids 16; types 13 to 15 take none. It must agree with what Encode writes, since the row
// width is summed from it.
int TypeBytes(uint8_t type) {
    static const int sizes[16] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4, 8, 16, 0, 0, 0};
    return sizes[type & 15];
}

void PutBe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Strings and data blocks gathered while encoding; the offsets handed out count from the start of
// each pool.
struct Pools {
    std::vector<uint8_t> strings;
    std::map<std::string, uint32_t> stringAt;
    std::vector<uint8_t> data;

    Pools() {
        // Offset 0 never holds a value's string: a string at 0 reads as none.
        const char kNone[] = "<NULL>";
        // sizeof counts the terminator, so 7 bytes are taken and the first real string lands at
        // offset 7.
        strings.assign(kNone, kNone + sizeof kNone);
    }
    uint32_t String(const std::string& s) {
        auto it = stringAt.find(s);
        if (it != stringAt.end())
            return it->second;
        // An empty string also gets a nonzero offset, pointing at a lone terminator, which keeps
        // it distinct from a null string.
        const uint32_t at = uint32_t(strings.size());
        strings.insert(strings.end(), s.begin(), s.end());
        strings.push_back(0);
        stringAt.emplace(s, at);
        return at;
    }
    uint32_t Data(const std::vector<uint8_t>& bytes) {
        // The first non-empty block also sits at offset 0; the size written beside the offset
        // tells the two apart.
        if (bytes.empty())
            return 0;
        const uint32_t at = uint32_t(data.size());
        data.insert(data.end(), bytes.begin(), bytes.end());
        return at;
    }
};

// The column's type decides the encoding, not v.type, so a value of another type is written from
// whichever fields the column's type uses.
void Encode(std::vector<uint8_t>& out, uint8_t type, const UtfValue& v, Pools& pools) {
    switch (type) {
    case 10:
        PutBe(out, v.nullString ? 0 : pools.String(v.text), 4);
        break;
    case 11:
        PutBe(out, pools.Data(v.data), 4);
        PutBe(out, v.data.size(), 4);
        break;
    case 12:
        PutBe(out, v.bits, 8);
        PutBe(out, v.second, 8);
        break;
    default:
        PutBe(out, v.bits, TypeBytes(type));
        break;
    }
}

} // namespace

UtfValue UtfValue::Int(uint8_t type, uint64_t value) {
    UtfValue v;
    v.type = type;
    v.bits = value;
    return v;
}

UtfValue UtfValue::Float(float f) {
    // The bit pattern is kept, not the numeric value: 1.0f is stored as 0x3F800000.
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return Int(8, b);
}

UtfValue UtfValue::Double(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return Int(9, b);
}

UtfValue UtfValue::String(std::string s) {
    UtfValue v;
    v.type = 10;
    v.text = std::move(s);
    return v;
}

UtfValue UtfValue::NullString() {
    UtfValue v;
    v.type = 10;
    v.nullString = true;
    return v;
}

UtfValue UtfValue::Data(std::vector<uint8_t> bytes) {
    UtfValue v;
    v.type = 11;
    v.data = std::move(bytes);
    return v;
}

UtfValue UtfValue::Id(uint64_t high, uint64_t low) {
    UtfValue v;
    v.type = 12;
    v.bits = high;
    v.second = low;
    return v;
}

UtfTableWriter::UtfTableWriter(std::string tableName, uint32_t rowCount)
    : tableName_(std::move(tableName)), rowCount_(rowCount) {}

UtfTableWriter& UtfTableWriter::AddColumn(const std::string& name, uint8_t type, uint8_t formBits,
                                          std::vector<UtfValue> rows, UtfValue constant,
                                          bool nameOffsetZero) {
    // Only columns that put values in the rows need a full set. With both bits set the constant is
    // used and the rows are ignored.
    if ((formBits & 0x40) && !(formBits & 0x20) && rows.size() != rowCount_)
        throw std::invalid_argument("a stored column needs one value per row");
    columns_.push_back({name, nameOffsetZero, uint8_t(type & 15), uint8_t(formBits & 0x60), std::move(rows),
                        std::move(constant)});
    return *this;
}

UtfTableWriter& UtfTableWriter::Stored(const std::string& name, uint8_t type, std::vector<UtfValue> rows) {
    return AddColumn(name, type, 0x40, std::move(rows));
}

UtfTableWriter& UtfTableWriter::Constant(const std::string& name, const UtfValue& value) {
    return AddColumn(name, value.type, 0x20, {}, value);
}

// The value is repeated for each row, which satisfies the count check in AddColumn.
UtfTableWriter& UtfTableWriter::U32(const std::string& name, uint32_t value) {
    return Stored(name, 5, std::vector<UtfValue>(rowCount_, UtfValue::U32(value)));
}

std::vector<uint8_t> UtfTableWriter::Build() const {
    Pools pools;
    const uint32_t nameAt = pools.String(tableName_);
    // Descriptors, then rows, each encoded against the pools as they grow.
    std::vector<uint8_t> descriptors;
    int rowWidth = 0;
    for (const Column& c : columns_) {
        const bool named = !c.name.empty() || c.nameOffsetZero;
        // A named, stored 32-bit column gives 0x05 | 0x10 | 0x40 = 0x55; as a constant it gives
        // 0x35.
        descriptors.push_back(uint8_t(c.type | (named ? 0x10 : 0) | c.formBits));
        if (named)
            PutBe(descriptors, c.nameOffsetZero ? 0 : pools.String(c.name), 4);
        // The constant bit is tested first, so a column with both bits adds nothing to rowWidth.
        // The row loop below has to skip the same columns, or rows would be wider than the header
        // says.
        if (c.formBits & 0x20)
            Encode(descriptors, c.type, c.constant, pools);
        else if (c.formBits & 0x40)
            rowWidth += TypeBytes(c.type);
    }
    std::vector<uint8_t> rows;
    for (uint32_t r = 0; r < rowCount_; ++r) {
        for (const Column& c : columns_) {
            if ((c.formBits & 0x40) && !(c.formBits & 0x20))
                Encode(rows, c.type, c.rows[r], pools);
        }
    }
    // Offsets count from after the 8 bytes of signature and size, so the 32-byte header
    // contributes 24.
    const uint32_t rowsOff = 24 + uint32_t(descriptors.size());
    if (rowsOff > 0xFFFF || rowWidth > 0xFFFF)
        throw std::length_error("table too wide for a 16-bit rows offset");
    const uint32_t stringsOff = rowsOff + uint32_t(rows.size());
    uint32_t dataOff = stringsOff + uint32_t(pools.strings.size());
    // Rounds the data pool up to a multiple of 8. Table "T" with one row and one stored 32-bit
    // column "A" has rows at 29, strings at 33 and 11 string bytes; the end at 44 becomes 48.
    dataOff = (dataOff + 7) & ~7u;
    const uint32_t size = dataOff + uint32_t(pools.data.size());

    std::vector<uint8_t> out;
    out.reserve(size + 8);
    PutBe(out, 0x40555446, 4); // "@UTF"
    PutBe(out, size, 4);
    out.push_back(0x00);
    out.push_back(0x01);
    PutBe(out, rowsOff, 2);
    PutBe(out, stringsOff, 4);
    PutBe(out, dataOff, 4);
    PutBe(out, nameAt, 4);
    PutBe(out, columns_.size(), 2);
    PutBe(out, uint32_t(rowWidth), 2);
    PutBe(out, rowCount_, 4);
    out.insert(out.end(), descriptors.begin(), descriptors.end());
    out.insert(out.end(), rows.begin(), rows.end());
    out.insert(out.end(), pools.strings.begin(), pools.strings.end());
    // Fills the alignment gap with zeros, so the data pool begins exactly at dataOff.
    out.resize(8 + dataOff, 0);
    out.insert(out.end(), pools.data.begin(), pools.data.end());
    return out;
}

} // namespace Rediduduv::VadTest
