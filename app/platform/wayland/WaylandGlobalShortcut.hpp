#pragma once

#include "app/platform/GlobalShortcut.hpp"
#include "app/platform/wayland/PortalRequest.hpp"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>

class QDBusMessage;

namespace hollowmere {

class WaylandKeyboardLayout;

// Wayland lets no client take a key for the whole desktop. Where the desktop portal offers
// global shortcuts, the shortcut is registered there with the user's choice as the proposed
// trigger; elsewhere taking it succeeds and does nothing, and the compositor's own key binding
// runs `hollowmere --toggle`. Every portal call is asynchronous: the GUI thread never waits on
// the bus.
class WaylandGlobalShortcut final : public GlobalShortcut {
    Q_OBJECT

  public:
    // The shortcut's id at the portal, which desktops keep the user's trigger under.
    static constexpr const char* shortcutId = "toggle-panel";

    // Asks the portal on `bus` at once whether it offers global shortcuts.
    explicit WaylandGlobalShortcut(QDBusConnection bus = QDBusConnection::sessionBus());
    ~WaylandGlobalShortcut() override;

    std::optional<Refusal> grab(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    void ungrab() override;
    bool takesKeys() const override { return portal_ == Portal::offered; }
    bool desktopKeepsTrigger() const override { return portal_ == Portal::offered; }

    // The trigger in the desktop shortcut syntax ("CTRL+ALT+v") for a key whose symbol is
    // `symbol` with these modifiers (Hotkey flags).
    static std::string trigger(const std::string& symbol, std::uint32_t carbonModifiers);

  private slots:
    void activated(const QDBusMessage& signal);

  private:
    enum class Portal { asking, offered, absent };
    enum class Step { none, creating, binding, bound };

    void openSession();
    void closeSession();
    void request(const QString& method, QList<QVariant> arguments, QVariantMap options);
    void answered(unsigned response, const QVariantMap& results);
    void explainCompositorBinding();

    QDBusConnection bus_;
    std::unique_ptr<WaylandKeyboardLayout> layout_;
    Portal portal_ = Portal::asking;
    Step step_ = Step::none;
    // The key wanted (position and Hotkey flags), whether it is taken now, and the one the
    // current session bound.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> wanted_;
    bool held_ = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> sessionFor_;
    QString session_;
    PortalRequest::Handle request_;
    bool explained_ = false;
};

} // namespace hollowmere
