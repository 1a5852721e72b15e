# The tone routine's speed: voice visits per second against the recording machine and against
# a machine that discards its writes.
add_executable(bench_tone_routine ${CMAKE_CURRENT_LIST_DIR}/tone_routine.cpp)
target_link_libraries(bench_tone_routine PRIVATE speakerio_headers benchmark::benchmark_main)
