#include "app/root/SingleInstance.hpp"

#include "app/base/AppIdentity.hpp"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace hollowmere {

namespace {

constexpr char request[] = "reopen\n";
constexpr char answer[] = "ok\n";
constexpr int waitMs = 2000;

} // namespace

SingleInstance::SingleInstance(const QString& directory, QObject* parent)
    : QObject(parent), directory_(directory) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultDirectory() {
    // Qt checks that $XDG_RUNTIME_DIR belongs to the user and is private, and makes a private
    // fallback otherwise.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Role SingleInstance::start() {
    QDir().mkpath(directory_);
    const QString socketPath = QDir(directory_).filePath(AppIdentity::applicationId() + ".socket");
    lock_ = std::make_unique<QLockFile>(
        QDir(directory_).filePath(AppIdentity::applicationId() + ".lock"));
    // A lock left by a crashed run names a dead process and is taken over.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() != QLockFile::LockFailedError) {
            error_ = "cannot lock " + lock_->fileName();
            return Role::failed;
        }
        if (sendReopen())
            return Role::secondary;
        error_ = "Hollowmere is already running but does not answer";
        return Role::failed;
    }

    // We hold the lock, so a socket left over is a dead one.
    QLocalServer::removeServer(socketPath);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath)) {
        error_ = "cannot listen on " + socketPath + ": " + server_->errorString();
        return Role::failed;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine())
                    return;
                const QByteArray line = peer->readLine(64);
                if (line == request) {
                    peer->write(answer);
                    peer->flush();
                    emit reopenRequested();
                }
                peer->disconnectFromServer();
            });
        }
    });
    return Role::primary;
}

bool SingleInstance::sendReopen() {
    const QString socketPath = QDir(directory_).filePath(AppIdentity::applicationId() + ".socket");
    // The running instance may have the lock but not be listening yet.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(waitMs / 10)) {
            socket.write(request);
            socket.flush();
            return socket.waitForReadyRead(waitMs) && socket.readLine(64) == answer;
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace hollowmere
