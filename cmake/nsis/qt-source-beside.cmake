# Run by cpack once the installer is made (CPACK_POST_BUILD_SCRIPTS): Qt's
# source, Debian's qt6-base source package as scripts/qt-for-windows fetched
# it, in one tar beside the installer, which names it. Its tarballs are
# compressed already, so the tar is not. The installer is made in a staging
# folder and then copied to CPACK_PACKAGE_DIRECTORY: the tar goes there.
set(tar "${CPACK_PACKAGE_DIRECTORY}/${CPACK_KORVAN_QT_SOURCE_TAR}")
execute_process(COMMAND "${CPACK_KORVAN_CMAKE}" -E tar cf "${tar}" --format=gnutar --
    ${CPACK_KORVAN_QT_PACKAGE_FILES}
  WORKING_DIRECTORY "${CPACK_KORVAN_QT_PACKAGE}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${tar}")
  message(FATAL_ERROR "cannot put Qt's source from ${CPACK_KORVAN_QT_PACKAGE} into ${tar}")
endif()
message(STATUS "Qt's source beside the installer: ${tar}")
