// How fast a song comes in: the reader on its own, the reader and the compiler, and the whole
// check that `zirpa-play check` does (read, compile, diagnostics). Counters: bytes_per_second
// of song text, and lines/s.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "playback/song.h"
#include "player/compiler.h"
#include "player/reader.h"
#include "player/song_check.h"
#include "player/text_file.h"

namespace {

// The most a song holds: three channels of 65535 events and their OFF, every kind of line in
// turn, in their columns, some with text after them.
std::string FullSong() {
    static const char* const kLines[] = {
        "T  120", "Q  1 3", "C  4 16", "C# 5 16 a comment", "R  0 16", ".", "B  3 16", "", "LP 0", "A# 6 16"};
    std::string text;
    for (int c = 0; c < zirpa::kChannels; ++c) {
        text += "##\r\n";
        for (int i = 0; i < zirpa::kSrcEvents - 1; ++i)
            (text += kLines[i % 10]) += "\r\n";
        text += "OFF\r\n";
    }
    return text;
}

std::string ThreeMinutes() {
    std::ifstream in(ZIRPA_BENCH_SONG, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string& Song(int which) {
    static const std::string full = FullSong(), three = ThreeMinutes();
    return which == 0 ? full : three;
}

void Count(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel(state.range(0) == 0 ? "full song" : "three minutes");
}

void BM_Read(benchmark::State& state) {
    const std::string& text = Song(static_cast<int>(state.range(0)));
    auto src = std::make_unique<zirpa::SourceTable>();
    for (auto _ : state) {
        auto file = zirpa::MemoryTextFile(text);
        benchmark::DoNotOptimize(zirpa::ReadSong(*file, *src));
    }
    Count(state, text);
}
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadAndCompile(benchmark::State& state) {
    const std::string& text = Song(static_cast<int>(state.range(0)));
    auto src = std::make_unique<zirpa::SourceTable>();
    auto code = std::make_unique<zirpa::IntermediateTable>();
    for (auto _ : state) {
        auto file = zirpa::MemoryTextFile(text);
        const zirpa::ReadReport read = zirpa::ReadSong(*file, *src);
        benchmark::DoNotOptimize(zirpa::CompileSong(*src, *code, 40000, 40000));
        benchmark::DoNotOptimize(read);
    }
    Count(state, text);
}
BENCHMARK(BM_ReadAndCompile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// As `zirpa-play check` does it: the lines recorded as they are read, compiled, then the
// diagnostics.
void BM_Check(benchmark::State& state) {
    const std::string& text = Song(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto file = zirpa::MemoryTextFile(text);
        benchmark::DoNotOptimize(zirpa::playback::LoadSong(*file, "song.mml", 40000.0));
    }
    Count(state, text);
}
BENCHMARK(BM_Check)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
