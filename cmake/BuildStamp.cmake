# cmake -DSOURCE_DIR=... -DOUTPUT=... -DITEM_NAME=... -DBUILD_NUMBER=... -DBUILD_PARAMETERS=... -P BuildStamp.cmake
# Writes the build information source: the version-control revision of SOURCE_DIR (with
# "-modified" when tracked files differ from it) and today's UTC date, next to the values given.
# The file is rewritten only when its text changes, so an unchanged build compiles nothing.

find_package(Git QUIET)
set(revision "unknown")
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND head)
    set(revision "${head}")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      string(APPEND revision "-modified")
    endif()
  endif()
endif()
string(TIMESTAMP date "%Y-%m-%d" UTC)

function(cxx_text out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
cxx_text(item "${ITEM_NAME}")
cxx_text(number "${BUILD_NUMBER}")
cxx_text(parameters "${BUILD_PARAMETERS}")
cxx_text(revision "${revision}")
cxx_text(date "${date}")

set(text "// Written by cmake/BuildStamp.cmake at build time; do not edit.
#include \"gameplay/debug/JenkinsBuffer.h\"

namespace Brawnfield {
const char* const JenkinsBuffer::ItemName = ${item};
const char* const JenkinsBuffer::BuildNumber = ${number};
const char* const JenkinsBuffer::BuildParameters = ${parameters};
const char* const JenkinsBuffer::Revision = ${revision};
const char* const JenkinsBuffer::BuildDate = ${date};
}  // namespace Brawnfield
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
