#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace hollowmere {

// Turns SIGTERM, SIGINT and SIGHUP (logging out, `pkill`, Ctrl+C in a terminal) into a signal
// on the GUI thread, so that they end the program the way its Quit command does. The handler
// only writes the signal's number into a socket pair; the event loop reads it. One per process.
class QuitSignals : public QObject {
    Q_OBJECT

  public:
    explicit QuitSignals(QObject* parent = nullptr);
    // Gives the three signals their default action back.
    ~QuitSignals() override;

    // Whether the handlers are in place (false when the socket pair could not be made).
    bool isActive() const { return notifier_ != nullptr; }

  signals:
    // One of the signals arrived; `number` is the signal's number.
    void received(int number);

  private:
    void read();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace hollowmere
