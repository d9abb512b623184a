# Packages of the installed files, made by cpack from the build folder (cpack --preset NAME).
# Each generator has a block of its own below; the settings before them hold for every one.

set(CPACK_PACKAGE_NAME quipdex)
set(CPACK_PACKAGE_VENDOR "the Quipdex authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_GENERATOR "")

# The Windows download: quipdex-VERSION-win64.zip, holding a folder of the same name with
# quipdex.exe, README.txt and LICENSE.txt, the two texts with CR LF line ends. Only the files
# of the install component "windows_zip" go in.
if(WIN32)
  list(APPEND CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quipdex-${PROJECT_VERSION}-win64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL windows_zip)
  foreach(text README.md LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/${text} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    get_filename_component(stem ${text} NAME_WE)
    file(WRITE ${PROJECT_BINARY_DIR}/package/${stem}.txt "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${text})
  endforeach()
  install(TARGETS quipdex RUNTIME DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/package/README.txt ${PROJECT_BINARY_DIR}/package/LICENSE.txt
    DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
endif()

include(CPack)
