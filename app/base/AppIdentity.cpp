/*
 * Reports the program's identity from values fixed when the build was configured: its id, its
 * version and its install paths. It decides whether the program is installed by comparing the
 * resolved path of the running executable with that of the installed application.
 */
#include "app/base/AppIdentity.hpp"

#include <QCoreApplication>
#include <QFileInfo>

namespace hollowmere::AppIdentity {

QString applicationId() {
    return QStringLiteral(HOLLOWMERE_APP_ID);
}

QString version() {
    return QStringLiteral(HOLLOWMERE_VERSION);
}

QString installedProgram() {
    return QStringLiteral(HOLLOWMERE_INSTALL_BINDIR "/hollowmere");
}

bool isInstalled(const QString& program) {
    const QString running = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    const QString canonical = QFileInfo(running).canonicalFilePath();
    // The running program is the application, which the installed command starts.
    const QString installed = QFileInfo(QStringLiteral(HOLLOWMERE_INSTALLED_APP)).canonicalFilePath();
    // A missing file resolves to an empty path, so without this check a missing program and a
    // missing installed application would compare equal.
    return !canonical.isEmpty() && canonical == installed;
}

bool isOwnProcess(std::int64_t pid) {
    return pid == QCoreApplication::applicationPid();
}

} // namespace hollowmere::AppIdentity
