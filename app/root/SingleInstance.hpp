#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace hollowmere {

// One running application per user: the first start holds a lock and listens on a private
// local socket; a later start finds the lock taken, hands the running one a re-open request
// and leaves. The command-line commands (--toggle, --settings, --quit) reach the running one
// the same way. Only processes of the same user are listened to.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Role { primary, secondary, failed };
    // What a later start asks of the running instance.
    enum class Request { reopen, toggle, settings, quit };
    enum class Delivery { delivered, notRunning, failed };

    // `directory` is private to the user (the runtime directory in the program).
    explicit SingleInstance(const QString& directory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or passes the request to the instance that holds it.
    Role start();
    // Hands `request` to the running instance without ever becoming one.
    Delivery send(Request request);
    // Why start() or send() failed, for the user.
    const QString& error() const { return error_; }

    // A folder private to the user for the lock and the socket: $XDG_RUNTIME_DIR, else the
    // session's /run/user/UID, else a folder of our own in the temporary folder; each used only
    // when it is a real folder owned by the user that nobody else may enter. Empty (with the
    // reason in `problem`) when there is none.
    static QString defaultDirectory(QString* problem = nullptr);
    // The same choice among the given places: `runtime` ($XDG_RUNTIME_DIR, may be empty),
    // `sessionRuntime` (/run/user/UID) and `temporary` (where hollowmere-UID is made).
    static QString privateDirectory(const QString& runtime, const QString& sessionRuntime,
                                    const QString& temporary, QString* problem = nullptr);

  signals:
    // Another start asked this instance to show itself.
    void reopenRequested();
    // The command-line commands of another process.
    void toggleRequested();
    void settingsRequested();
    void quitRequested();

  private:
    bool sendRequest(Request request);
    void answer(class QLocalSocket* peer);

    QString directory_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    QString error_;
};

} // namespace hollowmere
