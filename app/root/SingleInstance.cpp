/*
 * Keeps one running instance per user through a lock file and a local socket kept side by side in
 * a private folder. The process that takes the lock in start() becomes primary: it listens on the
 * socket, answers each known one-line request with a short reply and emits the matching signal. A
 * later launch that finds the lock held sends its request over the socket instead, through start()
 * (always reopen) or send() (any request). privateDirectory chooses the folder: XDG_RUNTIME_DIR,
 * then /run/user/<uid>, else a per-user folder it creates under the temporary directory.
 */
#include "app/root/SingleInstance.hpp"

#include "app/base/AppIdentity.hpp"
#include "app/base/AppLog.hpp"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hollowmere {

namespace {

// Sent only after a line was recognised; the sender compares whole lines, so silence or any other
// reply counts as no answer.
constexpr char answerLine[] = "ok\n";

// The same text is written by the sender and matched by the listener, so a change here changes
// both sides.
QByteArray lineOf(SingleInstance::Request request) {
    switch (request) {
    case SingleInstance::Request::reopen:
        return "reopen\n";
    case SingleInstance::Request::toggle:
        return "toggle\n";
    case SingleInstance::Request::settings:
        return "settings\n";
    case SingleInstance::Request::quit:
        return "quit\n";
    }
    return {};
}

// The socket is in a private folder and open to its user only; the peer's own account is
// checked as well, so that no other user's process can drive the panel even where the
// folder's protection is weaker (a shared temporary folder).
bool peerIsOwnUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A failing getsockopt counts as another user, so the peer is refused.
    return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                        &size) == 0 &&
           credentials.uid == ::geteuid();
}
// sendRequest waits this long for the reply, and a tenth of it (200 ms) for each connection
// attempt.
constexpr int waitMs = 2000;

// Whether `path` is a folder (not a link to one) of the user that nobody else may enter. With
// `repair`, a folder of the user's that others may enter is closed to them instead.
bool isPrivateFolder(const QString& path, bool repair, QString* why) {
    // O_NOFOLLOW fails on a link and O_DIRECTORY on a non-folder; fstat and fchmod then act on the
    // very object opened, not on whatever the path names later.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = path + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat facts {};
    bool ok = ::fstat(fd, &facts) == 0;
    if (ok && facts.st_uid != ::geteuid()) {
        *why = SingleInstance::tr("%1 belongs to another user").arg(path);
        ok = false;
    } else if (ok && (facts.st_mode & 077) != 0) {
        ok = repair && ::fchmod(fd, 0700) == 0;
        if (!ok)
            *why = SingleInstance::tr("%1 is open to other users").arg(path);
    }
    ::close(fd);
    return ok;
}

} // namespace

SingleInstance::SingleInstance(const QString& directory, QObject* parent)
    : QObject(parent), directory_(directory) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultDirectory(QString* problem) {
    const QString uid = QString::number(::geteuid());
    const QByteArray temporary = qgetenv("TMPDIR");
    return privateDirectory(qEnvironmentVariable("XDG_RUNTIME_DIR"), "/run/user/" + uid,
                            temporary.startsWith('/') ? QString::fromLocal8Bit(temporary)
                                                      : QStringLiteral("/tmp"),
                            problem);
}

QString SingleInstance::privateDirectory(const QString& runtime, const QString& sessionRuntime,
                                         const QString& temporary, QString* problem) {
    QString why;
    // Empty or relative candidates are skipped; only a rejected XDG_RUNTIME_DIR is logged.
    for (const QString& candidate : {runtime, sessionRuntime}) {
        if (candidate.isEmpty() || !QDir::isAbsolutePath(candidate))
            continue;
        if (isPrivateFolder(candidate, false, &why))
            return QDir::cleanPath(candidate);
        if (candidate == runtime)
            qCWarning(lcApp, "XDG_RUNTIME_DIR is not used: %s", qPrintable(why));
    }
    // A folder in a place everyone shares: made private, or refused when someone else's.
    const QString own = QDir(temporary).filePath("hollowmere-" + QString::number(::geteuid()));
    // EEXIST lets an existing entry through to isPrivateFolder, which rejects a file, a link or
    // someone else's folder.
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) {
        why = own + ": " + QString::fromLocal8Bit(std::strerror(errno));
    } else if (isPrivateFolder(own, true, &why)) {
        return own;
    }
    // `problem` gets the reason from the last check that failed.
    if (problem)
        *problem = why;
    return {};
}

