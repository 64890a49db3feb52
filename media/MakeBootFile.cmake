# Turns the TAP that zmakebas makes of BootMenu.bas into the Hobeta file of the disk menu, as a C++
# header. Called as: cmake -DINPUT=BootMenu.tap -DOUTPUT=BootFileImage.h -P MakeBootFile.cmake
#
# The catalogue header promises a BASIC program of exactly 135 bytes with no variables in five
# sectors; after the program come the end-of-variables mark 0x80, TR-DOS's autostart mark 0xAA and
# the autostart line (1), then zeros up to the fifth sector's end.
file(READ "${INPUT}" tap HEX)
# TAP: the 19-byte header block behind its length, then the data block's length and flag byte.
string(SUBSTRING "${tap}" 28 4 lengthHex)
string(SUBSTRING "${lengthHex}" 0 2 lo)
string(SUBSTRING "${lengthHex}" 2 2 hi)
math(EXPR programLength "0x${hi} * 256 + 0x${lo}")
if(NOT programLength EQUAL 135)
  message(FATAL_ERROR "BootMenu.bas tokenises to ${programLength} bytes; the boot file needs exactly 135")
endif()
string(SUBSTRING "${tap}" 48 270 program)

# Name "boot" padded to eight, type B, parameters 135 and 135, five sectors.
set(header "626f6f7420202020" "42" "8700" "8700" "00" "05")
string(JOIN "" header ${header})
# The Hobeta checksum: 257 times each of the first fifteen bytes plus its offset.
set(sum 0)
foreach(i RANGE 0 14)
  math(EXPR at "${i} * 2")
  string(SUBSTRING "${header}" ${at} 2 byte)
  math(EXPR sum "(${sum} + 257 * 0x${byte} + ${i}) % 65536")
endforeach()
math(EXPR sumLo "${sum} % 256" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR sumHi "${sum} / 256" OUTPUT_FORMAT HEXADECIMAL)
foreach(part sumLo sumHi)
  string(SUBSTRING "${${part}}" 2 -1 digits)
  string(LENGTH "${digits}" n)
  if(n EQUAL 1)
    set(digits "0${digits}")
  endif()
  set(${part} "${digits}")
endforeach()

set(bytes "${header}${sumLo}${sumHi}${program}80aa0100")
string(LENGTH "${bytes}" hexLength)
math(EXPR padding "(17 + 1280) * 2 - ${hexLength}")
string(REPEAT "0" ${padding} zeros)
string(APPEND bytes "${zeros}")

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from BootMenu.bas at build time; do not edit.\n"
  "#pragma once\n\n"
  "namespace zelvo {\n\n"
  "inline constexpr unsigned char BootFileImage[1297] = {\n  ${bytes}\n};\n\n"
  "}  // namespace zelvo\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
