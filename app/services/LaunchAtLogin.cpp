/*
 * Reads and writes the XDG autostart entry that starts the program at login. forCurrentUser()
 * gathers the user's autostart folder and the system-wide ones. isEnabled() reads the user's entry
 * when it exists, else the first system-wide one, and checks its Hidden key. setEnabled() only
 * ever touches the user's file: it removes it, writes a full entry, or writes a hidden entry that
 * masks a system-wide one.
 */
#include "app/services/LaunchAtLogin.hpp"

#include "app/base/AppIdentity.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace hollowmere {

namespace {

// An Exec value: the path alone, or quoted with the characters the desktop-entry rules
// reserve escaped, then escaped once more as a string value.
QString execValue(const QString& program) {
    QString value = program;
    value.replace('%', "%%");
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // Whether to quote is decided on the raw path: "/opt/my app/run" holds a space, so the value
    // becomes the path wrapped in double quotes, while a path with no reserved character stays
    // bare.
    bool quote = false;
    for (const QChar c : program)
        quote = quote || reserved.contains(c);
    if (quote) {
        QString quoted;
        for (const QChar c : value) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        value = '"' + quoted + '"';
    }
    // This runs last, over the whole value, so a backslash already escaped inside the quotes is
    // doubled again: a\b ends as a\\\\b between the quotes.
    value.replace('\\', "\\\\");
    return value;
}

// Hidden=true in the [Desktop Entry] group.
bool isHidden(const QString& path) {
    QFile file(path);
    // An entry that cannot be opened counts as hidden, so isEnabled() reports false for it.
    if (!file.open(QIODevice::ReadOnly))
        return true;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096).trimmed();
        if (line.startsWith('[')) {
            // Only keys under [Desktop Entry] count; a Hidden key in any other group is skipped.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const int equals = line.indexOf('=');
        // The first Hidden key in the main group decides, and only the exact value true hides; a
        // file with no such key counts as shown.
        if (equals > 0 && line.left(equals).trimmed() == "Hidden")
            return line.mid(equals + 1).trimmed() == "true";
    }
    return false;
}

} // namespace

LaunchAtLogin::LaunchAtLogin(QString userDirectory, QStringList systemDirectories,
                             QString applicationId, QString program)
    : userDirectory_(std::move(userDirectory)), systemDirectories_(std::move(systemDirectories)),
      applicationId_(std::move(applicationId)), program_(std::move(program)) {}

LaunchAtLogin LaunchAtLogin::forCurrentUser() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList system;
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    // An unset or empty variable falls back to /etc/xdg; the list keeps its order, so earlier
    // folders win in systemEntry().
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts))
        system << QDir(dir).filePath("autostart");
    return LaunchAtLogin(QDir(config).filePath("autostart"), system, AppIdentity::applicationId(),
                         AppIdentity::installedProgram());
}

QString LaunchAtLogin::userEntryPath() const {
    return QDir(userDirectory_).filePath(applicationId_ + ".desktop");
}

QString LaunchAtLogin::systemEntry() const {
    for (const QString& dir : systemDirectories_) {
        const QString path = QDir(dir).filePath(applicationId_ + ".desktop");
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QString LaunchAtLogin::entryInForce() const {
    return QFileInfo::exists(userEntryPath()) ? userEntryPath() : systemEntry();
}

bool LaunchAtLogin::isEnabled() const {
    const QString entry = entryInForce();
    return !entry.isEmpty() && !isHidden(entry);
}

std::optional<QString> LaunchAtLogin::setEnabled(bool enabled) {
    const QString path = userEntryPath();
    // With no system-wide entry to mask, disabling only removes the user's file; a file that is
    // already missing is the wanted state.
    if (!enabled && systemEntry().isEmpty()) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return "cannot remove " + path;
        return std::nullopt;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(userDirectory_))
        return "cannot create " + userDirectory_;
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves any earlier entry in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return "cannot write " + path + ": " + file.errorString();
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Hollowmere\n");
    // An entry is written even when a system-wide one exists, because the user's file takes
    // precedence over it.
    if (enabled) {
        text += "Exec=" + execValue(program_) + "\nIcon=" + applicationId_ +
                "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    } else {
        // A system-wide entry of the same name is switched off by a hidden one of the user's.
        text += "Hidden=true\n";
    }
    file.write(text.toUtf8());
    if (!file.commit())
        return "cannot write " + path + ": " + file.errorString();
    return std::nullopt;
}

} // namespace hollowmere
