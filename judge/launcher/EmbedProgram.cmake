# cmake -DINPUT=program -DOUTPUT=file.cpp -DNAME=kName -P EmbedProgram.cmake: the
# program's bytes as a C++ array, kelvara::judge::kName, and its size, kNameSize.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.part"
  "// Made by judge/launcher/EmbedProgram.cmake from ${INPUT}.\n"
  "#include <cstddef>\n"
  "namespace kelvara::judge {\n"
  "extern const unsigned char ${NAME}[] = {${bytes}};\n"
  "extern const std::size_t ${NAME}Size = sizeof ${NAME};\n"
  "}  // namespace kelvara::judge\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
