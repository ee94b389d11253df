// The game log's printf-style formatter. Every conversion printf knows (with flags, width,
// precision and length) takes its argument, so the arguments never fall out of step; a '%'
// that starts no conversion ("100% done", a final '%') is printed as it stands.
#pragma once

#include <cstdarg>
#include <string>

namespace Rediduduv {

class GameLogFormat {
public:
    // Appends the formatted text to out. Flags '-', '+', '#' and '0' are read ("% d" is text,
    // since a blank after '%' is common in messages); "%%" prints one '%'; %n writes nothing;
    // %ls, %S, %lc and %C take wide (wchar_t) text and print it as UTF-8; width and precision
    // are capped at kMaxWidth.
    static void Append(std::string& out, const char* format, va_list args);
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static constexpr int kMaxWidth = 4096;
};

} // namespace Rediduduv
