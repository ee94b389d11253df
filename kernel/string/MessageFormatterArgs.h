// Argument formatters of the message formatter: each turns one typed argument plus its option
// text into text. The integer and floating-point ones also work on their own (owner null) and
// can fill a String directly as producers. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/HashTable.h"
#include "kernel/string/String.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/string/StringSlice.h"

namespace Rediduduv {

class MessageFormatter;

class ArgFormatter {
public:
    explicit ArgFormatter(MessageFormatter* owner) : owner_(owner) {}
    virtual ~ArgFormatter() = default;
    ArgFormatter(const ArgFormatter&) = delete;
    ArgFormatter& operator=(const ArgFormatter&) = delete;

    // No formatter of this system holds a resource.
    virtual void* GetResource() { return nullptr; }
    // Options are tokens separated by ':'; unknown tokens are ignored.
    virtual void ParseOptions(StringSlice options) { (void)options; }
    // Produces the text once; later calls do nothing.
    virtual void Convert() = 0;
    virtual StringSlice GetResult() const = 0;
    virtual size_t GetResultSize() const { return GetResult().size; }

    // The owner's list of every formatter it allocated, for destruction.
    ArgFormatter* nextOwned = nullptr;

protected:
    MessageFormatter* owner_;
    bool converted_ = false;
};

// Splits option text at ':' one token at a time.
class OptionTokens {
public:
    explicit OptionTokens(StringSlice text) : p_(text.data), end_(text.data + text.size) {}
    bool Next(StringSlice* token);
    // Everything after the last token read.
    StringSlice Rest() const { return StringSlice(p_, size_t(end_ - p_)); }

private:
    const char* p_;
    const char* end_;
    bool done_ = false;
};

// Flags shared by the numeric formatters.
struct NumberFormatFlags {
    uint8_t precision;
    uint8_t width = 1;
    char pad = ' ';
    char separator = 0;
    bool upper = true;
    bool space = false;
    bool left = false;
    bool alternate = false;
    bool plus = false;

    // Reads a printf-like token: flags ' ', '#', '+', '-', '0', then width, '.' precision.
    void ParsePrintfField(StringSlice token);
};

class IntegerArgFormatter : public ArgFormatter, public StringProducer {
public:
    IntegerArgFormatter(MessageFormatter* owner, uint64_t value, bool isSigned, bool is64);
    static IntegerArgFormatter FromInt32(MessageFormatter* owner, int32_t v) {
        return IntegerArgFormatter(owner, uint64_t(int64_t(v)), true, false);
    }
    static IntegerArgFormatter FromUInt32(MessageFormatter* owner, uint32_t v) {
        return IntegerArgFormatter(owner, v, false, false);
    }
    static IntegerArgFormatter FromInt64(MessageFormatter* owner, int64_t v) {
        return IntegerArgFormatter(owner, uint64_t(v), true, true);
    }
    static IntegerArgFormatter FromUInt64(MessageFormatter* owner, uint64_t v) {
        return IntegerArgFormatter(owner, v, false, true);
    }

    void ParseOptions(StringSlice options) override;
    void Convert() override;
    StringSlice GetResult() const override { return StringSlice(start_, length_); }
    void Fill(char* destination, size_t length) override;

    void SetRadix(unsigned radix) { radix_ = uint8_t(radix); }
    NumberFormatFlags& Flags() { return flags_; }

private:
    bool IsNegative() const { return isSigned_ && int64_t(value_) < 0; }

    uint64_t value_;
    bool isSigned_;
    bool is64_;
    uint8_t radix_ = 10;
    NumberFormatFlags flags_{1};
    // Room for 64 binary digits, a prefix, a sign and padding to the widest width.
    char buffer_[80];
    const char* start_ = buffer_ + sizeof(buffer_);
    size_t length_ = 0;
};

class FloatArgFormatter : public ArgFormatter, public StringProducer {
public:
    FloatArgFormatter(MessageFormatter* owner, double value) : ArgFormatter(owner), value_(value) {}

    void ParseOptions(StringSlice options) override;
    void Convert() override;
    StringSlice GetResult() const override { return StringSlice(buffer_, length_); }
    void Fill(char* destination, size_t length) override;

    void SetMode(char mode) { mode_ = mode; }
    NumberFormatFlags& Flags() { return flags_; }

private:
    double value_;
    char mode_ = 'f';
    NumberFormatFlags flags_{6};
    char buffer_[348];
    size_t length_ = 0;
};

class TextArgFormatter : public ArgFormatter {
public:
    TextArgFormatter(MessageFormatter* owner, const char* text, size_t length);
    TextArgFormatter(MessageFormatter* owner, const char* text);
    TextArgFormatter(MessageFormatter* owner, const String& text)
        : TextArgFormatter(owner, text.ToCStr(), text.GetSize()) {}

    void ParseOptions(StringSlice options) override;
    void Convert() override;
    StringSlice GetResult() const override;
    size_t GetResultSize() const override;

private:
    size_t Taken() const { return length_ < precision_ ? length_ : precision_; }

    const char* text_;
    size_t length_;
    size_t width_ = 0;
    size_t precision_;
    char pad_ = ' ';
    bool right_ = true;
    bool needsPadding_ = false;
    StringBuilder padded_;
};

class BoolArgFormatter : public ArgFormatter {
public:
    BoolArgFormatter(MessageFormatter* owner, bool value) : ArgFormatter(owner), value_(value) {}

    void ParseOptions(StringSlice options) override;
    void Convert() override { converted_ = true; }
    StringSlice GetResult() const override;

private:
    bool value_;
    bool custom_ = false;
    StringSlice result_;
};

// Chooses a text by the integer value: "sw:1:one:2:two:other".
class SwitchArgFormatter : public ArgFormatter {
public:
    SwitchArgFormatter(MessageFormatter* owner, int64_t key) : ArgFormatter(owner), key_(key) {}

    void ParseOptions(StringSlice options) override;
    void Convert() override;
    StringSlice GetResult() const override { return result_; }

private:
    int64_t key_;
    HashTable<int32_t, StringSlice> texts_;
    StringSlice default_;
    StringSlice result_;
};

// Repeats the text of its options value times: "r:ab".
class RepeatArgFormatter : public ArgFormatter {
public:
    RepeatArgFormatter(MessageFormatter* owner, int64_t count) : ArgFormatter(owner), count_(count) {}

    void ParseOptions(StringSlice options) override { text_ = options; }
    void Convert() override;
    StringSlice GetResult() const override { return StringSlice(builder_.ToCStr(), builder_.GetSize()); }

private:
    int64_t count_;
    StringSlice text_;
    StringBuilder builder_;
};

// Unnumbered placeholders: empty text.
class DefaultArgFormatter : public ArgFormatter {
public:
    explicit DefaultArgFormatter(MessageFormatter* owner) : ArgFormatter(owner) {}
    void Convert() override { converted_ = true; }
    StringSlice GetResult() const override { return StringSlice(); }
};

} // namespace Rediduduv
