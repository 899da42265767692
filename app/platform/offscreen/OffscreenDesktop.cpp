/*
 * Builds a desktop for runs without a real session: clipboard, windows, launching, key observing
 * and keyboard capture do nothing, shortcuts and key posting report success, the workspace and
 * installed applications use the freedesktop implementations, and the keyboard is a fixed US
 * layout.
 */
#include "app/platform/offscreen/OffscreenDesktop.hpp"

#include "app/platform/TranslatingKeyboardLayout.hpp"
#include "app/platform/xdg/FreedesktopWorkspace.hpp"
#include "app/platform/xdg/XdgInstalledApps.hpp"

#include <array>
#include <map>
#include <utility>

namespace hollowmere::OffscreenDesktop {

namespace {

// Content of a clipboard with nothing on it: no types, every read fails, and the owner is never
// reported gone.
class EmptyContent final : public ClipboardContent {
  public:
    bool isEmpty() const override { return true; }
    bool ownerGone() const override { return false; }
    QStringList types() override { return {}; }
    ClipboardRead read(const QString&, qint64) override {
        return ClipboardRead::failure(ClipboardRead::Status::failed);
    }
};

// Writes are counted but go nowhere: the session's clipboard is never taken.
class DetachedClipboard final : public Clipboard {
  public:
    // Follows the writes, so each write shows as a new change even though content stays empty.
    std::int64_t changeCount() const override { return count_; }
    std::unique_ptr<ClipboardContent> content() override {
        return std::make_unique<EmptyContent>();
    }
    // Returns the new count: the first write returns 1, the second 2.
    std::int64_t write(std::unique_ptr<QMimeData>) override { return ++count_; }
    bool reportsReads() const override { return false; }

  private:
    std::int64_t count_ = 0;
};

// Reports no focused window and lists none; activation requests are dropped.
class NoActiveWindow final : public ActiveWindow {
  public:
    std::optional<AppWindow> current() const override { return std::nullopt; }
    void activate(const AppWindow&) override {}
    std::vector<AppWindow> windows() const override { return {}; }
};

// Never compositing and ignores keep-above requests; floatsOnlyFixedSizeWindows keeps its base
// answer.
class NoWindowManager final : public WindowManager {
  public:
    void keepAboveEverything(QWindow&) override {}
    bool isCompositing() const override { return false; }
};

// Opens nothing and records nothing, unlike the fake launcher.
class NoLauncher final : public Launcher {
  public:
    void open(const QUrl&) override {}
    void showInFileManager(const std::vector<std::filesystem::path>&) override {}
};

// Takes every shortcut without holding anything, so the settings show the user's shortcut as
// it stands rather than a refusal.
class NoGlobalShortcut final : public GlobalShortcut {
  public:
    std::optional<Refusal> grab(std::uint32_t, std::uint32_t) override { return std::nullopt; }
    void ungrab() override {}
};

class NoKeySynthesizer final : public KeySynthesizer {
  public:
    // Pictures show the program as it is on a desktop where pasting works.
    bool isAvailable() const override { return true; }
    // A fixed answer whatever the session offers; posted keystrokes are discarded.
    std::string method() const override { return "the X server's XTEST extension"; }
    std::uint32_t heldModifiers() override { return 0; }
    void postKeystroke(std::uint32_t, std::uint32_t) override {}
    void postCharacterKeystroke(char32_t, std::uint32_t) override {}
};

// Observing never starts, so isEnabled stays false and restart cannot resume.
class NoKeyObserver final : public KeyObserver {
  public:
    bool start(std::uint32_t) override { return false; }
    void stop() override {}
    bool isEnabled() const override { return false; }
    bool restart() override { return false; }
};

// Every keyboard grab fails and no window is held.
class NoKeyboardCapture final : public KeyboardCapture {
  public:
    Result capture(QWindow&) override { return Result::failed; }
    void release() override {}
};

// Letters, digits, Return and Space of a US keyboard, by key position.
class UsKeyboardLayout final : public TranslatingKeyboardLayout {
  public:
    // The 36 letter and digit positions of the fake layout plus Return at 0x24 and Space at 0x31:
    // 38 entries.
    UsKeyboardLayout() {
        static constexpr std::array<std::pair<std::uint32_t, const char*>, 38> keys{{
            {0x00, "a"},  {0x0B, "b"}, {0x08, "c"}, {0x02, "d"}, {0x0E, "e"}, {0x03, "f"},
            {0x05, "g"},  {0x04, "h"}, {0x22, "i"}, {0x26, "j"}, {0x28, "k"}, {0x25, "l"},
            {0x2E, "m"},  {0x2D, "n"}, {0x1F, "o"}, {0x23, "p"}, {0x0C, "q"}, {0x0F, "r"},
            {0x01, "s"},  {0x11, "t"}, {0x20, "u"}, {0x09, "v"}, {0x0D, "w"}, {0x07, "x"},
            {0x10, "y"},  {0x06, "z"}, {0x12, "1"}, {0x13, "2"}, {0x14, "3"}, {0x15, "4"},
            {0x17, "5"},  {0x16, "6"}, {0x1A, "7"}, {0x1C, "8"}, {0x19, "9"}, {0x1D, "0"},
            {0x24, "\r"}, {0x31, " "},
        }};
        for (const auto& [position, text] : keys)
            keys_.emplace(position, text);
    }

  protected:
    // The Command flag is ignored, so a key types the same with Command; unknown positions type
    // nothing.
    std::optional<std::string> translate(std::uint32_t keyCode, bool) const override {
        const auto it = keys_.find(keyCode);
        if (it == keys_.end())
            return std::nullopt;
        return it->second;
    }

  private:
    std::map<std::uint32_t, std::string> keys_;
};

} // namespace

// Only the workspace and the installed-apps list are real implementations here, and the workspace
// is built for in-process sharing only.
std::unique_ptr<Desktop> create() {
    auto desktop = std::make_unique<Desktop>();
    desktop->clipboard = std::make_unique<DetachedClipboard>();
    desktop->activeWindow = std::make_unique<NoActiveWindow>();
    desktop->workspace =
        std::make_unique<FreedesktopWorkspace>(FreedesktopWorkspace::Sharing::inProcessOnly);
    desktop->windowManager = std::make_unique<NoWindowManager>();
    desktop->installedApps = std::make_shared<XdgInstalledApps>();
    desktop->launcher = std::make_unique<NoLauncher>();
    desktop->globalShortcut = std::make_unique<NoGlobalShortcut>();
    desktop->keySynthesizer = std::make_unique<NoKeySynthesizer>();
    desktop->keyObserver = std::make_unique<NoKeyObserver>();
    desktop->keyboardLayout = std::make_unique<UsKeyboardLayout>();
    desktop->keyboardCapture = std::make_unique<NoKeyboardCapture>();
    return desktop;
}

} // namespace hollowmere::OffscreenDesktop
