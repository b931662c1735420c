# Read by cpack before it packs. The package installs under /usr; a build for
# another prefix has that prefix compiled into the program and written into the
# polkit action and the menu entry, so its package could not block websites.
if(NOT CPACK_QUORVEL_BUILT_FOR STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR
    "this build is for ${CPACK_QUORVEL_BUILT_FOR}, but packages install under "
    "${CPACK_PACKAGING_INSTALL_PREFIX}: configure a build without "
    "CMAKE_INSTALL_PREFIX (or with -DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}) to pack it")
endif()
