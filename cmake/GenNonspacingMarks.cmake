# Writes the nonspacing-mark table (general category Mn of the Basic Multilingual Plane) as a
# two-level bit table: 256 page entries (0 none, 1 the whole page, else the index of the page's
# sixteen 16-bit row words). Run as: cmake -DIN=UnicodeData.txt -DOUT=file.cpp -P this-file
file(STRINGS "${IN}" lines REGEX "^[0-9A-F][0-9A-F][0-9A-F][0-9A-F];[^;]*;Mn;")
set(pages "")
set(codes "")
foreach(line IN LISTS lines)
    string(SUBSTRING "${line}" 0 4 hex)
    list(APPEND codes ${hex})
endforeach()
# U+1734 was a nonspacing mark before Unicode 14, and text laid out then gives it no advance.
list(APPEND codes 1734)
foreach(hex IN LISTS codes)
    math(EXPR code "0x${hex}")
    math(EXPR page "${code} >> 8")
    math(EXPR row "(${code} >> 4) & 15")
    math(EXPR bit "${code} & 15")
    if(NOT DEFINED w_${page}_${row})
        set(w_${page}_${row} 0)
    endif()
    math(EXPR w_${page}_${row} "${w_${page}_${row}} | (1 << ${bit})")
    list(APPEND pages ${page})
endforeach()
if(NOT pages)
    message(FATAL_ERROR "No nonspacing marks found in ${IN}")
endif()
list(REMOVE_DUPLICATES pages)
list(SORT pages COMPARE NATURAL)

set(first "")
set(rows "")
set(next 256)
foreach(p RANGE 255)
    list(FIND pages ${p} found)
    if(found EQUAL -1)
        string(APPEND first "0,")
        continue()
    endif()
    set(full TRUE)
    set(words "")
    foreach(r RANGE 15)
        if(DEFINED w_${p}_${r})
            set(v ${w_${p}_${r}})
        else()
            set(v 0)
        endif()
        if(NOT v EQUAL 65535)
            set(full FALSE)
        endif()
        string(APPEND words "${v},")
    endforeach()
    if(full)
        string(APPEND first "1,")
    else()
        string(APPEND first "${next},")
        string(APPEND rows "${words}\n")
        math(EXPR next "${next} + 16")
    endif()
endforeach()

file(WRITE "${OUT}.tmp" "// Generated at build time from UnicodeData.txt; do not edit.
#include \"text/layout/NonspacingMarks.h\"

namespace Rediduduv {

const uint16_t kNonspacingMarkBits[] = {
${first}
${rows}};
const uint32_t kNonspacingMarkBitsSize = sizeof(kNonspacingMarkBits) / sizeof(kNonspacingMarkBits[0]);

} // namespace Rediduduv
")
file(RENAME "${OUT}.tmp" "${OUT}")