SingleInstance::Role SingleInstance::start() {
    if (directory_.isEmpty()) {
        error_ = tr("no private folder for the single-instance lock");
        return Role::failed;
    }
    QDir().mkpath(directory_);
    const QString socketPath = QDir(directory_).filePath(AppIdentity::applicationId() + ".socket");
    lock_ = std::make_unique<QLockFile>(
        QDir(directory_).filePath(AppIdentity::applicationId() + ".lock"));
    // A lock left by a crashed run names a dead process and is taken over.
    lock_->setStaleLockTime(0);
    // No waiting. LockFailedError means a live process holds the lock; any other error (such as no
    // permission) is a plain failure.
    if (!lock_->tryLock(0)) {
        if (lock_->error() != QLockFile::LockFailedError) {
            error_ = tr("cannot lock %1").arg(lock_->fileName());
            return Role::failed;
        }
        if (sendRequest(Request::reopen))
            return Role::secondary;
        error_ = tr("Hollowmere is already running but does not answer");
        return Role::failed;
    }

    // We hold the lock, so a socket left over is a dead one.
    QLocalServer::removeServer(socketPath);
    server_ = std::make_unique<QLocalServer>();
    // Restricts the socket file to its user, on top of the peer check below.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath)) {
        error_ = tr("cannot listen on %1: %2").arg(socketPath, server_->errorString());
        return Role::failed;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection; each peer deletes itself once disconnected, including
        // refused ones.
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!peerIsOwnUser(peer->socketDescriptor())) {
                qCWarning(lcApp, "single instance: a request from another user was refused");
                peer->disconnectFromServer();
                continue;
            }
            // Runs on each readyRead, so a line that arrives in pieces is answered once it is
            // complete.
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] { answer(peer); });
        }
    });
    return Role::primary;
}

void SingleInstance::answer(QLocalSocket* peer) {
    if (!peer->canReadLine())
        return;
    // At most 63 bytes are read, so a longer line is cut and matches nothing; an unknown line gets
    // no reply and the sender reports failure.
    const QByteArray line = peer->readLine(64);
    for (const Request request :
         {Request::reopen, Request::toggle, Request::settings, Request::quit}) {
        if (line != lineOf(request))
            continue;
        // The reply is flushed before the signal is emitted, so the sender is answered whatever
        // the connected slot then does.
        peer->write(answerLine);
        peer->flush();
        switch (request) {
        case Request::reopen:
            emit reopenRequested();
            break;
        case Request::toggle:
            emit toggleRequested();
            break;
        case Request::settings:
            emit settingsRequested();
            break;
        case Request::quit:
            emit quitRequested();
            break;
        }
        break;
    }
    peer->disconnectFromServer();
}

SingleInstance::Delivery SingleInstance::send(Request request) {
    if (directory_.isEmpty()) {
        error_ = tr("no private folder for the single-instance lock");
        return Delivery::failed;
    }
    // A separate lock used only as a probe: if it can be taken, nothing is running, and it is
    // released when the function returns.
    QLockFile lock(QDir(directory_).filePath(AppIdentity::applicationId() + ".lock"));
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return Delivery::notRunning;
    if (lock.error() != QLockFile::LockFailedError) {
        error_ = tr("cannot lock %1").arg(lock.fileName());
        return Delivery::failed;
    }
    if (sendRequest(request))
        return Delivery::delivered;
    error_ = tr("Hollowmere is running but does not answer");
    return Delivery::failed;
}

bool SingleInstance::sendRequest(Request request) {
    const QString socketPath = QDir(directory_).filePath(AppIdentity::applicationId() + ".socket");
    // The running instance may have the lock but not be listening yet.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(waitMs / 10)) {
            socket.write(lineOf(request));
            socket.flush();
            // The reply is awaited only once a connection succeeded; a missing or different reply
            // makes this false without a retry.
            return socket.waitForReadyRead(waitMs) && socket.readLine(64) == answerLine;
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace hollowmere
