#include "player/reader.h"

#include <string_view>

#include "player/number_field.h"

namespace zirpa {
namespace {

// Why a number field did not read, in the report: "len (columns 6-7): found ...".
void FieldFailure(std::string_view upper, const FieldFormat& field, FieldError error, ReadReport& report) {
    const std::string_view text = Columns(upper, field.first, field.last);
    std::string found;
    switch (error) {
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
    report.reason = std::string(field.name()) + " (columns " + std::to_string(field.first) + "-" +
                    std::to_string(field.last) + "): found " + found + "; expected a number from " +
                    std::to_string(field.min) + " to " + std::to_string(field.max);
    report.failedFirstColumn = field.first;
    report.failedLastColumn = field.last;
}

// Writes what an event line read into its entry: the key, then its fields in order, up to the
// one that failed (false; the report says why).
bool Store(std::string_view upper, const LineRead& read, MmlEvent& entry, ReadReport& report) {
    entry.key = read.key;
    for (int i = 0; i < read.fieldsRead; ++i) {
        const FieldFormat& field = read.fieldFormat(i);
        const FieldRead& value = read.fields[static_cast<std::size_t>(i)];
        if (value.error != FieldError::kNone) {
            FieldFailure(upper, field, value.error, report);
            return false;
        }
        if (field.into == FieldFormat::Into::kOct)
            entry.oct = static_cast<std::uint8_t>(value.value);
        else
            entry.len = static_cast<std::int16_t>(value.value);
    }
    return true;
}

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
        UpperCaseAscii(line);
        const LineRead& read =
            report.lines.emplace_back(LineRecord{ReadSongLine(line), static_cast<std::int8_t>(channel)}).read;
        bytes += line.size() + 2;
        if (bytes > kMaxSongBytes) {
            report.reason = "the file is larger than " + std::to_string(kMaxSongBytes >> 20) +
                            " MiB, far more than a song of three full channels takes";
            return report;
        }
        if (read.kind == LineKind::kChannel) {
            // A song has three channels; a fourth "##" is a mistake to report, not to guess at.
            if (channel == kChannels - 1) {
                report.reason = "a fourth \"##\": a song has at most three channels";
                return report;
            }
            ++channel;
            report.lines.back().channel = static_cast<std::int8_t>(channel);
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
            report.reason += std::to_string(channel + 1);  // counted from 1, as every message counts them
            return report;
        }
        ++report.written[channel];
        report.lineOf[channel].push_back(lineNumber);
        if (!Store(line, read, table.at(channel, eventIndex), report)) return report;
        ++eventIndex;
    }
    report.completed = true;
    report.failedLine = 0;
    return report;
}

}  // namespace

ReadReport ReadSong(TextFileReader& file, SourceTable& table) {
    std::string line;
    std::int32_t lineNumber = 0;
    ReadReport report = ReadLines(file, table, line, lineNumber);
    report.lineFeedsOnly = lineNumber == 1 && line.find('\n') != std::string::npos;
    return report;
}

}  // namespace zirpa
