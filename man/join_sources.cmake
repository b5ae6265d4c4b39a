cmake_minimum_required(VERSION 3.25)
# Joins the Markdown sources of one manual page into OUT, the version filled in.
#   cmake -DOUT=file "-DSOURCES=a;b" -DVERSION=x -P join_sources.cmake
set(text "")
foreach(source ${SOURCES})
  file(READ ${source} part)
  string(APPEND text "${part}\n")
endforeach()
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
