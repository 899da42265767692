#include "app/tray/TrayController.hpp"

#include "app/base/AppLog.hpp"
#include "app/base/CoreTexts.hpp"
#include "app/base/KeyText.hpp"
#include "app/base/Preferences.hpp"
#include "app/capture/StepPasteController.hpp"
#include "app/platform/KeySynthesizer.hpp"
#include "app/services/AppModel.hpp"
#include "app/services/AppServices.hpp"
#include "app/tray/TrayIcon.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "core/input/KeyboardLayout.hpp"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace hollowmere {

namespace {

// The shortcut as a key sequence, so that the menu shows it the way the desktop writes keys;
// empty when the key has a special name or the layout prints nothing on it.
QKeySequence shortcutFor(const Hotkey& hotkey, const KeyboardLayout& layout) {
    if (Hotkey::specialKeyName(hotkey.keyCode))
        return {};
    const auto name = layout.keyName(hotkey.keyCode);
    if (!name || name->empty())
        return {};
    const QKeySequence key = QKeySequence::fromString(QString::fromStdString(*name).toUpper(),
                                                      QKeySequence::PortableText);
    if (key.isEmpty())
        return {};
    Qt::KeyboardModifiers modifiers;
    if (hotkey.carbonModifiers & Hotkey::cmdKey)
        modifiers |= Qt::ControlModifier;
    if (hotkey.carbonModifiers & Hotkey::optionKey)
        modifiers |= Qt::AltModifier;
    if (hotkey.carbonModifiers & Hotkey::shiftKey)
        modifiers |= Qt::ShiftModifier;
    if (hotkey.carbonModifiers & Hotkey::controlKey)
        modifiers |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(modifiers, key[0].key()));
}

// A submenu item's text: the entry's first line, cut to a menu's width. "&" would be taken for
// a mnemonic.
QString itemText(const ClipItem& item) {
    constexpr int longest = 50;
    QString text = previewText(item).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (text.size() > longest)
        text = text.left(longest - 1).trimmed() + QChar(0x2026);
    if (text.isEmpty())
        text = QStringLiteral("\u2026");
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

TrayController::TrayController(AppServices& services, AppModel& model, Preferences& prefs,
                               StepPasteController& stepPaste, const KeyboardLayout& layout,
                               const KeySynthesizer& keys, QObject* parent)
    : QObject(parent), services_(services), model_(model), prefs_(prefs), stepPaste_(stepPaste),
      layout_(layout), keys_(keys), menu_(std::make_unique<QMenu>()),
      dark_(PanelTheme::isDark(QGuiApplication::palette())) {
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        rebuildMenu();
        logMenu();
    });
    // Kept current between openings too: a menu exported over D-Bus may be read before it opens.
    connect(&services_, &AppServices::stepPasteChanged, this, &TrayController::rebuildMenu);
    connect(&prefs_, &Preferences::hotkeyChanged, this, &TrayController::rebuildMenu);
    connect(&model_, &AppModel::canPasteChanged, this, &TrayController::rebuildMenu);
    connect(&services_, &AppServices::historyChanged, this, &TrayController::readPinned);
    connect(&tray_, &QSystemTrayIcon::activated, this, &TrayController::activated);
    qApp->installEventFilter(this);

    rebuildMenu();
    readPinned();
    tray_.setContextMenu(menu_.get());
    updateButton();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCInfo(lcApp, "tray: no system tray here; the shortcut opens the panel, starting "
                      "hollowmere again its settings");
    // Also without a tray now: Qt puts the icon in one that appears later.
    tray_.show();
}

TrayController::~TrayController() {
    qApp->removeEventFilter(this);
    tray_.setContextMenu(nullptr);
}

