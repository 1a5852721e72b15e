// What is heard of a playback made ahead of its sound: the grid's rows when their sound begins to
// be heard, bounded however short the ticks; the call heard and where a call's sound ends, for a
// Stop after the tick heard and one more; and the engine's interface around them (a pull that
// was never set up, a start that cannot be made).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/engine.h"
#include "playback/heard_passes.h"
#include "playback/playback.h"
#include "player/text_file.h"

namespace zirpa::playback {
namespace {

constexpr int kRate = 48000;

ShownTick Row(int channel, std::int32_t tick) {
    ShownTick t;
    t.channel = channel;
    t.tick = tick;
    t.cells.tick = std::to_string(tick);
    return t;
}

std::string Ticks(const std::vector<ShownTick>& rows) {
    std::string out;
    for (const ShownTick& t : rows)
        out += std::to_string(t.channel) + ":" + std::to_string(t.tick) + " ";
    return out;
}

// Passes of a tick of 4800 samples (0.1 s) each: channel 0 at tick n+1, channel 1 every other.
HeardPasses TenPasses() {
    HeardPasses heard(kRate);
    heard.Add(-1, 0, std::vector{Row(0, 0), Row(1, 0), Row(2, 0)});
    for (int call = 0; call < 10; ++call) {
        std::vector<ShownTick> rows{Row(0, call + 1)};
        if (call % 2 == 0) rows.push_back(Row(1, call + 1));
        heard.Add(call, call * 4800, rows);
    }
    return heard;
}

TEST(HeardPasses, RowsComeWhenTheirSoundBeginsToBeHeard) {
    struct Case {
        std::int64_t heard;
        const char* rows;  // taken at `heard`, after the cases above it
    };
    const Case kCases[] = {
        {0, ""},              // nothing heard yet: the clock reads 0 until the sound starts
        {1, "0:1 1:1 2:0 "},  // tick 0's rows and call 0's, its latest for each channel
        {4800, ""},           // call 1 begins at 4800: heard once 4800 has been
        {4801, "0:2 "},
        {3 * 4800 + 1, "0:4 1:3 "},  // two passes at once: the latest of each channel
        {INT64_MAX, "0:10 1:9 "},    // everything, as a speaker that makes no samples hears it
    };
    HeardPasses heard = TenPasses();
    for (const Case& c : kCases)
        EXPECT_EQ(Ticks(heard.Take(c.heard)), c.rows) << "heard " << c.heard;
    EXPECT_FALSE(heard.next().has_value());
}

TEST(HeardPasses, TheCallHeardAndWhereACallEnds) {
    HeardPasses heard = TenPasses();
    heard.Take(2 * 4800 + 100);  // shown up to call 2: the calls before stay known
    EXPECT_EQ(heard.CallAt(2 * 4800 + 100), 2);
    EXPECT_EQ(heard.EndOf(3), 4 * 4800);
    EXPECT_EQ(heard.EndOf(8), 9 * 4800);
    EXPECT_FALSE(heard.EndOf(9).has_value());  // the pass after it is not made yet
    EXPECT_EQ(heard.next(), 3 * 4800);
}

// Ticks far shorter than a millisecond, and ticks of no length at all: what waits is bounded by
// the time it covers, and a cut falls at most a millisecond late.
TEST(HeardPasses, ShortTicksAreKeptAsOneAMillisecond) {
    HeardPasses heard(kRate);
    for (std::int64_t call = 0; call < 1'000'000; ++call)  // 0.5 samples a tick: 10.4 s
        heard.Add(call, call / 2, std::vector{Row(0, static_cast<std::int32_t>(call))});
    for (std::int64_t call = 1'000'000; call < 2'000'000; ++call)  // no length
        heard.Add(call, 500'000, std::vector{Row(0, static_cast<std::int32_t>(call))});
    EXPECT_LE(heard.waiting(), 10'500u);
    EXPECT_LE(heard.boundaries(), 10'500u);
    const std::int64_t end = *heard.EndOf(20'000);  // truly at sample 10'000
    EXPECT_GE(end, 10'000);
    EXPECT_LE(end, 10'000 + kRate / 1000);
    EXPECT_EQ(Ticks(heard.Take(INT64_MAX)), "0:1999999 ");
}

TEST(EngineInterface, RefusesWhatItCannotDo) {
    const std::string song = "##\r\nC  4 4\r\nEND\r\n";
    {
        auto file = MemoryTextFile("##\r\nX  4 4\r\nEND\r\n");
        Playback p(*file, "bad.mml", Settings{});
        EXPECT_FALSE(p.Start().ok());  // a song that does not compile
        EXPECT_EQ(p.engine(), nullptr);
    }
    auto file = MemoryTextFile(song);
    Playback p(*file, "song.mml", Settings{});
    ASSERT_TRUE(p.Start().ok());
    std::vector<float> out(128);
    // Pushed, not pulled: a Fill says so and plays nothing.
    const Filled filled = p.engine()->Fill(out);
    EXPECT_EQ(filled.why, Filled::Why::kNoPull);
    EXPECT_EQ(filled.samples, 0u);
    EXPECT_EQ(p.engine()->calls(), 0);
    // Once it plays, its mix can no longer be pulled.
    p.engine()->Advance(1);
    EXPECT_FALSE(p.engine()->UsePull(*p.emulated(), kRate).ok());
}

// A Stop where the sound is heard later than it is made: the call heard and one more are heard,
// whatever was made beyond them; the engine ends there.
TEST(EngineInterface, StopHeardEndsAfterTheTickHeardAndOneMore) {
    // Tempo 120 at the designed length: ticks of 8001 iterations of 1/40000 s, 0.2 s.
    auto file = MemoryTextFile("##\r\nC  4 1\r\nRE 0 0\r\n");
    Playback p(*file, "song.mml", Settings{});
    ASSERT_TRUE(p.Start(kRate).ok());
    Engine& engine = *p.engine();
    engine.KeepShown(true);
    std::vector<float> out(kRate);  // a second made ahead
    ASSERT_EQ(engine.Fill(out).why, Filled::Why::kFull);
    const double tick = 8001.0 / 40000 * kRate;
    const auto heard = static_cast<std::int64_t>(2.5 * tick);  // in the middle of call 2
    const std::optional<std::int64_t> cut = engine.StopHeard(heard);
    ASSERT_TRUE(cut.has_value());  // call 3 was made already
    EXPECT_NEAR(static_cast<double>(*cut), 4 * tick, kRate / 1000.0);
    while (engine.Fill(out).why != Filled::Why::kEnded) {
    }
    EXPECT_EQ(engine.end(), EngineEnd::kStopped);
}

}  // namespace
}  // namespace zirpa::playback

namespace zirpa::playback {
namespace {

// An edit heard at once: the engine goes back to the first call that begins at or after where
// the listener is, forgetting what it made beyond, and the new version plays from there.
TEST(EngineInterface, RewindGoesBackToACallMadeAlready) {
    // Ticks of 0.2 s, as above; the second version plays E where the first played C.
    auto first = MemoryTextFile("##\r\nC  4 1\r\nRE 0 0\r\n");
    Playback p(*first, "song.mml", Settings{});
    ASSERT_TRUE(p.Start(kRate).ok());
    Engine& engine = *p.engine();
    engine.KeepShown(true);
    std::vector<float> out(kRate);  // a second made ahead: calls 0 to 4, 5 begun
    ASSERT_EQ(engine.Fill(out).why, Filled::Why::kFull);
    const double tick = 8001.0 / 40000 * kRate;
    std::int64_t rewrittenFrom = -1;
    const auto from = static_cast<std::int64_t>(2.25 * tick);
    const std::optional<std::int64_t> back = engine.Rewind(from, [&](std::int64_t s) {
        rewrittenFrom = s;
        return s;
    });
    ASSERT_EQ(back, 3);  // call 2 began before `from`; call 3 is the first at or after it
    EXPECT_EQ(engine.calls(), 3);
    EXPECT_NEAR(static_cast<double>(rewrittenFrom), 3 * tick, 1.0);
    // What was made beyond is forgotten: heard to the end, the grid's last row is call 2's
    // (the whole note's third tick), and nothing waits.
    const std::vector<ShownTick> before = engine.TakeHeard(INT64_MAX);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front().channel, 0);
    EXPECT_EQ(before.front().tick, 3);
    EXPECT_FALSE(engine.NextShown().has_value());

    auto second = MemoryTextFile("##\r\nE  4 1\r\nRE 0 0\r\n");
    LoadedSong next = LoadSong(*second, "song.mml", p.rate());
    engine.Continue(*next.code, engine.state());
    ASSERT_EQ(engine.Fill(out).why, Filled::Why::kFull);
    const std::vector<ShownTick> rows = engine.TakeHeard(INT64_MAX);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().cells.key, "E");
    EXPECT_GT(engine.calls(), 3);
    // Nothing was made yet from a place far ahead: there is nothing to go back to.
    EXPECT_FALSE(engine.Rewind(INT64_MAX / 2, [](std::int64_t s) { return s; }).has_value());
}

}  // namespace
}  // namespace zirpa::playback
