# The public header states the version for callers' preprocessors; it must
# be the project's. Checked at every configure, so the two cannot part.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/quvdb32.h quvdb_version_lines
     REGEX "^#define QUVDB32_VERSION_(MAJOR|MINOR|PATCH|BUILD|TEXT) ")
set(quvdb_header_version "")
foreach(part MAJOR MINOR PATCH BUILD)
  string(REGEX MATCH "#define QUVDB32_VERSION_${part} ([0-9]+)" match "${quvdb_version_lines}")
  list(APPEND quvdb_header_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN quvdb_header_version "." quvdb_header_version)
string(REGEX MATCH "#define QUVDB32_VERSION_TEXT \"([0-9.]+)\"" match "${quvdb_version_lines}")
if(NOT quvdb_header_version STREQUAL PROJECT_VERSION OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/quvdb32.h states version ${quvdb_header_version} "
    "(text \"${CMAKE_MATCH_1}\"), the project is ${PROJECT_VERSION}: set QUVDB32_VERSION_* to match")
endif()
