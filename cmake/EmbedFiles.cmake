# Writes a C++ source holding the bytes of files, for the program's built-in resources.
# Run as a script: cmake -DOUTPUT=<file.cpp> -DBASE=<folder> -DFILES=<a;b;...> -P EmbedFiles.cmake
# Each file is named by its path relative to BASE.

set(body "// Generated from the files in resources/; do not edit.\n#include \"resources/embedded.h\"\n\nnamespace {\n")
set(table "")
set(index 0)
foreach(file IN LISTS FILES)
  file(READ "${BASE}/${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char file${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${file}\", file${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "\nconst EmbeddedResource files[] = {\n${table}};\n}  // namespace\n\n")
string(APPEND body "std::span<const EmbeddedResource> embeddedResources() { return files; }\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
