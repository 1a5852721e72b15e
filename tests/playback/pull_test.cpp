// Pulling the mix by samples within a budget of work per call (an audio thread's quantum): the
// same sound as without one, sample for sample, only spread over more calls; and no call does
// more than its share, also while ticks of no length make no sound.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "playback/playback.h"
#include "player/text_file.h"

namespace zirpa::playback {
namespace {

constexpr int kRate = 48000;
constexpr std::size_t kQuantum = 128;

struct Pulled {
    std::vector<float> sound;
    int calls = 0, short_calls_while_playing = 0;
};

// Plays the song to its end by Fill calls of a quantum each, with `budget` pieces of work a call
// (0: none).
Pulled Pull(const std::string& song, std::size_t budget) {
    auto file = MemoryTextFile(song);
    Playback p(*file, "song.mml", Settings{});
    EXPECT_TRUE(p.playable());
    EXPECT_TRUE(p.Start(kRate).ok());
    Engine& engine = *p.engine();
    Pulled out;
    std::vector<float> chunk(kQuantum);
    for (;;) {
        const Filled got = budget ? engine.Fill(chunk, budget) : engine.Fill(chunk);
        ++out.calls;
        out.sound.insert(out.sound.end(), chunk.begin(),
                         chunk.begin() + static_cast<std::ptrdiff_t>(got.samples));
        if (got.why == Filled::Why::kFull) continue;
        // A short call says why: the end, or (only with a budget) a budget spent.
        if (got.why == Filled::Why::kEnded) {
            EXPECT_TRUE(engine.ended());
            break;
        }
        EXPECT_EQ(got.why, Filled::Why::kBudget);
        EXPECT_FALSE(engine.ended());
        ++out.short_calls_while_playing;
    }
    return out;
}

struct Case {
    const char* name;
    std::string song;
    std::size_t budget;  // pieces of work a call
};

const Case kCases[] = {
    {"notes", "##\r\nT  240\r\nC  4 8\r\n.\r\nE  4 16\r\nEND\r\n##\r\nG  4 4\r\nOFF\r\n", 1},
    // A note, then tempo -100, which makes every tick last no time, and RE repeats them: some
    // million ticks that make no sound before the playback ends by itself.
    {"ticks of no length after a note", "##\r\nC  4 16\r\nT  -100\r\nC  4 16\r\nRE 0 0\r\n", 64},
};

class PullWithinABudget : public ::testing::TestWithParam<Case> {};

TEST_P(PullWithinABudget, SameSoundInMoreCalls) {
    const Pulled free = Pull(GetParam().song, 0);
    const Pulled held = Pull(GetParam().song, GetParam().budget);
    ASSERT_FALSE(free.sound.empty());
    EXPECT_EQ(held.sound, free.sound);
    EXPECT_EQ(free.short_calls_while_playing, 0);
    EXPECT_GT(held.calls, free.calls);
}

INSTANTIATE_TEST_SUITE_P(Songs, PullWithinABudget, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// A page that opens another song while one plays lets the playback go in mid-pull: its mix's
// sink is finished while the engine it writes into still lives (the sanitizer build sees it).
TEST(PullWithinABudget, PlaybackGoesWhileItsMixIsPulled) {
    auto file = MemoryTextFile("##\r\nC  4 4\r\nRE 0 0\r\n");
    auto p = std::make_unique<Playback>(*file, "song.mml", Settings{});
    ASSERT_TRUE(p->Start(kRate).ok());
    Engine& engine = *p->engine();
    std::vector<float> chunk(kQuantum);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(engine.Fill(chunk, 64).samples, chunk.size());
    EXPECT_FALSE(engine.ended());
    p.reset();
}

}  // namespace
}  // namespace zirpa::playback
