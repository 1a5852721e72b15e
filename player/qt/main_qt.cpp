// zirpa: the player's window on Linux, playing through the emulated PC speaker.
//   zirpa [SONG.mml]   a song (or a MIDI file) named here is opened as if it had been chosen
//                      with Open
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>

#include <cstdio>

#include "player_qt.h"
#include "stop_signals.h"
#include "zirpa_version.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zirpa"));
    QApplication::setApplicationVersion(QStringLiteral(ZIRPA_VERSION));
    // The desktop entry's name, which desktops match the window with (its icon, its menu entry).
    QApplication::setDesktopFileName(QStringLiteral("zirpa"));
    QIcon icon(QStringLiteral(":/zirpa/zirpa-256.png"));
    icon.addFile(QStringLiteral(":/zirpa/zirpa-48.png"));
    QApplication::setWindowIcon(icon);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zirpa: a three-voice player for the PC speaker"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("song"),
                                 QStringLiteral("A song file (.mml), or a MIDI file to convert, to open."),
                                 QStringLiteral("[SONG.mml]"));
    parser.process(app);
    const QStringList songs = parser.positionalArguments();
    if (songs.size() > 1) {
        std::fputs("zirpa: one song at a time; give one file\n", stderr);
        return 64;
    }

    zirpa::qt::QtPlayer player;
    player.Show();
    const zirpa::qt::StopSignals stops(player.toolkit().window());
    if (!songs.isEmpty()) {
        // The window says nothing of a read that failed, as after Open; the terminal does. A MIDI
        // file's conversion is told in the window, and a failed one on the terminal too.
        const std::string path = QFile::encodeName(songs.front()).toStdString();
        const zirpa::Form1::OpenReport opened = player.form().OpenSong(path);
        const zirpa::ReadReport& read = opened.read;
        if (opened.converted) {
            if (!opened.failure.empty())
                std::fprintf(stderr, "zirpa: %s: %s\n", path.c_str(), opened.failure.c_str());
        } else if (!read.completed && read.failedLine == 0)
            std::fprintf(stderr, "zirpa: %s: cannot be opened: %s\n", path.c_str(),
                         player.toolkit().FileErrorText().c_str());
        else if (!read.completed)
            std::fprintf(stderr, "zirpa: %s:%d: %s\n", path.c_str(), static_cast<int>(read.failedLine),
                         read.reason.c_str());
        if (!opened.converted && !read.completed && read.lineFeedsOnly)
            std::fprintf(stderr,
                         "zirpa: %s: hint: the file ends its lines with LF only; song lines end with "
                         "CR LF (or CR), and a lone LF is part of the line\n",
                         path.c_str());
    }
    const int status = QApplication::exec();
    // Closed by a stop signal: the status says so, as a shell expects of a program it stopped.
    return stops.received() ? 128 + stops.received() : status;
}
