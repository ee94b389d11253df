// The date-text scanner: one pass over the bytes, each token setting the fields it names once.
#include "as3/classes/toplevel/date/DateParser.h"

#include "as3/classes/toplevel/date/Date.h"

namespace Rediduduv {
namespace AS3 {

namespace {

bool DateIsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool DateIsLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

class DateScanner {
public:
    DateScanner(const char* text, size_t length)
        : s_(reinterpret_cast<const unsigned char*>(text)), n_(length) {}

    bool Run(DateParseResult& out) {
        while (i_ < n_) {
            unsigned char c = s_[i_];
            if (IsSeparator(i_)) {
                ++i_;
            } else if (c == '-') {
                // A dash before digits: a negative year.
                ++i_;
                double value = 0;
                ReadNumber(value);
                if (yearSet_)
                    return false;
                out.year = -value;
                yearSet_ = true;
            } else if (DateIsDigit(c)) {
                if (!Number(out))
                    return false;
            } else if (DateIsLetter(c)) {
                if (!Word(out))
                    return false;
            } else if (c == '/' && monthSet_) {
                // After a month name a slash only separates ("Apr/03/1988").
                ++i_;
            } else {
                return false;
            }
        }
        if (!yearSet_ || !monthSet_ || !dateSet_)
            return false;
        if (out.year >= 0 && out.year <= 99)
            out.year += 1900;
        return true;
    }

private:
    // Bytes below '!' (the high half too), commas, and a dash that no digit follows.
    bool IsSeparator(size_t at) const {
        unsigned char c = s_[at];
        if (c < '!' || c >= 0x80 || c == ',')
            return true;
        return c == '-' && (at + 1 >= n_ || !DateIsDigit(s_[at + 1]));
    }
    size_t SkipSeparators(size_t at) const {
        while (at < n_ && IsSeparator(at))
            ++at;
        return at;
    }
    // Digits at the position (at least one); false when there is none.
    bool ReadNumber(double& value) {
        if (i_ >= n_ || !DateIsDigit(s_[i_]))
            return false;
        value = 0;
        while (i_ < n_ && DateIsDigit(s_[i_]))
            value = value * 10 + (s_[i_++] - '0');
        return true;
    }

    bool Number(DateParseResult& out) {
        double value = 0;
        ReadNumber(value);
        size_t next = SkipSeparators(i_);
        unsigned char c = next < n_ ? s_[next] : 0;
        if (c == ':') {
            if (timeSet_)
                return false;
            timeSet_ = true;
            out.hours = value;
            i_ = next + 1;
            if (ReadNumber(out.minutes) && i_ + 1 < n_ && s_[i_] == ':' && DateIsDigit(s_[i_ + 1])) {
                ++i_;
                ReadNumber(out.seconds);
            }
            return true;
        }
        if (c == '/' && !monthSet_) {
            // month/date/year at once, or year/month/date when the first number can be no day.
            if (yearSet_)
                return false;
            i_ = next + 1;
            double second = 0, third = 0;
            if (!ReadNumber(second) || i_ >= n_ || s_[i_] != '/')
                return false;
            ++i_;
            if (!ReadNumber(third))
                return false;
            const bool yearFirst = value > 31;
            out.year = yearFirst ? value : third;
            out.month = (yearFirst ? second : value) - 1;
            out.date = yearFirst ? third : second;
            monthSet_ = dateSet_ = yearSet_ = true;
            return true;
        }
        if (dateSet_ || value > 31) {
            if (yearSet_)
                return false;
            out.year = value;
            yearSet_ = true;
        } else {
            out.date = value;
            dateSet_ = true;
        }
        return true;
    }

    bool Word(DateParseResult& out) {
        size_t start = i_;
        while (i_ < n_ && DateIsLetter(s_[i_]))
            ++i_;
        int index = 0;
        switch (Date::ClassifyWord(reinterpret_cast<const char*>(s_ + start), i_ - start, &index)) {
        case 1: // month name; a later one replaces an earlier
            out.month = index;
            monthSet_ = true;
            return true;
        case 2: // day names say nothing the date does not
            return true;
        case 3: {
            if (out.hasZone || i_ >= n_ || (s_[i_] != '+' && s_[i_] != '-'))
                return false;
            double sign = s_[i_] == '-' ? -1 : 1;
            ++i_;
            double n = 0;
            if (!ReadNumber(n))
                return false;
            double minutes = n - 40 * double(int64_t(n / 100));
            // Past a day the offset means nothing (and would not fit the field).
            if (minutes > 24 * 60)
                return false;
            out.offsetMs = int32_t(sign * minutes * 60000);
            out.hasZone = true;
            return true;
        }
        case 4:
            if (out.hasZone)
                return false;
            out.offsetMs = 0;
            out.hasZone = true;
            return true;
        case 5:
        case 6:
            if (!timeSet_ || out.hours > 12)
                return false;
            if (out.hours == 12)
                out.hours = 0;
            if (s_[start] == 'P')
                out.hours += 12;
            return true;
        default:
            return false;
        }
    }

    const unsigned char* s_;
    size_t n_;
    size_t i_ = 0;
    bool yearSet_ = false, monthSet_ = false, dateSet_ = false, timeSet_ = false;
};

} // namespace

bool DateParser::Parse(const char* text, size_t length, DateParseResult& out) {
    out = DateParseResult();
    return text && DateScanner(text, length).Run(out);
}

} // namespace AS3
} // namespace Rediduduv
