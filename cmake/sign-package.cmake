# CPack runs this after installing the SDK and before zipping it: the DLL
# and the tool are signed when a signing key is given by the environment,
# and left unsigned otherwise (scripts/sign says which settings).
file(GLOB images ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/*.dll ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/*.exe)
execute_process(COMMAND ${CPACK_QUVDB_SIGN} ${images} COMMAND_ERROR_IS_FATAL ANY)
