/*
 * Opens URLs with the desktop's default handler through QDesktopServices. Reveals files by an
 * asynchronous ShowItems call on the session bus's org.freedesktop.FileManager1 interface. When
 * there is no bus, or the call returns an error, it opens the first item's folder instead.
 */
#include "app/platform/xdg/FreedesktopLauncher.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>

namespace hollowmere {

namespace {

QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

} // namespace

void FreedesktopLauncher::open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

void FreedesktopLauncher::showInFileManager(const std::vector<std::filesystem::path>& items) {
    if (items.empty())
        return;
    // The fallback shows only the first item's parent, even when items lie in several folders.
    const QUrl folder = fileUrl(items.front().parent_path());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        open(folder);
        return;
    }
    QStringList uris;
    for (const auto& item : items)
        uris << fileUrl(item).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                       "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // The second ShowItems argument is the startup id, sent empty.
    call << uris << QString();
    // Asked without waiting: a file manager started on demand may take seconds to answer. No
    // answer at all (nobody provides the interface) falls back to the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [this, watcher, folder] {
        // An error reply, including when no service owns the name, opens the folder.
        if (QDBusPendingReply<> reply = *watcher; reply.isError())
            open(folder);
        watcher->deleteLater();
    });
}

} // namespace hollowmere
