#pragma once

#include "app/platform/KeySynthesizer.hpp"
#include "app/platform/wayland/PortalRequest.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QDBusMessage;
struct xkb_context;
struct xkb_keymap;

namespace hollowmere {

// Key presses through the keyboard of the desktop portal's remote desktop session, for
// compositors that offer no virtual keyboard (KDE Plasma). The session starts at the first
// paste (or at once when a restore token from an earlier run lets the desktop restore the
// permission without asking); the desktop asks the user once, and keystrokes made meanwhile go
// out when the user allows it. A refusal leaves entries only copied for the rest of the run.
// Every portal call is asynchronous: the GUI thread never waits on the bus.
class PortalKeySynthesizer final : public QObject, public KeySynthesizer {
    Q_OBJECT

  public:
    // The restore token of the last session, and where each new one goes (an empty one: forget
    // it), so that the next run is not asked again.
    struct Tokens {
        std::string kept;
        std::function<void(const std::string&)> keep;
    };

    // A keystroke that waited longer than this for the user's answer is dropped rather than
    // sent into whatever window is in front by then; the entry stays on the clipboard.
    static constexpr std::chrono::milliseconds longestWait{30000};

    // Asks the portal on `bus` at once whether it offers a keyboard.
    explicit PortalKeySynthesizer(Tokens tokens,
                                  QDBusConnection bus = QDBusConnection::sessionBus(),
                                  std::chrono::milliseconds wait = longestWait);
    ~PortalKeySynthesizer() override;

    // True until the portal turns out to offer no keyboard or the user refuses: a paste made
    // while the portal is still being asked waits for its answer.
    bool isAvailable() const override;
    std::string method() const override;
    // The desktop's own keyboard state mixes into the keystroke, and it is known only while the
    // panel has the keyboard.
    std::uint32_t heldModifiers() override;
    void postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    // The keys go through the desktop's layout, which cannot be lent a character: the key that
    // types it on a US keyboard is pressed.
    void postCharacterKeystroke(char32_t character, std::uint32_t carbonModifiers) override;

  private slots:
    void sessionClosed(const QDBusMessage& signal);

  private:
    enum class Portal { asking, offered, absent };
    enum class Step { none, creating, selecting, starting, started, refused };
    // A kernel input code and whether it goes down (1) or up (0).
    using KeyEvent = std::pair<int, unsigned>;

    void portalAnswered(unsigned devices, unsigned version);
    void post(int key, std::uint32_t carbonModifiers);
    void openSession();
    void closeSession();
    void giveUp(const QString& why);
    void sendPending();
    void request(const QString& method, QList<QVariant> arguments, QVariantMap options);
    void answered(unsigned response, const QVariantMap& results);

    QDBusConnection bus_;
    Tokens tokens_;
    Portal portal_ = Portal::asking;
    unsigned version_ = 0;
    Step step_ = Step::none;
    QString session_;
    PortalRequest::Handle request_;
    std::vector<KeyEvent> pending_;
    std::chrono::steady_clock::time_point pendingSince_;
    std::chrono::milliseconds wait_;
    bool sendFailed_ = false;

    // A US keymap, made at the first character keystroke.
    std::unique_ptr<xkb_context, void (*)(xkb_context*)> context_;
    std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> latin_;
};

} // namespace hollowmere
