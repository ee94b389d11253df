// Text, boolean, switch, repeat and default argument formatters.
#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/string/MessageFormatter.h"
#include "kernel/string/MessageFormatterArgs.h"

namespace Rediduduv {

namespace {

// Turns texts, booleans and integer keys into the text of one placeholder. ParseOptions runs first
// and stores what Convert or GetResult needs; a text's padding is built in Convert, so its result
// is complete only after that. Where no new text is needed the result is a slice of the bound text
// or of the option text, and both must stay alive until the message is written. Padded and
// repeated texts live in a StringBuilder inside the formatter.
inline bool MessageTextIsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Moves p past the digits and returns 0 when there are none. 70000 with limit 65535 gives 65535.
size_t MessageTextReadDecimal(const char*& p, const char* end, size_t limit) {
    size_t n = 0;
    while (p < end && MessageTextIsDigit(*p)) {
        n = n * 10 + size_t(*p - '0');
        if (n > limit)
            n = limit;
        ++p;
    }
    return n;
}

// Padding wider than this is not a message any more.
constexpr size_t kMessageTextMaxWidth = 0xFFFF;
// Repeats longer than this are refused rather than filling memory.
constexpr uint64_t kMessageRepeatMaxBytes = uint64_t(1) << 24;

} // namespace

// --- TextArgFormatter ---

TextArgFormatter::TextArgFormatter(MessageFormatter* owner, const char* text, size_t length)
    : ArgFormatter(owner), text_(text ? text : ""), length_(text ? length : 0), precision_(length_) {}

// A null text is not measured; the constructor called here turns it into an empty one.
TextArgFormatter::TextArgFormatter(MessageFormatter* owner, const char* text)
    : TextArgFormatter(owner, text, text ? strlen(text) : 0) {}

// "-8.3" on "abcdef" keeps "abc" and adds five spaces behind it. The precision cuts bytes, not
// characters, and one above the length has no effect.
void TextArgFormatter::ParseOptions(StringSlice options) {
    OptionTokens tokens(options);
    StringSlice token;
    while (tokens.Next(&token)) {
        const char* p = token.data;
        const char* end = p + token.size;
        for (; p < end; ++p) {
            char c = *p;
            if (c == ' ')
                pad_ = ' ';
            else if (c == '0')
                pad_ = '0';
            else if (c == '+')
                right_ = true;
            else if (c == '-')
                right_ = false;
            else if (c != '#')
                break;
        }
        if (p < end && MessageTextIsDigit(*p))
            width_ = MessageTextReadDecimal(p, end, kMessageTextMaxWidth);
        if (p < end && *p == '.') {
            ++p;
            precision_ = MessageTextReadDecimal(p, end, SIZE_MAX / 10);
        }
    }
    // Decided once all tokens are read, since width and precision may come in different ones.
    // Without options the width stays 0 and nothing is padded.
    needsPadding_ = Taken() < width_;
}

void TextArgFormatter::Convert() {
    if (converted_)
        return;
    converted_ = true;
    if (!needsPadding_)
        return;
    size_t n = Taken();
    size_t pads = width_ - n;
    if (!padded_.Resize(width_))
        return;
    char* out = padded_.GetData();
    if (right_) {
        memset(out, pad_, pads);
        memcpy(out + pads, text_, n);
    } else {
        memcpy(out, text_, n);
        memset(out + n, pad_, pads);
    }
}

StringSlice TextArgFormatter::GetResult() const {
    if (needsPadding_)
        return StringSlice(padded_.ToCStr(), padded_.GetSize());
    return StringSlice(text_, Taken());
}

size_t TextArgFormatter::GetResultSize() const {
    if (converted_)
        return GetResult().size;
    // The size Convert will produce: padding happens just when the taken part is shorter than the
    // width, and then fills it.
    return Taken() > width_ ? Taken() : width_;
}

// --- BoolArgFormatter ---

void BoolArgFormatter::ParseOptions(StringSlice options) {
    OptionTokens tokens(options);
    StringSlice token;
    if (!tokens.Next(&token) || !(token == "sw"))
        return;
    StringSlice whenTrue;
    StringSlice whenFalse;
    tokens.Next(&whenTrue);
    tokens.Next(&whenFalse);
    // A flag of its own is needed because a chosen text may be empty: "sw:on" gives "on" for true
    // and "" for false.
    custom_ = true;
    result_ = value_ ? whenTrue : whenFalse;
}

StringSlice BoolArgFormatter::GetResult() const {
    if (custom_)
        return result_;
    return value_ ? StringSlice("true", 4) : StringSlice("false", 5);
}

// --- SwitchArgFormatter ---

void SwitchArgFormatter::ParseOptions(StringSlice options) {
    OptionTokens tokens(options);
    StringSlice token;
    while (tokens.Next(&token)) {
        // The first token that is empty or does not start with a digit is the default text and
        // ends the list. Negative keys thus have no case and get the default, which is empty if
        // none is given.
        if (token.size == 0 || !MessageTextIsDigit(token.data[0])) {
            default_ = token;
            return;
        }
        const char* p = token.data;
        int32_t key = int32_t(MessageTextReadDecimal(p, token.data + token.size, INT32_MAX));
        StringSlice text;
        tokens.Next(&text);
        texts_.Set(key, text);
    }
}

void SwitchArgFormatter::Convert() {
    if (converted_)
        return;
    converted_ = true;
    result_ = default_;
    // Checked before narrowing, since 4294967297 cut to 32 bits would match case 1.
    if (key_ >= INT32_MIN && key_ <= INT32_MAX) {
        if (const StringSlice* text = texts_.Get(int32_t(key_)))
            result_ = *text;
    }
}

// --- RepeatArgFormatter ---

void RepeatArgFormatter::Convert() {
    if (converted_)
        return;
    converted_ = true;
    if (count_ <= 0 || text_.size == 0)
        return;
    uint64_t total = uint64_t(count_) * text_.size;
    // Dividing back detects a product that wrapped. "ab" repeated 10000000 times needs 20000000
    // bytes, over the limit of 16777216, and the result stays empty.
    if (total / text_.size != uint64_t(count_) || total > kMessageRepeatMaxBytes) {
        LogKernelError("MessageFormatter: repeat of %lld x %zu bytes refused\n", (long long)count_,
                       text_.size);
        return;
    }
    // Reserving the full size up front means the loop need not grow the builder step by step.
    if (!builder_.Reserve(size_t(total)))
        return;
    for (int64_t i = 0; i < count_; ++i)
        builder_.AppendBuffer(text_.data, ptrdiff_t(text_.size));
}

} // namespace Rediduduv