void TrayController::rebuildMenu() {
    // An empty text stands for a separator.
    struct Entry {
        QString text;
        std::function<void()> command;
        QKeySequence shortcut = {};
        // A submenu of these entries' pastes, in place of a command.
        std::vector<PinnedItem> pastes = {};
    };
    std::vector<Entry> entries;

    // Always shows the panel; the shortcut toggles it.
    Entry open{tr("Open Hollowmere"), [this] { emit panelRequested(); }, {}};
    // Shown, not bound: the global shortcut does the work.
    if (const auto& hotkey = prefs_.hotkey())
        open.shortcut = shortcutFor(*hotkey, layout_);
    entries.push_back(std::move(open));

    const StepPasteQueue& queue = stepPaste_.queue();
    if (queue.isArmed()) {
        entries.push_back({tr("Cancel Step Paste (%1 left)").arg(queue.remaining()),
                           [this] { stepPaste_.cancel(); }});
    }

    if (!pinned_.empty())
        entries.push_back({tr("Pinned"), {}, {}, pinned_});

    // Asked afresh: whether pasting works is read as the menu opens.
    if (!keys_.isAvailable()) {
        entries.push_back({});
        entries.push_back(
            {tr("Pasting Unavailable\u2026"), [this] { model_.explainPasteUnavailable(); }});
    }

    entries.push_back({});
    entries.push_back({tr("Settings\u2026"), [this] { emit settingsRequested(); }});
    entries.push_back({tr("Clear History\u2026"), [this] { model_.confirmClearHistory(); }});
    entries.push_back({});
    entries.push_back({tr("Quit Hollowmere"), [] { QCoreApplication::quit(); }});

    // An unchanged menu keeps its actions: a panel showing the menu over D-Bus shows the items
    // it read before and asks for a rebuild only as it opens, so new actions would leave the
    // click on what it shows pointing at an item that is gone.
    QMenu& menu = *menu_;
    const QList<QAction*> current = menu.actions();
    const bool unchanged = std::equal(entries.begin(), entries.end(), current.begin(),
                                      current.end(), [](const Entry& entry, const QAction* action) {
                                          if (entry.text.isEmpty())
                                              return action->isSeparator();
                                          if (action->isSeparator() ||
                                              action->text() != entry.text ||
                                              action->shortcut() != entry.shortcut ||
                                              !entry.pastes.empty() != (action->menu() != nullptr))
                                              return false;
                                          if (entry.pastes.empty())
                                              return true;
                                          const QList<QAction*> items = action->menu()->actions();
                                          return std::equal(
                                              entry.pastes.begin(), entry.pastes.end(),
                                              items.begin(), items.end(),
                                              [](const PinnedItem& pinned, const QAction* item) {
                                                  return item->text() == pinned.text &&
                                                         item->data().toLongLong() == pinned.id;
                                              });
                                      });
    if (unchanged)
        return;

    // Submenus made before go with the actions they hang from.
    for (QMenu* old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    menu.clear();
    for (Entry& entry : entries) {
        if (entry.text.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        if (!entry.pastes.empty()) {
            QMenu* submenu = menu.addMenu(entry.text);
            for (const PinnedItem& pinned : entry.pastes) {
                QAction* paste = submenu->addAction(pinned.text);
                paste->setData(QVariant::fromValue<qlonglong>(pinned.id));
                // Into the window in front once the menu has gone, like a paste from the panel.
                connect(paste, &QAction::triggered, this, [this, id = pinned.id] {
                    QTimer::singleShot(0, this,
                                       [this, id] { services_.pasteEntry(id, services_.pasteTarget()); });
                });
            }
            continue;
        }
        QAction* action = menu.addAction(entry.text);
        if (!entry.shortcut.isEmpty()) {
            action->setShortcut(entry.shortcut);
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        // Each command runs once the menu has closed, so that the panel or a dialog can take
        // the keyboard.
        connect(action, &QAction::triggered, this, [this, command = std::move(entry.command)] {
            QTimer::singleShot(0, this, command);
        });
    }
}

void TrayController::readPinned() {
    services_.readPinned(pinnedItems, this, [this](std::optional<std::vector<ClipItem>> items) {
        if (!items)
            return; // logged by the history's thread; the menu keeps what it had
        std::vector<PinnedItem> pinned;
        for (const ClipItem& item : *items)
            pinned.push_back({item.id, itemText(item)});
        if (pinned == pinned_)
            return;
        pinned_ = std::move(pinned);
        rebuildMenu();
    });
}

void TrayController::logMenu() const {
    if (!lcApp().isDebugEnabled())
        return;
    QStringList items;
    for (const QAction* action : menu_->actions()) {
        if (action->isSeparator())
            items << QStringLiteral("-");
        else if (action->shortcut().isEmpty())
            items << action->text();
        else
            items << action->text() + " [" + action->shortcut().toString(QKeySequence::NativeText) +
                         "]";
    }
    qCDebug(lcApp, "tray menu: %s", qPrintable(items.join(" | ")));
}

void TrayController::updateButton() {
    const int remaining = static_cast<int>(stepPaste_.queue().remaining());
    if (remaining >= 1)
        tray_.setToolTip(
            tr("Step paste: %1 left \u2014 press %2").arg(remaining).arg(keyText("Ctrl+V")));
    else
        tray_.setToolTip(QStringLiteral("Hollowmere"));
    if (remaining != count_ || tray_.icon().isNull()) {
        count_ = remaining;
        drawIcon();
    }
}

void TrayController::drawIcon() {
    tray_.setIcon(TrayIcon::icon(dark_, count_));
}

void TrayController::activated(QSystemTrayIcon::ActivationReason reason) {
    // A left click opens the menu as well; the right click's menu is the tray's own doing.
    if (reason == QSystemTrayIcon::Trigger)
        menu_->popup(QCursor::pos());
}

bool TrayController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        const bool dark = PanelTheme::isDark(QGuiApplication::palette());
        if (dark != dark_) {
            dark_ = dark;
            drawIcon();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace hollowmere
