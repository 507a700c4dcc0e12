# Checks a type library's system kind (the low nibble of the flags at offset 20 of its
# header): 1 for 32-bit Windows, 3 for 64-bit Windows.
# Arguments: -DTLB=<file> -DSYSKIND=<n>
cmake_minimum_required(VERSION 3.25)
file(READ ${TLB} magic LIMIT 4 HEX)
if(NOT magic STREQUAL "4d534654") # "MSFT"
  message(FATAL_ERROR "${TLB} is no type library")
endif()
file(READ ${TLB} flags OFFSET 20 LIMIT 1 HEX)
math(EXPR kind "0x${flags} & 15")
if(NOT kind EQUAL SYSKIND)
  message(FATAL_ERROR "${TLB}: system kind ${kind}, expected ${SYSKIND}")
endif()
