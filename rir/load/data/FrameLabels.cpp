// FrameLabels: the frame-number form of a label ("12" names frame 11).
#include "rir/load/data/FrameLabels.h"

#include <cstring>

#include "kernel/string/StringToDouble.h"

namespace Rediduduv {
namespace RIr {

uint64_t FrameLabelHash::operator()(const char* s) const {
    return s ? StringHashNoCase(s, std::strlen(s), kStringHashSeed)
             : StringHashNoCase("", 0, kStringHashSeed);
}

FrameLabels::NumberCheck FrameLabels::CheckFrameNumber(const char* label, uint32_t* frame) {
    if (!label || !*label)
        return kNotANumber;
    bool seenDigit = false;
    for (const char* p = label; *p; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            seenDigit = true;
        else if ((c == '+' || c == '-') && !seenDigit)
            continue;
        else if (c != ' ' && c != '\t')
            return kNotANumber;
    }
    const char* end = label;
    double number = StringToDouble(label, &end);
    if (end == label || *end != '\0')
        return kNoFrame;
    // Frame numbers are 1-based: 0 or less (and anything past 32 bits) names no frame, rather
    // than wrapping to a huge index.
    if (!(number >= 1.0) || number >= 4294967296.0)
        return kNoFrame;
    if (frame)
        *frame = uint32_t(number) - 1;
    return kFrameNumber;
}

} // namespace RIr
} // namespace Rediduduv
