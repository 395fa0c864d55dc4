# A cross build that takes this project's source in runs the tool on the
# build host.  tailstamp::tailstamp is TAILSTAMP_EXECUTABLE when that is
# set, else the tool built for the build host by a nested build of this
# source with the host's own compiler, as projects with code generators
# build theirs.  The cross compiler builds nothing of this project.
set(TAILSTAMP_EXECUTABLE "" CACHE FILEPATH
  "The build host's tailstamp, used in place of one built from this source")
add_executable(tailstamp::tailstamp IMPORTED GLOBAL)
if(TAILSTAMP_EXECUTABLE)
  _tailstamp_runs(runs "${TAILSTAMP_EXECUTABLE}")
  if(NOT runs)
    message(FATAL_ERROR "tailstamp: TAILSTAMP_EXECUTABLE "
      "${TAILSTAMP_EXECUTABLE} is not a tailstamp that runs on this host "
      "(run with no operand, tailstamp prints its usage and exits 1): name "
      "the build host's tool, or leave it unset to build one")
  endif()
  set_target_properties(tailstamp::tailstamp PROPERTIES
    IMPORTED_LOCATION "${TAILSTAMP_EXECUTABLE}")
  return()
endif()

find_program(TAILSTAMP_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH
  DOC "The build host's C++ compiler, which builds the host's tailstamp")
if(TAILSTAMP_HOST_CXX AND NOT EXISTS "${TAILSTAMP_HOST_CXX}")
  message(FATAL_ERROR "tailstamp: TAILSTAMP_HOST_CXX ${TAILSTAMP_HOST_CXX}, "
    "the C++ compiler for the build host that builds its tailstamp, doesn't "
    "exist: name one that does with -DTAILSTAMP_HOST_CXX=<compiler>, or "
    "install the build host's tailstamp package and set "
    "-DTAILSTAMP_EXECUTABLE=<its tool>")
elseif(NOT TAILSTAMP_HOST_CXX)
  message(FATAL_ERROR "tailstamp: a cross build runs the build host's "
    "tailstamp, and no C++ compiler for the build host was found to build "
    "it: install one (apt-get install g++) or name it with "
    "-DTAILSTAMP_HOST_CXX=<compiler>, or install the build host's tailstamp "
    "package and set -DTAILSTAMP_EXECUTABLE=<its tool>")
endif()
# A cross compiler named here would fail deep in the nested build: what it
# builds must run on this host.
set(probe ${PROJECT_BINARY_DIR}/CMakeFiles/tailstamp-host-cxx)
file(WRITE ${probe}.cpp "int main() { return 0; }\n")
execute_process(COMMAND "${TAILSTAMP_HOST_CXX}" -o "${probe}" "${probe}.cpp"
  RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
set(ran 1)
if(built EQUAL 0)
  execute_process(COMMAND "${probe}" RESULT_VARIABLE ran
    OUTPUT_QUIET ERROR_QUIET TIMEOUT 10)
endif()
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "tailstamp: TAILSTAMP_HOST_CXX ${TAILSTAMP_HOST_CXX} "
    "builds no program that runs on this host (a cross compiler?): name the "
    "build host's C++ compiler with -DTAILSTAMP_HOST_CXX=<compiler>, or "
    "install the build host's tailstamp package and set "
    "-DTAILSTAMP_EXECUTABLE=<its tool>")
endif()
include(ExternalProject)
set(host_build ${PROJECT_BINARY_DIR}/host)
# A multi-config parent's generator puts the nested build's tool in a
# folder of its configuration: it is built Release, there.
set(host_tool ${host_build}/tailstamp)
set(host_config "")
get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(multi_config)
  set(host_tool ${host_build}/Release/tailstamp)
  set(host_config --config Release)
endif()
# Built again when a file it is built from changes, and only then: the
# sources, by the folders the tool is made of, and the build's own files.
file(GLOB_RECURSE host_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tool/* ${PROJECT_SOURCE_DIR}/image/*
  ${PROJECT_SOURCE_DIR}/cmake/*)
list(APPEND host_sources ${PROJECT_SOURCE_DIR}/CMakeLists.txt)
# The parent's toolchain, compiler and flags are the target's: none is
# passed on, and the environment's are set aside.  The nested build's
# output goes to log files, shown when a step fails: its compiler checks
# would read as the parent's failures.
ExternalProject_Add(tailstamp_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_build}
  CMAKE_COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_TOOLCHAIN_FILE
    --unset=CXXFLAGS --unset=LDFLAGS --unset=CXX ${CMAKE_COMMAND}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${TAILSTAMP_HOST_CXX}
             -DCMAKE_BUILD_TYPE=Release -DTAILSTAMP_TESTS=OFF
             -DTAILSTAMP_INSTALL=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_build} ${host_config}
  BUILD_BYPRODUCTS ${host_tool}
  INSTALL_COMMAND ""
  LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON
  USES_TERMINAL_BUILD OFF)
ExternalProject_Add_StepDependencies(tailstamp_host build ${host_sources})
set_target_properties(tailstamp::tailstamp PROPERTIES
  IMPORTED_LOCATION ${host_tool})
add_dependencies(tailstamp::tailstamp tailstamp_host)
