# Writes OUTPUT, a C++ source that holds each of FILES (names under INPUT_DIR) as a string
# literal in GmDevServer::FindAsset's table, so the server serves its dashboard from wherever
# the program lives. index.html is served at "/", every other file at "/<name>".
# cmake -DINPUT_DIR=... -DFILES="a;b" -DOUTPUT=... -P EmbedAssets.cmake
set(literals "")
set(table "")
set(index 0)
foreach(name IN LISTS FILES)
  file(READ "${INPUT_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  # 16 bytes a line (CMake's regular expressions have no repeat counts).
  set(byte "\\\\x[0-9a-f][0-9a-f]")
  set(line "${byte}${byte}${byte}${byte}${byte}${byte}${byte}${byte}")
  string(REGEX REPLACE "(${line}${line})" "\\1\"\n    \"" escaped "${escaped}")
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  else()
    message(FATAL_ERROR "EmbedAssets: no content type for ${name}")
  endif()
  if(name STREQUAL "index.html")
    set(path "/")
  else()
    set(path "/${name}")
  endif()
  string(APPEND literals "// ${name}, ${bytes} bytes\nconstexpr char kFile${index}[] =\n    \"${escaped}\";\n\n")
  string(APPEND table "    {\"${path}\", \"${type}\", {kFile${index}, sizeof kFile${index} - 1}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Made by tools/gm-devserver/EmbedAssets.cmake from tools/gm-devserver/dashboard/; do not edit.
#include \"tools/gm-devserver/Dashboard.h\"

namespace GmDevServer {

namespace {

${literals}constexpr Asset kAssets[] = {
${table}};

}  // namespace

const Asset* FindAsset(std::string_view path) {
    for (const Asset& asset : kAssets)
        if (asset.path == path) return &asset;
    return nullptr;
}

}  // namespace GmDevServer
")
# Rewritten only when it changes, so an unchanged page builds nothing again.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
