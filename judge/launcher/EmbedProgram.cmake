# cmake -DINPUT=program -DOUTPUT=file.cpp -P EmbedProgram.cmake: the program's bytes as a
# C++ array, kelvara::judge::kBoxLauncher, and its size.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.part"
  "// Made by judge/launcher/EmbedProgram.cmake from ${INPUT}.\n"
  "#include <cstddef>\n"
  "namespace kelvara::judge {\n"
  "extern const unsigned char kBoxLauncher[] = {${bytes}};\n"
  "extern const std::size_t kBoxLauncherSize = sizeof kBoxLauncher;\n"
  "}  // namespace kelvara::judge\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
