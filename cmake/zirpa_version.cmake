# The one version of every program and package. It is the project's version (project() in the
# top CMakeLists.txt), and in a build from a git checkout what `git describe` says of the commit
# after a "+", so that two builds of different commits never carry the same version:
#
#   the commit tagged vBASE, nothing changed       BASE              (a release: 0.5.0)
#   N commits after the tag vBASE                  BASE+N.gHASH      (0.5.0+3.g1a2b3c4)
#   no tag vBASE in the history                    BASE+gHASH        (0.5.0+g1a2b3c4)
#   files changed since the commit                 ... .dirty        (0.5.0+g1a2b3c4.dirty)
#   not a checkout (a source archive), or no git   BASE
#
# Only the tag of BASE itself counts: a tag of an older version says nothing of this one. "+"
# and "." keep it a valid Debian version that sorts above BASE, and a valid file name.
#
# Included, it writes the files once at configure time (for the variables below) and defines
# the target `zirpa_version`, whose include folder has zirpa_version.h; every build refreshes
# the files, rewriting them only when the version changed, so that a commit does not make the
# programs rebuild unless it changes what they say. It sets ZIRPA_VERSION and
# ZIRPA_VERSION_FILE (the version alone on one line, for scripts and the web build).
#
# Run as a script it does one refresh:
#   cmake -DSOURCE_DIR=DIR -DBASE=X.Y.Z [-DOUTPUT_DIR=DIR] -P zirpa_version.cmake
# without OUTPUT_DIR it prints the version on standard output instead.

function(zirpa_describe_version source_dir base out)
  set(version ${base})
  find_program(ZIRPA_GIT git)
  if(ZIRPA_GIT)
    execute_process(
      COMMAND ${ZIRPA_GIT} -C ${source_dir} describe --tags --match v${base} --long --dirty --always --abbrev=7
      OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET RESULT_VARIABLE failed)
    # A folder that is not a checkout itself but lies inside another one (an unpacked source
    # archive in someone's repository) would describe that repository: only our own top counts.
    execute_process(
      COMMAND ${ZIRPA_GIT} -C ${source_dir} rev-parse --show-toplevel
      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(source "${source_dir}" REALPATH)
    if(failed OR NOT top STREQUAL source)
      set(described "")
    endif()
    set(dirty "")
    if(described MATCHES "-dirty$")
      set(dirty ".dirty")
    endif()
    if(described MATCHES "^v.+-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
      if(NOT CMAKE_MATCH_1 STREQUAL "0" OR dirty)
        set(version "${base}+${CMAKE_MATCH_1}.g${CMAKE_MATCH_2}${dirty}")
      endif()
    elseif(described MATCHES "^([0-9a-f]+)(-dirty)?$")
      set(version "${base}+g${CMAKE_MATCH_1}${dirty}")
    endif()
  endif()
  set(${out} ${version} PARENT_SCOPE)
endfunction()

# Writes zirpa_version.h and version.txt into output_dir, each only when its text changed.
function(zirpa_write_version output_dir version)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" numbers "${version}")
  if(NOT numbers)
    message(FATAL_ERROR "the project's version '${version}' is not MAJOR.MINOR.PATCH")
  endif()
  set(header "// Made by cmake/zirpa_version.cmake: the version of this build.\n"
             "#pragma once\n"
             "#define ZIRPA_VERSION \"${version}\"\n"
             "// The numbers alone, for Windows' version record.\n"
             "#define ZIRPA_VERSION_MAJOR ${CMAKE_MATCH_1}\n"
             "#define ZIRPA_VERSION_MINOR ${CMAKE_MATCH_2}\n"
             "#define ZIRPA_VERSION_PATCH ${CMAKE_MATCH_3}\n")
  string(JOIN "" header ${header})
  foreach(pair "zirpa_version.h|${header}" "version.txt|${version}\n")
    string(FIND "${pair}" "|" bar)
    string(SUBSTRING "${pair}" 0 ${bar} name)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${pair}" ${bar} -1 text)
    set(old "")
    if(EXISTS ${output_dir}/${name})
      file(READ ${output_dir}/${name} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${output_dir}/${name} "${text}")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  zirpa_describe_version(${SOURCE_DIR} ${BASE} version)
  if(OUTPUT_DIR)
    zirpa_write_version(${OUTPUT_DIR} ${version})
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
  endif()
  return()
endif()

set(_zirpa_version_dir ${CMAKE_BINARY_DIR}/version)
zirpa_describe_version(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ZIRPA_VERSION)
zirpa_write_version(${_zirpa_version_dir} ${ZIRPA_VERSION})
set(ZIRPA_VERSION_FILE ${_zirpa_version_dir}/version.txt)
add_custom_target(zirpa_version_refresh
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBASE=${PROJECT_VERSION}
          -DOUTPUT_DIR=${_zirpa_version_dir} -P ${CMAKE_CURRENT_LIST_FILE}
  BYPRODUCTS ${_zirpa_version_dir}/zirpa_version.h ${ZIRPA_VERSION_FILE}
  VERBATIM)
add_library(zirpa_version INTERFACE)
target_include_directories(zirpa_version INTERFACE ${_zirpa_version_dir})
add_dependencies(zirpa_version zirpa_version_refresh)
