# The song's way in: reading a song file, compiling it and checking it, on a full song (three
# channels of 65536 events, the most a song holds) and on the three-minute song of bench/songs.
# Run on one core, e.g. taskset -c 2 build/native/bench/song_read_bench.
add_executable(song_read_bench ${CMAKE_CURRENT_LIST_DIR}/song_read.cpp)
target_compile_definitions(song_read_bench PRIVATE
  ZIRPA_BENCH_SONG="${CMAKE_CURRENT_LIST_DIR}/songs/three_minutes.mml")
target_link_libraries(song_read_bench PRIVATE playback player_core benchmark::benchmark)
