// The tick compiler: ticks per event, step periods, "." rewriting, end ticks and bad commands.
#include <cmath>
#include <string>

#include "support/song_fixture.h"

namespace zirpa::testing {
namespace {

// Compiles short songs and checks the ticks that come out. Song text goes through the fixture into
// the source table, and the compiler turns each channel's events into a run of ticks from tick 1
// in the code table, which the tests read back with the report's end ticks and faults. Both tables
// outlive a Compile call within a test, so several tests plant markers beforehand or compile twice
// to see what is left alone. Compile without lines works on the source table as it stands.
class CompilerTest : public SongTest {
protected:
    void ExpectTick(int channel, std::int32_t tick, std::string_view key, int oct, int len, double period) {
        const MmlEvent& t = Code(channel, tick);
        const std::string where = "channel " + std::to_string(channel) + " tick " + std::to_string(tick);
        EXPECT_EQ(t.key.view(), key) << where;
        EXPECT_EQ(t.oct, oct) << where;
        EXPECT_EQ(t.len, len) << where;
        EXPECT_DOUBLE_EQ(t.period, period) << where;
    }
};

// The divisor is the off-count times f, cut to a whole number, plus f itself, plus a whole-number
// f when the on-count is 2. For A4, f = 262 x 2^(9/12) = 440.6297, so counts 3 and 1 give 1321 +
// 440.6297 = 1761.6297 and a period of 40000 / 1761.6297 = 22.7062.
TEST_F(CompilerTest, StepPeriodsFollowPitchAndDuty) {
    struct Case {
        const char* name;
        std::uint8_t off, on;
        const char* key;
        int oct;
        double period;
    } cases[] = {
        {"C4, counts 1 and 1: 40000 / (262 + 262)", 1, 1, "C", 4, 40000.0 / 524.0},
        {"A4, counts 1 and 1", 1, 1, "A", 4, 45.4220},
        {"A4 after Q 1 3: divisor 1321 + 440.6297", 3, 1, "A", 4, 22.7062},
        {"A4 after Q 2 1: divisor 440 + 440.6297 + 440", 1, 2, "A", 4, 30.2886},
        {"on-count 0 acts as 1", 1, 0, "A", 4, 45.4220},
        {"off-count 0 leaves the off term out", 0, 1, "C", 4, 40000.0 / 262.0},
        {"C5 doubles f", 1, 1, "C", 5, 40000.0 / 1048.0},
        {"C3 halves f", 1, 1, "C", 3, 40000.0 / 262.0},
        {"lower-case names in the lookup", 1, 1, "a", 4, 45.4220},
        {"lower-case c is not in the lookup: s = 0", 1, 1, "c", 4, 40000.0 / 524.0},
        {"unknown key: s = 0", 1, 1, "H", 4, 40000.0 / 524.0},
        // Off-count 8 with C8: 8 x 4192 = 33536 does not fit 16 bits; kept whole.
        {"a divisor term of 32768 or more stays whole", 8, 1, "C", 8, 40000.0 / (33536.0 + 4192.0)},
    };
    for (const auto& c : cases) {
        const MmlEvent e{MmlKey(c.key), static_cast<std::uint8_t>(c.oct), 4, 0.0};
        // StepPeriod takes the off-count before the on-count, the reverse of a "Q" line. The
        // tolerance is half a unit of the fourth decimal, because some expected periods are
        // rounded there.
        EXPECT_NEAR(StepPeriod(e, c.off, c.on, kRate), c.period, 5e-5) << c.name;
    }
}

// Rests and control ticks carry the stored rate; the notes' periods come from the other.
TEST_F(CompilerTest, TakesBothRatesAsGiven) {
    ASSERT_TRUE(Read({"##", "C  4 16", "R  0 16", "END"}).completed);
    // The second rate is 524 x 2000, so C4 at counts 1 and 1 comes to exactly 2000. Swapping the
    // rates would give about 1.9 instead.
    ASSERT_EQ(CompileSong(*src, *code, 1000.0, 1048000.0).result, 0);
    EXPECT_DOUBLE_EQ(Code(0, 1).period, 2000.0);
    EXPECT_EQ(Code(0, 2).period, 1000.0);
    EXPECT_EQ(Code(0, 3).period, 1000.0);
}

TEST_F(CompilerTest, NotesAndRestsTakeTicksByTheirLength) {
    // Ticks are 16 / len rounded up, and at least one: length 3 gives 5.33, so 6 ticks, and a
    // negative length gives 1.
    const struct {
        int len;
        std::int32_t ticks;
    } cases[] = {{1, 16}, {2, 8},  {3, 6},  {4, 4},  {5, 4},   {6, 3},  {7, 3},     {8, 2},
                 {15, 2}, {16, 1}, {17, 1}, {32, 1}, {255, 1}, {-1, 1}, {-32768, 1}};
    for (const auto& c : cases) {
        for (const char* key : {"C", "R"}) {
            Src(0, 0) = MmlEvent{MmlKey(key), 4, static_cast<std::int16_t>(c.len), 0.0};
            Src(0, 1).key = MmlKey("END");
            const CompileReport report = Compile();
            ASSERT_EQ(report.result, 0);
            // The "END" takes the tick after the last one of the note or rest, hence the + 1.
            EXPECT_EQ(report.endTick[0], c.ticks + 1) << key << " len " << c.len;
        }
    }
}

TEST_F(CompilerTest, WritesEveryKindOfTick) {
    // "T", "LP", "Q", "RE" and even the blank line take one tick each whatever their numbers say,
    // so the eight-tick rest starts at 5 and the note lands on 13.
    ASSERT_EQ(Compile({"##", "T  90", "LP 3", "", "Q  1 3", "R  0 2", "A  4 16", "RE 0 5", "OFF"}).result, 0);
    ExpectTick(0, 1, "T", 0, 90, kRate);
    ExpectTick(0, 2, "LP", 0, 3, kRate);
    ExpectTick(0, 3, "", 0, 0, kRate);
    ExpectTick(0, 4, "Q", 1, 3, kRate);
    for (int t = 5; t <= 12; ++t)
        ExpectTick(0, t, "R", 0, 2, kRate);
    EXPECT_NEAR(Code(0, 13).period, 22.7062, 5e-5);  // the Q's counts apply to the note
    ExpectTick(0, 14, "RE", 0, 5, kRate);
    ExpectTick(0, 15, "OFF", 0, 0, kRate);
}

TEST_F(CompilerTest, DotSilencesTheTickBeforeIt) {
    // A "." takes no tick of its own. The rest is tick 1, C fills 2 to 5, D is 6, "Q" is 7, E is 8
    // and "END" is 9; two dots in a row rewrite the same tick.
    ASSERT_EQ(Compile({"##", "R  0 16", "C  4 4", ".", "D  4 16", ".", ".", "Q  2 2", ".", "E  4 16", "END"})
                  .result,
              0);
    // Taken from the compiled tick itself, so the loop shows that ticks 2 to 4 are alike, not that
    // the period is right.
    const double c4 = Code(0, 2).period;
    for (int t = 2; t <= 4; ++t)
        ExpectTick(0, t, "C", 4, 4, c4);
    ExpectTick(0, 5, ".", 0, 0, kRate);  // the quarter note's fourth tick
    ExpectTick(0, 6, ".", 0, 0, kRate);  // a sixteenth and two dots: no sounding tick left
    ExpectTick(0, 7, ".", 0, 0, kRate);  // the "Q" tick, silenced...
    const double e4 = 262.0 * std::pow(2.0, 4 / 12.0);
    EXPECT_DOUBLE_EQ(Code(0, 8).period,
                     kRate / (std::floor(2 * e4) + e4 + std::floor(e4)));  // ...still set the counts
    ExpectTick(0, 9, "END", 0, 0, kRate);
}

TEST_F(CompilerTest, DotAsFirstEventRewritesTickZero) {
    // A marker in channel 1's tick 0, which must survive the compilation.
    Code(1, 0) = MmlEvent{MmlKey("X"), 1, 1, 1.0};
    ASSERT_EQ(Compile({"##", ".", "C  4 4", "END", "##", "END"}).result, 0);
    ExpectTick(0, 0, ".", 0, 0, kRate);
    EXPECT_EQ(Code(0, 1).key, "C");
    EXPECT_EQ(Code(1, 0).key, "X");  // tick 0 is written only by a leading "."
}

TEST_F(CompilerTest, DutyFollowsSourceOrderPerChannel) {
    ASSERT_EQ(Compile({"##", "A  4 16", "Q  1 3", "A  4 16", "LP 0", "END", "##", "A  4 16", "END"}).result,
              0);
    // A note's period is settled when the note is reached, so the later "Q" does not change this
    // one.
    EXPECT_NEAR(Code(0, 1).period, 45.4220, 5e-5);
    EXPECT_NEAR(Code(0, 3).period, 22.7062, 5e-5);
    EXPECT_NEAR(Code(1, 1).period, 45.4220, 5e-5);  // channel 1 starts at counts 1 and 1
}

TEST_F(CompilerTest, ReportsABadCommandAndStopsThere) {
    // A marker to show that compilation stops before channel 2.
    Code(2, 1).key = MmlKey("Z");
    const CompileReport report =
        Compile({"##", "C  4 4", "END", "##", "D  4 4", "H  3 -0", "E  4 4", "END", "##", "END"});
    ASSERT_EQ(report.result, 1);
    EXPECT_EQ(BadCommandMessage(report.event),
              "不正な命令が発見されました。\r\n"
              "ｷｰ\u3000\u3000：\"H\"\r\n"
              "ｵｸﾀｰﾌﾞ：\"3\"\r\n"
              "ﾚﾝｼﾞ  ：\"0\"\r\n"
              "再生を中断します。");
    // H also has a length of 0 ("-0"), yet the unknown key is what gets reported.
    EXPECT_EQ(report.fault, CompileFault::kBadCommand);
    EXPECT_EQ(report.channel, 1);
    EXPECT_EQ(report.eventIndex, 1);
    // C fills ticks 1 to 4, so channel 0's "END" is tick 5.
    EXPECT_EQ(Code(0, 5).key, "END");  // channel 0 compiled
    EXPECT_EQ(Code(1, 4).key, "D");    // channel 1 up to the tick before
    EXPECT_EQ(Code(2, 1).key, "Z");    // channel 2 untouched
}

TEST_F(CompilerTest, BadCommandTextShowsNegativeLengthsAndUnprintableBytes) {
    // The hex escape ends at q because q is no hex digit; a letter from a to f there would become
    // part of the number.
    MmlEvent e{MmlKey("\x01q"), 255, -32768, 0.0};
    EXPECT_EQ(BadCommandMessage(e),
              "不正な命令が発見されました。\r\nｷｰ\u3000\u3000：\"\\x01q\"\r\nｵｸﾀｰﾌﾞ：\"255\"\r\n"
              "ﾚﾝｼﾞ  ：\"-32768\"\r\n再生を中断します。");
}

TEST_F(CompilerTest, KeysCompareExactly) {
    // Wrong case, a trailing space and extra characters after a valid note name are each refused.
    for (const char* key : {"r", "t", "Lp", "q", "Re", "Of", "C#4", "C ", "CB"}) {
        Src(0, 0) = MmlEvent{MmlKey(key), 4, 4, 0.0};
        const CompileReport report = Compile();
        EXPECT_EQ(report.result, 1) << key;
        EXPECT_EQ(report.fault, CompileFault::kBadCommand) << key;
    }
}

// A length of 0 would repeat a note for ever, and ticks past the table would write past it:
// both are reported with the bad-command box rather than guessed at.
TEST_F(CompilerTest, ReportsSongsTheTablesCannotHold) {
    CompileReport report = Compile({"##", "C  4 4", "C  4 0", "END"});
    ASSERT_EQ(report.result, 1);
    EXPECT_EQ(report.fault, CompileFault::kZeroLength);
    EXPECT_EQ(report.eventIndex, 1);
    report = Compile({"##", "R  0 0"});
    EXPECT_EQ(report.result, 1);
    EXPECT_EQ(report.fault, CompileFault::kZeroLength);

    // 8191 whole notes fill ticks 1 to 131056; a 8192nd would pass 131070.
    for (std::int32_t i = 0; i < 8191; ++i)
        Src(2, i) = MmlEvent{MmlKey("R"), 0, 1, 0.0};
    Src(2, 8191) = MmlEvent{MmlKey("END"), 0, 0, 0.0};
    // Ends channel 0 at once, so the zero-length rest left there by the previous song is not met
    // again.
    Src(0, 0).key = MmlKey("END");
    report = Compile();
    ASSERT_EQ(report.result, 0);
    EXPECT_EQ(report.endTick[2], 131057);
    // Replaces the "END" with one more whole rest: 131056 + 16 = 131072, beyond the last usable
    // tick.
    Src(2, 8191) = MmlEvent{MmlKey("R"), 0, 1, 0.0};
    report = Compile();
    EXPECT_EQ(report.result, 1);
    EXPECT_EQ(report.fault, CompileFault::kTooManyTicks);
    EXPECT_EQ(report.channel, 2);
    EXPECT_EQ(report.eventIndex, 8191);
}

TEST_F(CompilerTest, TheEndOfSrcTableEndsAChannelLikeOff) {
    // Channels 1 and 2 are empty: 65536 empty ticks, then an "OFF" at tick 65537.
    CompileReport report = Compile({"##", "C  4 4", "END"});
    ASSERT_EQ(report.result, 0);
    EXPECT_EQ(report.endTick, (std::array<std::int32_t, 3>{5, 65537, 65537}));
    ExpectTick(1, 65536, "", 0, 0, kRate);
    ExpectTick(1, 65537, "OFF", 0, 0, kRate);
    // A full channel without an end marker meets it after its last event.
    for (std::int32_t i = 0; i < kSrcEvents; ++i)
        Src(2, i) = MmlEvent{MmlKey("R"), 0, 8, 0.0};
    report = Compile();
    ASSERT_EQ(report.result, 1);  // 2 x 65536 ticks do not fit
    EXPECT_EQ(report.fault, CompileFault::kTooManyTicks);
    // The leading "." takes no tick, so the 65535 sixteenth rests after it fill ticks 1 to 65535
    // and the "OFF" falls on 65536.
    Src(2, 0) = MmlEvent{MmlKey("."), 0, 0, 0.0};
    for (std::int32_t i = 1; i < kSrcEvents; ++i)
        Src(2, i) = MmlEvent{MmlKey("R"), 0, 16, 0.0};
    report = Compile();
    ASSERT_EQ(report.result, 0);
    EXPECT_EQ(report.endTick[2], 65536);
    ExpectTick(2, 65536, "OFF", 0, 0, kRate);
}

TEST_F(CompilerTest, ChannelsWithoutAnEndPlayOnIntoAnEarlierSong) {
    ASSERT_EQ(Compile({"##", "C  4 4", "D  4 4", "E  4 4", "END"}).result, 0);
    // Reading a song overwrites only the events it has lines for: F replaces C, and D, E and "END"
    // stay behind it.
    const CompileReport report = Compile({"##", "F  4 8"});
    ASSERT_EQ(report.result, 0);
    // F (2 ticks), then the earlier D, E and END.
    EXPECT_EQ(Code(0, 2).key, "F");
    EXPECT_EQ(Code(0, 3).key, "D");
    EXPECT_EQ(Code(0, 7).key, "E");
    // 2 + 4 + 4 ticks, then the "END".
    EXPECT_EQ(report.endTick[0], 11);
}

TEST_F(CompilerTest, TicksBeyondTheEndTickKeepAnEarlierCompilation) {
    ASSERT_EQ(Compile({"##", "C  4 4", "D  4 4", "END"}).result, 0);
    ASSERT_EQ(Compile({"##", "E  4 4", "END"}).result, 0);
    EXPECT_EQ(Code(0, 5).key, "END");
    // The first song put D on ticks 5 to 8 and "END" on 9. The second writes only up to its own
    // "END" on tick 5.
    EXPECT_EQ(Code(0, 6).key, "D");
    EXPECT_EQ(Code(0, 9).key, "END");
}

}  // namespace
}  // namespace zirpa::testing
