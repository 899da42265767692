#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace hollowmere {

// One running application per user: the first start holds a lock and listens on a private
// local socket; a later start finds the lock taken, hands the running one a re-open request
// and leaves.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Role { primary, secondary, failed };

    // `directory` is private to the user (the runtime directory in the program).
    explicit SingleInstance(const QString& directory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or passes the request to the instance that holds it.
    Role start();
    // Why start() failed, for the user.
    const QString& error() const { return error_; }

    // The runtime directory of the user, made when missing.
    static QString defaultDirectory();

  signals:
    // Another start asked this instance to show itself.
    void reopenRequested();

  private:
    bool sendReopen();

    QString directory_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    QString error_;
};

} // namespace hollowmere
