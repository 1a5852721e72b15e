// The pure units under test without a window: a song read from text into tables of its own,
// compiled and walked.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "player/compiler.h"
#include "player/reader.h"
#include "player/text_file.h"

namespace zirpa::testing {

// Lines joined by CR LF, the song files' line end, with one after the last line too.
inline std::string SongText(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

inline std::string SongText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

class SongTest : public ::testing::Test {
protected:
    static constexpr double kRate = 40000.0;  // the timer-frequency slider at 400

    std::unique_ptr<SourceTable> src = std::make_unique<SourceTable>();
    std::unique_ptr<IntermediateTable> code = std::make_unique<IntermediateTable>();

    ReadReport Read(const std::string& bytes) {
        auto file = MemoryTextFile(bytes);
        return ReadSong(*file, *src);
    }
    ReadReport Read(std::initializer_list<std::string_view> lines) { return Read(SongText(lines)); }
    ReadReport Read(const std::vector<std::string>& lines) { return Read(SongText(lines)); }

    CompileReport Compile(double rate = kRate) { return CompileSong(*src, *code, rate, rate); }
    // Reads and compiles; the song must read.
    CompileReport Compile(std::initializer_list<std::string_view> lines) {
        const ReadReport r = Read(lines);
        EXPECT_TRUE(r.completed) << r.reason;
        return Compile();
    }

    MmlEvent& Src(int channel, std::int32_t index) { return src->at(channel, index); }
    MmlEvent& Code(int channel, std::int32_t tick) { return code->at(channel, tick); }
};

}  // namespace zirpa::testing
