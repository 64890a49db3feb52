# Turns a binary file into a C++ header holding it as a byte array.
# Called as: cmake -DINPUT=file.bin -DOUTPUT=header.h -DNAME=ArrayName -P EmbedBinary.cmake
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hexLength)
if(hexLength EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
# Sixteen bytes to a line keeps the header readable in a diff.
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${source} at build time; do not edit.\n"
  "#pragma once\n\n"
  "namespace zelvo::bench {\n\n"
  "inline constexpr unsigned char ${NAME}[] = {\n  ${bytes}\n};\n\n"
  "}  // namespace zelvo::bench\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
