# The library of songs in and out, over the player's core `core`. A function, so that the Windows
# build can make a second one from the same definition for zirpa.exe, over the core built with
# its own compiler (see player/win32/).
function(convert_add_library name core)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_library(${name} STATIC
    ${dir}/basic_listing.cpp
    ${dir}/midi_export.cpp
    ${dir}/midi_import.cpp
    ${dir}/midi_reader.cpp
    ${dir}/midi_song_converter.cpp
    ${dir}/midi_writer.cpp
    ${dir}/play_import.cpp
    ${dir}/report.cpp
    ${dir}/score_to_song.cpp
    ${dir}/song_lines.cpp)
  target_include_directories(${name} PUBLIC ${dir}/include PRIVATE ${dir})
  target_link_libraries(${name} PUBLIC ${core})
endfunction()
