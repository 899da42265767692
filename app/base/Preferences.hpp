#pragma once

#include "app/platform/Scheduler.hpp"
#include "core/input/Hotkey.hpp"
#include "core/input/KeyboardLayout.hpp"
#include "core/store/CacheClear.hpp"
#include "core/store/FileCopyPolicy.hpp"
#include "core/store/StorageLimits.hpp"

#include <QObject>
#include <QSettings>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hollowmere {

// Every user setting, read once when made. Each setting is stored under its own name; observers
// get a signal per setting and changed(key) for all, at once. The file is written once changes
// have been quiet for writeDelay (a slider dragged across its range writes once), when flush()
// is called, at quit and when the object goes. GUI thread only.
class Preferences : public QObject {
    Q_OBJECT

  public:
    enum class TextSize : int { small = 0, standard = 1, large = 2 };
    enum class SizeUnit : int { mb = 0, gb = 1 };
    enum class ClearAge : int { day = 0, week = 1, month = 2 };

    static constexpr std::array<TextSize, 3> allTextSizes{TextSize::small, TextSize::standard,
                                                          TextSize::large};
    static constexpr std::array<SizeUnit, 2> allSizeUnits{SizeUnit::mb, SizeUnit::gb};
    static constexpr std::array<ClearAge, 3> allClearAges{ClearAge::day, ClearAge::week,
                                                          ClearAge::month};

    static QString label(TextSize size);
    static QString label(SizeUnit unit);
    static QString label(ClearAge age);
    static double scale(TextSize size);
    static std::int64_t bytes(SizeUnit unit);
    static std::int64_t seconds(ClearAge age);

    // Ctrl+Alt plus the key that types v: Ctrl+Shift+V is every terminal's paste and must never
    // be taken globally.
    static constexpr std::uint32_t defaultHotkeyModifiers = Hotkey::cmdKey | Hotkey::optionKey;
    static const std::vector<std::string>& defaultBlacklist();

    // The settings file of the user: $XDG_CONFIG_HOME/Hollowmere/Hollowmere.conf.
    static QString defaultPath();

    // Changes are written to the file after this much quiet.
    static constexpr std::chrono::milliseconds writeDelay{500};

    // Loads every setting from the INI file at `path`. `layout` finds the key that types v for
    // the default shortcut; without one (or when no key types v) the ANSI position 9 is used.
    // `scheduler` times the delayed writes (Qt's timers when null).
    explicit Preferences(const QString& path, const KeyboardLayout* layout = nullptr,
                         Scheduler* scheduler = nullptr, QObject* parent = nullptr);
    // Writes what is still pending.
    ~Preferences() override;

    // Writes the changes not yet written, now.
    void flush();

    // The file behind the settings, for other keys of the application.
    QSettings& settings() { return *settings_; }

    const std::optional<Hotkey>& hotkey() const { return hotkey_; }
    const std::vector<std::string>& blacklist() const { return blacklist_; }
    bool limitSize() const { return limitSize_; }
    std::int64_t maxMegabytes() const { return maxMegabytes_; }
    bool limitAge() const { return limitAge_; }
    std::int64_t maxDays() const { return maxDays_; }
    bool fetchFavicons() const { return fetchFavicons_; }
    TextSize textSize() const { return textSize_; }
    bool keepFileCopies() const { return keepFileCopies_; }
    std::int64_t copyLimit() const { return copyLimit_; }
    SizeUnit copyLimitUnit() const { return copyLimitUnit_; }
    bool autoClearOld() const { return autoClearOld_; }
    ClearAge clearAge() const { return clearAge_; }
    bool clearOldImages() const { return clearOldImages_; }
    std::int64_t clearLargerThan() const { return clearLargerThan_; }
    SizeUnit clearLargerUnit() const { return clearLargerUnit_; }
    bool clearLargeImages() const { return clearLargeImages_; }
    bool clearAllImages() const { return clearAllImages_; }
    double panelOpacity() const { return panelOpacity_; }

    void setHotkey(std::optional<Hotkey> value);
    void setBlacklist(std::vector<std::string> value);
    void setLimitSize(bool value);
    void setMaxMegabytes(std::int64_t value);
    void setLimitAge(bool value);
    void setMaxDays(std::int64_t value);
    void setFetchFavicons(bool value);
    void setTextSize(TextSize value);
    void setKeepFileCopies(bool value);
    void setCopyLimit(std::int64_t value);
    void setCopyLimitUnit(SizeUnit value);
    void setAutoClearOld(bool value);
    void setClearAge(ClearAge value);
    void setClearOldImages(bool value);
    void setClearLargerThan(std::int64_t value);
    void setClearLargerUnit(SizeUnit value);
    void setClearLargeImages(bool value);
    void setClearAllImages(bool value);
    void setPanelOpacity(double value);

    // Read and written straight through, not observed.
    bool didExplainPasting() const;
    void setDidExplainPasting(bool value);

    // What the store is handed. Products that overflow saturate at the largest value.
    StorageLimits storageLimits() const;
    std::optional<FileCopyPolicy> fileCopyPolicy() const;
    std::optional<CacheClear> autoClear() const;
    CacheClear largeClear() const;
    // Whether copies made while this application is in front are ignored (exact comparison).
    bool isBlacklisted(const std::optional<std::string>& appId) const;

  signals:
    void hotkeyChanged();
    void blacklistChanged();
    void limitSizeChanged();
    void maxMegabytesChanged();
    void limitAgeChanged();
    void maxDaysChanged();
    void fetchFaviconsChanged();
    void textSizeChanged();
    void keepFileCopiesChanged();
    void copyLimitChanged();
    void copyLimitUnitChanged();
    void autoClearOldChanged();
    void clearAgeChanged();
    void clearOldImagesChanged();
    void clearLargerThanChanged();
    void clearLargerUnitChanged();
    void clearLargeImagesChanged();
    void clearAllImagesChanged();
    void panelOpacityChanged();

  private:
    void load(const KeyboardLayout* layout);
    void store(const QString& key, const QVariant& value);

    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_;
    // Values set but not yet handed to the file, by key; written together.
    std::map<QString, QVariant> pending_;
    std::unique_ptr<Scheduler::Timer> writeTimer_;
    std::optional<Hotkey> hotkey_;
    std::vector<std::string> blacklist_;
    bool limitSize_ = false;
    std::int64_t maxMegabytes_ = 1000;
    bool limitAge_ = false;
    std::int64_t maxDays_ = 30;
    bool fetchFavicons_ = true;
    TextSize textSize_ = TextSize::standard;
    bool keepFileCopies_ = true;
    std::int64_t copyLimit_ = 100;
    SizeUnit copyLimitUnit_ = SizeUnit::mb;
    bool autoClearOld_ = true;
    ClearAge clearAge_ = ClearAge::month;
    bool clearOldImages_ = false;
    std::int64_t clearLargerThan_ = 2;
    SizeUnit clearLargerUnit_ = SizeUnit::mb;
    bool clearLargeImages_ = true;
    bool clearAllImages_ = false;
    double panelOpacity_ = 0.6;
};

} // namespace hollowmere
