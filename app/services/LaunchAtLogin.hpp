#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hollowmere {

// Starting Hollowmere when the user logs in, through an XDG autostart entry named after the
// application id. The user's entry ($XDG_CONFIG_HOME/autostart) overrides a system-wide one of
// the same name ($XDG_CONFIG_DIRS/autostart), as the autostart rules say.
class LaunchAtLogin {
  public:
    // `program` is the absolute path the entry starts.
    LaunchAtLogin(QString userDirectory, QStringList systemDirectories, QString applicationId,
                  QString program);
    // The current user's directories, the application id and the installed program.
    static LaunchAtLogin forCurrentUser();

    // The entry in force exists and is not hidden.
    bool isEnabled() const;
    // Writes or removes the user's entry. Absent on success, else why it failed.
    std::optional<QString> setEnabled(bool enabled);

    QString userEntryPath() const;

  private:
    // The user's entry when there is one, else the first system-wide one; empty when none.
    QString entryInForce() const;
    QString systemEntry() const;

    QString userDirectory_;
    QStringList systemDirectories_;
    QString applicationId_;
    QString program_;
};

} // namespace hollowmere
