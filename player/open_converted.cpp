// Open of a file of another kind (a MIDI file): converted into a song's text, which is read as a
// song file is, and what converting it changed, or why no song came of it, shown to the user.
// Unlike a song file's read, which abandons silently, a conversion always says what it did: the
// user did not write this song, and should learn what was changed and where.
#include <algorithm>
#include <cmath>
#include <string>

#include "player/form1.h"
#include "player/song_converter.h"
#include "player/text_file.h"

namespace zirpa {
namespace {

constexpr std::string_view kTitle = "Zirpa";
constexpr std::string_view kLineEnd = "\r\n";

// The changes a message box lists at most: with the lines above them some 30 lines, which fit a
// screen of 600 pixels at the window's 9-point font (a longer box would put its OK button off
// the screen). The rest are counted.
constexpr std::size_t kMaxShownChanges = 20;

// A length of sound as "0:08.3", "12:05.0" or "1:02:03.5" (to the tenth of a second).
std::string DurationText(double seconds) {
    const long long tenths = std::llround(std::clamp(seconds, 0.0, 1e12) * 10);
    const long long whole = tenths / 10, hours = whole / 3600, minutes = whole / 60 % 60, s = whole % 60;
    const auto two = [](long long n) {
        std::string digits = std::to_string(n);
        if (n < 10) digits.insert(digits.begin(), '0');
        return digits;
    };
    const std::string clock =
        hours > 0 ? std::to_string(hours) + ":" + two(minutes) : std::to_string(minutes);
    return clock + ":" + two(s) + "." + std::to_string(tenths % 10);
}

std::string ConvertedText(std::string_view filename, const SongConverter::Result& r) {
    std::string text = "MIDIファイルを曲に変換しました。";
    text += kLineEnd;
    text += "ファイル：" + std::string(filename);
    for (std::size_t c = 0; c < 3; ++c) {
        text += kLineEnd;
        text += "チャンネル" + std::to_string(c + 1) + "：";
        if (c >= r.channels.size()) {
            text += "なし";
            continue;
        }
        const SongConverter::Result::Channel& channel = r.channels[c];
        text += channel.part + "（音符 " + std::to_string(channel.notes) + " 個" +
                (channel.lowest ? "、和音は最も低い音" : "") + "）";
    }
    text += kLineEnd;
    text += "曲の長さ：" + DurationText(r.song_s) + "（ファイルでは " + DurationText(r.source_s) +
            "）、音符 " + std::to_string(r.notes) + " 個";
    text += kLineEnd;
    if (r.changes.empty()) return text + "変更はありません。";
    text += "変更 " + std::to_string(r.changes.size()) + " 件：";
    const std::size_t shown = std::min(r.changes.size(), kMaxShownChanges);
    for (std::size_t i = 0; i < shown; ++i) {
        text += kLineEnd;
        text += r.changes[i];
    }
    if (shown < r.changes.size()) {
        text += kLineEnd;
        text += "ほか " + std::to_string(r.changes.size() - shown) + " 件の変更は省略しました。";
    }
    return text;
}

}  // namespace

Form1::OpenReport Form1::OpenSong(std::string_view filename) {
    if (converter_) {
        // A file that cannot be opened is taken by its name alone (and told as such if it is
        // the converter's), else read as a song file, which fails silently as ever.
        const auto head = toolkit_.ReadFileBytes(filename, SongConverter::kHeadBytes);
        if (converter_->Takes(filename,
                              head ? std::span<const std::uint8_t>(*head) : std::span<const std::uint8_t>()))
            return OpenConverted(filename);
    }
    OpenReport report;
    report.read = ReadSongFile(filename);
    return report;
}

Form1::OpenReport Form1::OpenConverted(std::string_view filename) {
    OpenReport report;
    report.converted = true;
    const auto fail = [&](std::string heading, std::string failure, std::string where, std::string reason) {
        report.failure = std::move(failure);
        std::string text = std::move(heading);
        text += kLineEnd;
        text += "ファイル：" + std::string(filename);
        if (!where.empty()) {
            text += kLineEnd;
            text += "位置：" + where;
        }
        if (!reason.empty()) {
            text += kLineEnd;
            text += "理由：" + reason;
        }
        toolkit_.MessageBox(text, kTitle, kMessageBoxCritical);
        return report;
    };
    constexpr std::string_view kNoSong = "MIDIファイルから曲を作れませんでした。";

    // One byte more than the converter takes, so that a larger file is known as such without
    // being read whole.
    const std::size_t max = converter_->MaxBytes();
    const auto bytes = toolkit_.ReadFileBytes(filename, max + 1);
    if (!bytes) {
        const std::string why = toolkit_.FileErrorText();
        return fail("ファイルを読み込めませんでした。", "cannot be read" + (why.empty() ? "" : ": " + why),
                    "", why);
    }
    if (bytes->size() > max) {
        const std::string mib = std::to_string(max >> 20);
        return fail(std::string(kNoSong), "larger than " + mib + " MiB, the largest MIDI file taken", "",
                    "ファイルが " + mib + " MiB より大きいため、読み込みません。");
    }
    const SongConverter::Result result = converter_->Convert(*bytes);
    if (!result.ok) {
        const std::string at = result.offset ? std::to_string(*result.offset) : std::string();
        return fail(std::string(kNoSong), (at.empty() ? "" : "byte " + at + ": ") + result.reason,
                    at.empty() ? "" : "先頭から " + at + " バイトの位置", result.reason);
    }

    auto text = MemoryTextFile(result.song);
    report.read = ReadSong(*text, song_.SrcTable);
    if (!report.read.completed) {
        // What the converter made does not read as a song: a fault of ours, told rather than
        // played in part.
        const std::string line = std::to_string(report.read.failedLine);
        return fail("MIDIファイルから作った曲を読み込めませんでした（Zirpa の不具合です）。",
                    "the song made of it does not read back (a fault of zirpa): line " + line + ": " +
                        report.read.reason,
                    line + " 行目", report.read.reason);
    }
    SongReadDone();
    toolkit_.MessageBox(ConvertedText(filename, result), kTitle, kMessageBoxInformation);
    return report;
}

}  // namespace zirpa
