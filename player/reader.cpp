#include "player/reader.h"

#include <string_view>

#include "player/number_field.h"

namespace zirpa {
namespace {

void UpperCaseAscii(std::string& line) {
    for (char& c : line)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// Columns first..last (counted from 1) of the line; columns beyond its end are empty.
std::string_view Columns(std::string_view line, std::size_t first, std::size_t last) {
    if (first > line.size()) return {};
    return line.substr(first - 1, last - first + 1);
}

struct Field {
    const char* name;
    std::size_t first, last;
    std::int32_t min, max;
};
constexpr Field kTempoOrJump{"len", 4, 8, -32768, 32767};
constexpr Field kOctave{"oct", 4, 5, 0, 255};
constexpr Field kLength{"len", 6, 7, 0, 255};

// Reads a number field; on failure fills the report's reason and columns.
bool ReadField(std::string_view line, const Field& field, std::int32_t& out, ReadReport& report) {
    const std::string_view text = Columns(line, field.first, field.last);
    const FieldValue v = ParseNumberField(text, field.min, field.max);
    if (v.ok()) {
        out = v.value;
        return true;
    }
    std::string found;
    switch (v.error) {
        case FieldError::kEmpty:
            found = text.empty() ? "nothing (the line ends before them)" : "only blanks";
            break;
        case FieldError::kNotANumber:
            found = "\"" + EscapedText(text) + "\", which is not a decimal number";
            break;
        default:
            found = "\"" + EscapedText(text) + "\", which is out of range";
            break;
    }
    report.reason = std::string(field.name) + " (columns " + std::to_string(field.first) + "-" +
                    std::to_string(field.last) + "): found " + found + "; expected a number from " +
                    std::to_string(field.min) + " to " + std::to_string(field.max);
    report.failedFirstColumn = static_cast<int>(field.first);
    report.failedLastColumn = static_cast<int>(field.last);
    return false;
}

}  // namespace

namespace {

ReadReport ReadLines(TextFileReader& file, SourceTable& table, std::string& line, std::int32_t& lineNumber);

}  // namespace

ReadReport ReadSong(TextFileReader& file, SourceTable& table) {
    std::string line;
    std::int32_t lineNumber = 0;
    ReadReport report = ReadLines(file, table, line, lineNumber);
    report.lineFeedsOnly = lineNumber == 1 && line.find('\n') != std::string::npos;
    return report;
}

namespace {

ReadReport ReadLines(TextFileReader& file, SourceTable& table, std::string& line, std::int32_t& lineNumber) {
    ReadReport report;
    // Reading state: channel -1 until the first "##"; the next event's index in the channel.
    int channel = -1;
    std::int32_t eventIndex = 0;
    std::size_t bytes = 0;  // read so far, line ends counted as two
    while (!file.AtEnd()) {
        ++lineNumber;
        report.failedLine = lineNumber;
        if (!file.ReadLine(line)) {
            const std::string why = file.FailureReason();
            report.reason = why.empty() ? "the line cannot be read" : why;
            return report;
        }
        bytes += line.size() + 2;
        if (bytes > kMaxSongBytes) {
            report.reason = "the file is larger than " + std::to_string(kMaxSongBytes >> 20) +
                            " MiB, far more than a song of three full channels takes";
            return report;
        }
        UpperCaseAscii(line);
        if (line == "##") {
            // A song has three channels; a fourth "##" is a mistake to report, not to guess at.
            if (channel == kChannels - 1) {
                report.reason = "a fourth \"##\": a song has at most three channels";
                return report;
            }
            ++channel;
            eventIndex = 0;
            continue;
        }
        // Every other line is an event of the current channel. Lines before the first "##"
        // belong to no channel: the song is malformed, and the read says so.
        if (channel < 0) {
            report.reason = "a line before the first \"##\": a song file begins with \"##\"";
            return report;
        }
        if (eventIndex >= kSrcEvents) {
            report.reason = "more than ";
            report.reason += std::to_string(kSrcEvents);
            report.reason += " events in channel ";
            report.reason += std::to_string(channel);
            return report;
        }
        MmlEvent& entry = table.at(channel, eventIndex);
        ++report.written[channel];
        report.lineOf[channel].push_back(lineNumber);
        const std::string_view text = line;
        std::int32_t value = 0;
        if (text == "END" || text == "OFF") {
            entry.key = MmlKey(text);
        } else if (Columns(text, 1, 1) == "T" || Columns(text, 1, 2) == "LP") {
            entry.key = MmlKey(text[0] == 'T' ? "T" : "LP");
            if (!ReadField(text, kTempoOrJump, value, report)) return report;
            entry.len = static_cast<std::int16_t>(value);
        } else if (text == "." || text.empty()) {
            entry.key = MmlKey(text);
        } else {
            // The key: columns 1 and 2, or column 1 alone when column 2 is a blank.
            entry.key = MmlKey(Columns(text, 2, 2) == " " ? Columns(text, 1, 1) : Columns(text, 1, 2));
            if (!ReadField(text, kOctave, value, report)) return report;
            entry.oct = static_cast<std::uint8_t>(value);
            if (!ReadField(text, kLength, value, report)) return report;
            entry.len = static_cast<std::int16_t>(value);
        }
        ++eventIndex;
    }
    report.completed = true;
    report.failedLine = 0;
    return report;
}

}  // namespace
}  // namespace zirpa
