# Writes OUT, a C++ source that defines brevane::NAME and brevane::NAMESize
# (NAME: kPriorsTable unless given) from the bytes of IN (empty when IN is
# missing).
# Run as: cmake -DIN=... -DOUT=... [-DNAME=...] -P tools/embed_bytes.cmake
if(NOT NAME)
  set(NAME kPriorsTable)
endif()
if(EXISTS "${IN}")
  file(READ "${IN}" hex HEX)
else()
  set(hex "")
endif()
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "// Made by tools/embed_bytes.cmake from ${IN}; do not edit.\n#include <cstddef>\nnamespace brevane {\nextern const unsigned char ${NAME}[];\nextern const size_t ${NAME}Size;\nconst unsigned char ${NAME}[] = {\n${bytes}0};\nconst size_t ${NAME}Size = ${size};\n}  // namespace brevane\n")
