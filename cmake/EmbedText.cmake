# Writes OUT, a header holding the text of IN as `inline constexpr char kEmbedded<Name>[]`, where
# Name is IN's file name without its extension. Run by rd_embed_text at build time.
file(READ ${IN} text)
get_filename_component(name ${IN} NAME_WE)
string(MAKE_C_IDENTIFIER ${name} name)
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#pragma once\ninline constexpr char kEmbedded${name}[] = R\"embedded(${text})embedded\";\n")
