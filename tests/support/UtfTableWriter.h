// Writes @UTF tables for tests (nothing outside the tests writes them): every column form the
// reader reads (stored per row, constant, both bits, neither, unnamed), every value type, null
// and empty strings, data values. Its layout choices are written down in docs/zuz-files.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv::VadTest {

struct UtfValue {
    uint8_t type = 0;
    uint64_t bits = 0;         // integers, float and double bit patterns, the first half of an id
    uint64_t second = 0;       // the second half of an id
    bool nullString = false;   // a string written as offset 0
    std::string text;          // string values
    std::vector<uint8_t> data; // data values

    static UtfValue Int(uint8_t type, uint64_t value);
    static UtfValue U8(uint8_t v) { return Int(1, v); }
    static UtfValue U16(uint16_t v) { return Int(3, v); }
    static UtfValue U32(uint32_t v) { return Int(5, v); }
    static UtfValue U64(uint64_t v) { return Int(7, v); }
    static UtfValue Float(float v);
    static UtfValue Double(double v);
    static UtfValue String(std::string s);
    static UtfValue NullString();
    static UtfValue Data(std::vector<uint8_t> bytes);
    static UtfValue Id(uint64_t high, uint64_t low);
};

class UtfTableWriter {
public:
    UtfTableWriter(std::string tableName, uint32_t rowCount);

    // Flag bits as the reader reads them: 0x40 per row, 0x20 constant (both may be set).
    // An empty name writes an unnamed column (no name bit); nameOffsetZero writes the name bit
    // with offset 0.
    UtfTableWriter& AddColumn(const std::string& name, uint8_t type, uint8_t formBits,
                              std::vector<UtfValue> rows, UtfValue constant = {},
                              bool nameOffsetZero = false);
    // The usual forms.
    UtfTableWriter& Stored(const std::string& name, uint8_t type, std::vector<UtfValue> rows);
    UtfTableWriter& Constant(const std::string& name, const UtfValue& value);
    // A one-row shortcut: a stored 32-bit unsigned column.
    UtfTableWriter& U32(const std::string& name, uint32_t value);

    std::vector<uint8_t> Build() const;

private:
    struct Column {
        std::string name;
        bool nameOffsetZero;
        uint8_t type;
        uint8_t formBits;
        std::vector<UtfValue> rows;
        UtfValue constant;
    };
    std::string tableName_;
    uint32_t rowCount_;
    std::vector<Column> columns_;
};

} // namespace Rediduduv::VadTest
