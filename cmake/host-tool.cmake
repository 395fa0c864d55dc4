# A cross build that takes this project's source in runs the tool on the
# build host.  tailstamp::tailstamp is TAILSTAMP_EXECUTABLE when that is
# set, else the tool built for the build host by a nested build of this
# source with the host's own compiler, as projects with code generators
# build theirs.  The cross compiler builds nothing of this project.
set(TAILSTAMP_EXECUTABLE "" CACHE FILEPATH
  "The build host's tailstamp, used in place of one built from this source")
add_executable(tailstamp::tailstamp IMPORTED GLOBAL)
if(TAILSTAMP_EXECUTABLE)
  set_target_properties(tailstamp::tailstamp PROPERTIES
    IMPORTED_LOCATION "${TAILSTAMP_EXECUTABLE}")
  return()
endif()

find_program(TAILSTAMP_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH
  DOC "The build host's C++ compiler, which builds the host's tailstamp")
if(NOT TAILSTAMP_HOST_CXX OR NOT EXISTS "${TAILSTAMP_HOST_CXX}")
  message(FATAL_ERROR "tailstamp: a cross build runs the build host's "
    "tailstamp, and no C++ compiler for the build host was found to build "
    "it (${TAILSTAMP_HOST_CXX}): install one (apt-get install g++) or name it with "
    "-DTAILSTAMP_HOST_CXX=<compiler>, or install the build host's tailstamp "
    "package and set -DTAILSTAMP_EXECUTABLE=<its tool>")
endif()
include(ExternalProject)
set(host_build ${PROJECT_BINARY_DIR}/host)
# The parent's toolchain, compiler and flags are the target's: none is
# passed on, and the environment's are set aside.
ExternalProject_Add(tailstamp_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_build}
  CMAKE_COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_TOOLCHAIN_FILE
    --unset=CXXFLAGS --unset=LDFLAGS --unset=CXX ${CMAKE_COMMAND}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${TAILSTAMP_HOST_CXX}
             -DCMAKE_BUILD_TYPE=Release -DTAILSTAMP_TESTS=OFF
             -DTAILSTAMP_INSTALL=OFF
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_build}/tailstamp
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD OFF)
set_target_properties(tailstamp::tailstamp PROPERTIES
  IMPORTED_LOCATION ${host_build}/tailstamp)
add_dependencies(tailstamp::tailstamp tailstamp_host)
