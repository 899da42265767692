#pragma once

#include <QUrl>

#include <filesystem>
#include <vector>

namespace hollowmere {

// Hands files and links to the desktop's own applications. GUI thread; nothing here waits for
// the application asked.
class Launcher {
  public:
    virtual ~Launcher() = default;

    // Opens a link, or a file or folder, with the desktop's default application for it.
    virtual void open(const QUrl& url) = 0;

    // Shows existing files or folders selected in the file manager. Without a file manager that
    // can do that, the first one's folder is opened instead.
    virtual void showInFileManager(const std::vector<std::filesystem::path>& items) = 0;

  protected:
    Launcher() = default;
};

} // namespace hollowmere
