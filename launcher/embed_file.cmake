# Turns a file into a C++ source that defines its bytes as a constant array.
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<array name>
#         [-DLEN_SYMBOL=<name of a uint32_t holding the byte count>]
#         [-DZERO_TERMINATE=ON]   (appends a zero byte after the file's bytes)
#         [-DELEMENT_TYPE=char]   (element type, default unsigned char)
#         [-DHEADER=<header declaring the symbols>]
#         -P embed_file.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_file.cmake: ${var} is not set")
  endif()
endforeach()

if(NOT DEFINED ELEMENT_TYPE)
  set(ELEMENT_TYPE "unsigned char")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
if(ZERO_TERMINATE)
  string(APPEND hex "00")
endif()

# 16 bytes to a line, each byte as 0xNN.
set(pair "[0-9a-f][0-9a-f]")
string(REPEAT "${pair}" 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "(${pair})" "0x\\1," body "${hex}")

set(text "// Generated from ${INPUT}; do not edit.\n")
if(DEFINED HEADER)
  string(APPEND text "#include \"${HEADER}\"\n")
endif()
string(APPEND text "#include <cstdint>\n\n")
string(APPEND text "extern const ${ELEMENT_TYPE} ${SYMBOL}[] = {\n${body}\n};\n")
if(DEFINED LEN_SYMBOL)
  string(APPEND text "extern const uint32_t ${LEN_SYMBOL} = ${size};\n")
endif()

# Rewrite only on change, so that dependants are not rebuilt for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
