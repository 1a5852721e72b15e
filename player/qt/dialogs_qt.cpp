// The toolkit's modal windows: the message box and the file-open dialog.
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

#include "toolkit_qt.h"

namespace zirpa::qt {
namespace {

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

std::vector<std::string> DialogNameFilters(std::string_view filter) {
    std::vector<std::string> filters;
    const std::vector<std::string_view> parts = Split(filter, '|');
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::vector<std::string> patterns;
        const auto add = [&](std::string p) {
            if (std::find(patterns.begin(), patterns.end(), p) == patterns.end())
                patterns.push_back(std::move(p));
        };
        for (std::string_view pattern : Split(parts[i + 1], ';')) {
            if (pattern.empty()) continue;
            if (pattern == "*.*") {  // every file, with a dot in its name or not
                add("*");
                continue;
            }
            std::string lower(pattern);
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            add(std::string(pattern));
            add(std::move(lower));
        }
        // Qt takes the patterns from the parentheses at the end and, with the details hidden,
        // shows the text before them: the entry's own text.
        std::string entry(parts[i]);
        entry += " (";
        for (std::size_t p = 0; p < patterns.size(); ++p)
            entry += (p ? " " : "") + patterns[p];
        entry += ")";
        filters.push_back(std::move(entry));
    }
    return filters;
}

// A modal window has closed: the keyboard comes back to the window, as a window manager would
// see to (where there is none, the focus would stay nowhere).
void QtToolkit::ModalClosed(QWidget* owner) {
    if (owner && owner->isVisible()) owner->activateWindow();
}

// Read out as an alert (its title, its text, OK), with the keyboard on OK while it is shown.
void QtToolkit::MessageBox(std::string_view text, std::string_view title, std::uint32_t style) {
    const QMessageBox::Icon icon = style == kMessageBoxWarning       ? QMessageBox::Warning
                                   : style == kMessageBoxInformation ? QMessageBox::Information
                                                                     : QMessageBox::Critical;
    QWidget* owner = Owner();
    QMessageBox box(icon, Text(title), Text(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                    QMessageBox::Ok, owner);
    box.setFont(WindowFont());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    ModalClosed(owner);
}

// Qt's own dialog rather than the desktop's: its name patterns match without regard to case and
// show the entries' texts as given, where the desktops' dialogs match "*.MML" only in capitals
// and cut an entry's text at its first parenthesis.
bool QtToolkit::ShowOpenDialog(std::string_view filter, std::string_view title) {
    QWidget* owner = Owner();
    QFileDialog dialog(owner, Text(title));
    dialog.setFont(WindowFont());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList filters;
    for (const std::string& entry : DialogNameFilters(filter))
        filters << Text(entry);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
    if (!lastFolder_.empty()) dialog.setDirectory(QFile::decodeName(lastFolder_.c_str()));
    dialogFileName_.clear();
    const int result = dialog.exec();
    ModalClosed(owner);
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return true;  // cancelled
    const QString chosen = dialog.selectedFiles().front();
    dialogFileName_ = QFile::encodeName(chosen).toStdString();
    lastFolder_ = QFile::encodeName(QFileInfo(chosen).absolutePath()).toStdString();
    return true;
}

}  // namespace zirpa::qt
