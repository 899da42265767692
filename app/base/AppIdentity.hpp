#pragma once

#include <QString>

#include <cstdint>

namespace hollowmere::AppIdentity {

// The reverse-DNS id that names the desktop file, the icons, the AppStream metadata, the
// autostart entry and the single-instance socket.
QString applicationId();
// The project's version, as the build was configured.
QString version();
// Where `make install` puts the `hollowmere` command: the build's install prefix.
QString installedProgram();
// Whether `program` (by default the running one) is the installed application, which that
// command starts, rather than a copy in a build tree. Launch at login is offered only then: an autostart entry must not point at
// a build that may be deleted or rebuilt at any time.
bool isInstalled(const QString& program = {});
// Whether `pid` is this running program: its own windows are never paste targets or
// applications to ignore.
bool isOwnProcess(std::int64_t pid);

} // namespace hollowmere::AppIdentity
