# The emulated PC's speed: the command's render of a three-minute, three-voice song (bench/songs)
# into a file, the render on its own in each timer mode, and its parts: the tone routine against
# the emulated PC, the output stage, the speaker model, the file sink. Run on one core, e.g.
# taskset -c 2 build/native/bench/emulator_bench; scripts/bench-command.sh sets the command's
# own figures beside these.
add_executable(emulator_bench ${CMAKE_CURRENT_LIST_DIR}/emulator_render.cpp)
target_compile_definitions(emulator_bench PRIVATE
  ZIRPA_BENCH_SONG="${CMAKE_CURRENT_LIST_DIR}/songs/three_minutes.mml")
target_link_libraries(emulator_bench PRIVATE emulator_internals playback benchmark::benchmark)
