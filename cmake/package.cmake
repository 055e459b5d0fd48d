# The SDK: what a caller of QUVDB32.dll gets, in the layout of prebuilt
# Windows libraries (bin/ include/ lib/), installed by `cmake --install` and
# zipped by CPack (`make dist`).
option(QUVDB32_INSTALL "Install rules for QUVDB32.dll and its SDK" ${PROJECT_IS_TOP_LEVEL})
if(NOT QUVDB32_INSTALL)
  return()
endif()
include(CMakePackageConfigHelpers)

install(TARGETS QUVDB32 EXPORT QUVDB32Targets
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib) # libQUVDB32.dll.a, for MinGW
# The shipped images are the linked ones, as the suite ran them: no symbols
# or DWARF in them, their PDB files beside them (cmake/ship-image.cmake).
# (A build with GNU ld has none: OPTIONAL.)
install(FILES $<TARGET_FILE_DIR:QUVDB32>/QUVDB32.pdb DESTINATION bin OPTIONAL)
if(TARGET quvdb)
  install(TARGETS quvdb RUNTIME DESTINATION bin)
  install(FILES $<TARGET_FILE_DIR:quvdb>/quvdb.pdb DESTINATION bin OPTIONAL)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/quvdb32.h ${QUVDB_GENERATED_INCLUDE}/quvdb32_version.h DESTINATION include)
install(FILES $<TARGET_LINKER_FILE_DIR:QUVDB32>/QUVDB32.lib ${QUVDB_DEF}
  DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/sdk-readme.md DESTINATION . RENAME README.md)
install(FILES ${PROJECT_SOURCE_DIR}/docs/reference.md DESTINATION docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/reference DESTINATION docs FILES_MATCHING PATTERN "*.md")

# find_package(QUVDB32 CONFIG) gives QUVDB32::QUVDB32.
set(config_dir lib/cmake/QUVDB32)
install(EXPORT QUVDB32Targets NAMESPACE QUVDB32:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QUVDB32Config.cmake.in
  ${PROJECT_BINARY_DIR}/QUVDB32Config.cmake INSTALL_DESTINATION ${config_dir})
# Same major version, and the same width: the file keeps this build's
# pointer size and finds the package unsuitable for a consumer of the other
# (a 64-bit program cannot load the 32-bit DLL, nor a 32-bit one the x64
# DLL), so a consumer with both zips on its prefix path gets its own.
# Hence not ARCH_INDEPENDENT.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QUVDB32ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QUVDB32Config.cmake ${PROJECT_BINARY_DIR}/QUVDB32ConfigVersion.cmake
  DESTINATION ${config_dir})

if(PROJECT_IS_TOP_LEVEL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME QUVDB32)
  set(CPACK_PACKAGE_VENDOR "QUVDB project")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Printer model database: QUVDB32.dll and its SDK")
  set(CPACK_PACKAGE_FILE_NAME QUVDB32-${PROJECT_VERSION}-${QUVDB_WINEARCH})
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  # The zip's entries carry the time of SOURCE_DATE_EPOCH when it is set
  # (make dist sets it to the commit's time), not the build's.
  # Signed after the install, before the zip.
  set(CPACK_QUVDB_SIGN ${PROJECT_SOURCE_DIR}/scripts/sign)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/sign-package.cmake)
  include(CPack)
endif()
