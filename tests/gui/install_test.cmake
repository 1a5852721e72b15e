# cmake --install puts the window where a desktop finds it: the program, its desktop entry and
# its icon under the prefix; the installed program runs.
#   cmake -DBUILD=build/native -DPREFIX=/tmp/prefix -P install_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
foreach(file bin/zirpa share/applications/zirpa.desktop share/icons/hicolor/scalable/apps/zirpa.svg
             share/icons/hicolor/48x48/apps/zirpa.png share/icons/hicolor/256x256/apps/zirpa.png)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The entry starts the program by its name, with the file it was opened with, and names the icon.
file(STRINGS "${PREFIX}/share/applications/zirpa.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Exec=zirpa %f" "Icon=zirpa")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "the desktop entry lacks the line ${line}")
  endif()
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "${PREFIX}/bin/zirpa" --version
                RESULT_VARIABLE ran OUTPUT_VARIABLE version)
if(NOT ran EQUAL 0 OR NOT version MATCHES "^zirpa [0-9]")
  message(FATAL_ERROR "the installed zirpa does not run: ${ran} ${version}")
endif()
