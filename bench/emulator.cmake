# The emulated PC's speed: a three-minute, three-voice song rendered in each timer mode, and
# the time split into the tone routine against the emulated PC, the speaker model and the
# resampling. Run on one core, e.g. taskset -c 2 build/native/bench/emulator_bench.
add_executable(emulator_bench ${CMAKE_CURRENT_LIST_DIR}/emulator_render.cpp)
target_link_libraries(emulator_bench PRIVATE emulator_internals benchmark::benchmark)
