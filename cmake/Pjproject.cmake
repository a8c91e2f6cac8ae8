# The SIP stack, built by scripts/setup into a cache outside the tree and found through its
# pkg-config file. Pass the cache with -DCMAKE_PREFIX_PATH=<prefix> (the scripts do).
# Defines the imported target pjproject::pjproject (static libraries and what they need).

# Another prefix (a rebuilt stack) is looked up again instead of being taken from the cache.
if(NOT "${CMAKE_PREFIX_PATH}" STREQUAL "${ZAVOLY_PJPROJECT_SEARCHED}")
  unset(__pkg_config_checked_PJPROJECT CACHE)
  unset(PJSUA_PEER CACHE)
  set(ZAVOLY_PJPROJECT_SEARCHED "${CMAKE_PREFIX_PATH}" CACHE INTERNAL "")
endif()
pkg_check_modules(PJPROJECT QUIET libpjproject)
if(NOT PJPROJECT_FOUND)
  message(FATAL_ERROR
    "pjproject was not found. Run scripts/setup, which builds it into its cache, "
    "and configure with the prefix it prints (the scripts in scripts/ do both).")
endif()
if(NOT PJPROJECT_VERSION VERSION_EQUAL 2.12.1)
  message(FATAL_ERROR "pjproject ${PJPROJECT_VERSION} found, 2.12.1 needed")
endif()

add_library(pjproject::pjproject INTERFACE IMPORTED GLOBAL)
target_include_directories(pjproject::pjproject SYSTEM INTERFACE ${PJPROJECT_STATIC_INCLUDE_DIRS})
target_compile_options(pjproject::pjproject INTERFACE ${PJPROJECT_STATIC_CFLAGS_OTHER})
target_link_directories(pjproject::pjproject INTERFACE ${PJPROJECT_STATIC_LIBRARY_DIRS})
target_link_libraries(pjproject::pjproject INTERFACE ${PJPROJECT_STATIC_LIBRARIES} ${PJPROJECT_STATIC_LDFLAGS_OTHER})
get_filename_component(PJPROJECT_PREFIX "${PJPROJECT_STATIC_LIBRARY_DIRS}" DIRECTORY)
set(PJSUA_PEER "${PJPROJECT_PREFIX}/bin/pjsua" CACHE FILEPATH "The pjsua client used as the far end in tests")
