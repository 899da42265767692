/*
 * Keeps the user's settings in an INI file through QSettings. The constructor reads every setting
 * into its member once, accepting typed values or strings, and uses a default for anything missing
 * or malformed. Each setter changes the member, emits its change signal, puts the value into the
 * pending map and schedules a flush after writeDelay. The destructor and application quit also
 * flush, so queued changes reach the file. Getters derived from the settings turn the stored
 * counts and units into bytes and seconds, saturating instead of wrapping on overflow.
 */
#include "app/base/Preferences.hpp"

#include "app/platform/QtScheduler.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hollowmere {

namespace {

// These are decimal units: a megabyte is 10^6 bytes, the same as bytes(SizeUnit::mb).
constexpr std::int64_t bytesPerMegabyte = 1'000'000;
constexpr std::int64_t secondsPerDay = 86'400;
// Kept file copies start bounded as the command line's are, in the settings' unit.
constexpr std::int64_t defaultCopyLimitMegabytes =
    FileCopyPolicy::defaultMaxBytes / bytesPerMegabyte;

// Settings read back from an INI file are strings; values set in this process keep their
// type. Both forms are accepted, anything else is "not of the right kind".
std::optional<bool> readBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // Case and surrounding spaces are ignored, so " True " reads as true. "1" and "yes" give
        // nullopt here and are left to readLooseBool.
        if (text.compare("true", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare("false", Qt::CaseInsensitive) == 0)
            return false;
    }
    return std::nullopt;
}

// Only integer types and strings are accepted. A double such as 2.5 gives nullopt rather than
// being truncated. A string must parse in full after trimming, so "12MB" gives nullopt.
std::optional<std::int64_t> readInt(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qlonglong number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> readDouble(const QVariant& value) {
    bool ok = false;
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        number = value.toDouble(&ok);
        break;
    case QMetaType::QString:
        number = value.toString().trimmed().toDouble(&ok);
        break;
    default:
        break;
    }
    // Non-finite numbers are rejected as well as unparsable ones, so an infinite or NaN value
    // falls back to the caller's default.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// The loose reading a plain "is this on" check gives: true, yes or a non-zero number.
bool readLooseBool(const QVariant& value) {
    // The checks run in order: a strict bool, then an integer ("2" is on, "0" is off), then "yes".
    // Anything else, including an absent key, is off.
    if (const auto strict = readBool(value))
        return *strict;
    if (const auto number = readInt(value))
        return *number != 0;
    return value.typeId() == QMetaType::QString &&
           value.toString().trimmed().compare("yes", Qt::CaseInsensitive) == 0;
}

// A stored number maps only to one of the listed cases. An out-of-range number such as 7, or a
// non-integer, gives the fallback instead of an unlisted enum value.
template <typename Enum, std::size_t N>
Enum readEnum(const QVariant& value, const std::array<Enum, N>& cases, Enum fallback) {
    if (const auto raw = readInt(value))
        for (const Enum candidate : cases)
            if (static_cast<std::int64_t>(candidate) == *raw)
                return candidate;
    return fallback;
}

// On overflow the result clamps to the extreme that matches the product's sign. For example, 10^13
// MB times 10^6 overflows int64 and becomes INT64_MAX, and a negative times a positive clamps to
// INT64_MIN.
std::int64_t saturatingProduct(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                                  : std::numeric_limits<std::int64_t>::max();
    return product;
}

QStringList toQt(const std::vector<std::string>& list) {
    QStringList out;
    for (const auto& item : list)
        out << QString::fromStdString(item);
    return out;
}

} // namespace

const std::vector<std::string>& Preferences::defaultBlacklist() {
    // The first five name password managers elsewhere; the rest are the ids the window of
    // each common Linux password manager resolves to (desktop-file id, or window class where
    // the package installs no matching desktop file).
    static const std::vector<std::string> list{
        "com.apple.keychainaccess",
        "com.apple.Passwords",
        "com.1password.1password",
        "com.agilebits.onepassword7",
        "com.bitwarden.desktop",
        "org.keepassxc.KeePassXC",
        "bitwarden",
        "bitwarden_bitwarden",
        "Bitwarden",
        "1password",
        "1Password",
        "KeePass2",
        "keepass2", // KeePass 2's window where keepass2.desktop is installed
        "org.gnome.seahorse.Application",
    };
    return list;
}

QString Preferences::label(TextSize size) {
    switch (size) {
    case TextSize::small:
        return tr("Small");
    case TextSize::standard:
        return tr("Default");
    case TextSize::large:
        return tr("Large");
    }
    // Reached only for a value outside the enum's cases, which yields an empty label.
    return {};
}

QString Preferences::label(SizeUnit unit) {
    // Unit names are the same in every language and are not translated.
    return unit == SizeUnit::gb ? "GB" : "MB";
}

QString Preferences::label(ClearAge age) {
    switch (age) {
    case ClearAge::day:
        return tr("1 day");
    case ClearAge::week:
        return tr("1 week");
    case ClearAge::month:
        return tr("1 month");
    }
    return {};
}

// Multipliers on the base text size: small shrinks it by a tenth and large enlarges it by a fifth.
double Preferences::scale(TextSize size) {
    switch (size) {
    case TextSize::small:
        return 0.9;
    case TextSize::standard:
        return 1.0;
    case TextSize::large:
        return 1.2;
    }
    return 1.0;
}

std::int64_t Preferences::bytes(SizeUnit unit) {
    // A decimal gigabyte is 10^9 bytes, a thousand megabytes.
    return unit == SizeUnit::gb ? 1'000'000'000 : bytesPerMegabyte;
}

std::int64_t Preferences::seconds(ClearAge age) {
    switch (age) {
    case ClearAge::day:
        return secondsPerDay;
    case ClearAge::week:
        return 7 * secondsPerDay;
    case ClearAge::month:
        // A month counts as 30 days, which is 2,592,000 seconds.
        return 30 * secondsPerDay;
    }
    // A value outside the cases is treated as a month, the same as clearAge's default.
    return 30 * secondsPerDay;
}

QString Preferences::defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath("Hollowmere/Hollowmere.conf");
}

// Without a given scheduler, the object creates one of its own and owns it. scheduler_ points at
// whichever scheduler is used, and relies on ownScheduler_ being initialised first.
Preferences::Preferences(const QString& path, const KeyboardLayout* layout, Scheduler* scheduler,
                         QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)),
      ownScheduler_(scheduler ? nullptr : std::make_unique<QtScheduler>()),
      scheduler_(scheduler ? scheduler : ownScheduler_.get()) {
    // load reads each setting from the file into its member once, here.
    load(layout);
    // A quit from the tray writes what the last half second changed.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Preferences::flush);
}

Preferences::~Preferences() {
    // Writes the changes still waiting on the timer, so none is lost when the object goes before
    // the delay has run out.
    flush();
}

void Preferences::flush() {
    writeTimer_.reset();
    // With nothing pending, for example a second flush or a quit with no changes, the file is not
    // touched.
    if (pending_.empty())
        return;
    // Each key is written once, with its latest value, because store() overwrites earlier values
    // in the map.
    for (const auto& [key, value] : pending_)
        settings_->setValue(key, value);
    pending_.clear();
    // sync() writes the file now instead of leaving it to QSettings' own deferred write.
    settings_->sync();
}

void Preferences::load(const KeyboardLayout* layout) {
    QSettings& s = *settings_;

    // The default shortcut uses the code the layout gives for "v", else the fixed code 9, together
    // with defaultHotkeyModifiers.
    const auto defaultHotkey = [layout] {
        std::uint32_t keyCode = 9;
        if (layout)
            if (const auto code = layout->keyCode("v", true))
                keyCode = *code;
        return Hotkey{keyCode, defaultHotkeyModifiers};
    };
    // An absent key gives the default shortcut. Empty stored data is the user's explicit "no
    // shortcut" and stays distinct from absent.
    if (!s.contains("hotkey")) {
        hotkey_ = defaultHotkey();
    } else {
        // Empty data means "no shortcut"; anything undecodable falls back to the default.
        const QVariant stored = s.value("hotkey");
        std::optional<QByteArray> data;
        // Values read back from the INI file are strings, which are converted to UTF-8 bytes. Any
        // other type leaves data unset and falls to the default shortcut.
        if (stored.typeId() == QMetaType::QByteArray)
            data = stored.toByteArray();
        else if (stored.typeId() == QMetaType::QString)
            data = stored.toString().toUtf8();
        if (data && data->isEmpty())
            hotkey_ = std::nullopt;
        else if (const auto decoded = data ? Hotkey::fromJSON(data->toStdString()) : std::nullopt)
            hotkey_ = decoded;
        else
            hotkey_ = defaultHotkey();
    }

    // Only a missing key gives the default list. A present key, even one holding an empty value,
    // replaces it.
    if (!s.contains("blacklist")) {
        blacklist_ = defaultBlacklist();
    } else {
        // An emptied list is written as an invalid value and one item as a plain string.
        const QVariant stored = s.value("blacklist");
        blacklist_.clear();
        if (stored.typeId() == QMetaType::QStringList) {
            for (const QString& item : stored.toStringList())
                blacklist_.push_back(item.toStdString());
        } else if (stored.typeId() == QMetaType::QString) {
            if (!stored.toString().isEmpty())
                blacklist_.push_back(stored.toString().toStdString());
        } else if (stored.isValid()) {
            // A valid value of another type, such as a number, cannot be read as a list and
            // restores the default. An invalid value means the user emptied the list, so it stays
            // empty.
            blacklist_ = defaultBlacklist();
        }
    }

    // These readers are strict: a value of the wrong kind gives the fallback rather than a loose
    // conversion.
    const auto boolean = [&s](const char* key, bool fallback) {
        return readBool(s.value(key)).value_or(fallback);
    };
    const auto integer = [&s](const char* key, std::int64_t fallback) {
        return readInt(s.value(key)).value_or(fallback);
    };

    // The two limit switches are read loosely, so an absent key is off and "yes" or 1 is on.
    limitSize_ = readLooseBool(s.value("limitSize"));
    // Amounts are kept even while their switch is off; storageLimits() applies them only when the
    // switch is on.
    maxMegabytes_ = integer("maxMegabytes", 1000);
    limitAge_ = readLooseBool(s.value("limitAge"));
    maxDays_ = integer("maxDays", 30);
    fetchFavicons_ = boolean("fetchFavicons", true);
    // Enums are stored as their integer values by the setters and read back through readEnum, so
    // an unknown number gives the listed default.
    textSize_ = readEnum(s.value("textSize"), allTextSizes, TextSize::standard);
    keepFileCopies_ = boolean("keepFileCopies", true);
    copyLimit_ = integer("copyLimit", defaultCopyLimitMegabytes);
    copyLimitUnit_ = readEnum(s.value("copyLimitUnit"), allSizeUnits, SizeUnit::mb);
    autoClearOld_ = boolean("autoClearOld", true);
    clearAge_ = readEnum(s.value("clearAge"), allClearAges, ClearAge::month);
    clearOldImages_ = boolean("clearOldImages", false);
    clearLargerThan_ = integer("clearLargerThan", 2);
    clearLargerUnit_ = readEnum(s.value("clearLargerUnit"), allSizeUnits, SizeUnit::mb);
    clearLargeImages_ = boolean("clearLargeImages", true);
    clearAllImages_ = boolean("clearAllImages", false);
    // Any finite number read is kept as the opacity; only a missing, unparsable or non-finite
    // value gives 0.6.
    panelOpacity_ = readDouble(s.value("panelOpacity")).value_or(0.6);
}

void Preferences::store(const QString& key, const QVariant& value) {
    // Held until the changes settle: QSettings would write the whole file on the next turn of
    // the event loop after every setValue().
    pending_[key] = value;
    // Each store replaces the previous timer handle with a new one. A flush that finds pending_
    // empty does nothing, so extra firings write nothing.
    writeTimer_ = scheduler_->after(writeDelay, [this] { flush(); });
}

// Each setter: value in place, observers told, then the file written once changes settle.
#define HOLLOWMERE_SETTER(Name, member, Type, key, stored)                                         \
    void Preferences::set##Name(Type value) {                                                      \
        member = std::move(value);                                                                 \
        emit key##Changed();                                                                       \
        store(QStringLiteral(#key), stored);                                                       \
    }

// Each stored expression reads the member after it has been assigned, so it sees the new value. No
// shortcut is written as empty bytes, which load reads back as nullopt rather than the default.
HOLLOWMERE_SETTER(Hotkey, hotkey_, std::optional<Hotkey>, hotkey,
                  hotkey_ ? QByteArray::fromStdString(hotkey_->toJSON()) : QByteArray())
HOLLOWMERE_SETTER(Blacklist, blacklist_, std::vector<std::string>, blacklist, toQt(blacklist_))
HOLLOWMERE_SETTER(LimitSize, limitSize_, bool, limitSize, limitSize_)
HOLLOWMERE_SETTER(MaxMegabytes, maxMegabytes_, std::int64_t, maxMegabytes,
                  QVariant::fromValue<qlonglong>(maxMegabytes_))
HOLLOWMERE_SETTER(LimitAge, limitAge_, bool, limitAge, limitAge_)
HOLLOWMERE_SETTER(MaxDays, maxDays_, std::int64_t, maxDays,
                  QVariant::fromValue<qlonglong>(maxDays_))
HOLLOWMERE_SETTER(FetchFavicons, fetchFavicons_, bool, fetchFavicons, fetchFavicons_)
HOLLOWMERE_SETTER(TextSize, textSize_, TextSize, textSize, static_cast<int>(textSize_))
HOLLOWMERE_SETTER(KeepFileCopies, keepFileCopies_, bool, keepFileCopies, keepFileCopies_)
HOLLOWMERE_SETTER(CopyLimit, copyLimit_, std::int64_t, copyLimit,
                  QVariant::fromValue<qlonglong>(copyLimit_))
HOLLOWMERE_SETTER(CopyLimitUnit, copyLimitUnit_, SizeUnit, copyLimitUnit,
                  static_cast<int>(copyLimitUnit_))
HOLLOWMERE_SETTER(AutoClearOld, autoClearOld_, bool, autoClearOld, autoClearOld_)
HOLLOWMERE_SETTER(ClearAge, clearAge_, ClearAge, clearAge, static_cast<int>(clearAge_))
HOLLOWMERE_SETTER(ClearOldImages, clearOldImages_, bool, clearOldImages, clearOldImages_)
HOLLOWMERE_SETTER(ClearLargerThan, clearLargerThan_, std::int64_t, clearLargerThan,
                  QVariant::fromValue<qlonglong>(clearLargerThan_))
HOLLOWMERE_SETTER(ClearLargerUnit, clearLargerUnit_, SizeUnit, clearLargerUnit,
                  static_cast<int>(clearLargerUnit_))
HOLLOWMERE_SETTER(ClearLargeImages, clearLargeImages_, bool, clearLargeImages, clearLargeImages_)
HOLLOWMERE_SETTER(ClearAllImages, clearAllImages_, bool, clearAllImages, clearAllImages_)
HOLLOWMERE_SETTER(PanelOpacity, panelOpacity_, double, panelOpacity, panelOpacity_)

#undef HOLLOWMERE_SETTER

// The key keeps the name that settings files already hold.
static const QString explainedPastingKey = QStringLiteral("didPromptAccessibility");

bool Preferences::didExplainPasting() const {
    settings_->sync(); // another process (or an earlier run) may have written it
    // Read loosely, so true, yes or 1 count. An absent key reads false, so a first start explains
    // pasting.
    return readLooseBool(settings_->value(explainedPastingKey));
}

void Preferences::setDidExplainPasting(bool value) {
    // Written at once: it decides whether the next start explains pasting again.
    settings_->setValue(explainedPastingKey, value);
    // This write goes straight through settings_ and skips pending_ and the timer. The sync writes
    // the file at once, but values still waiting in pending_ are not among them.
    settings_->sync();
}

// Each limit is set only when it is switched on and at least 1; zero or a negative amount leaves
// that limit unset. For example, 500 MB gives maxBytes 500,000,000, and 30 days gives
// maxAgeSeconds 2,592,000.
StorageLimits Preferences::storageLimits() const {
    StorageLimits limits;
    if (limitSize_ && maxMegabytes_ >= 1)
        limits.maxBytes = saturatingProduct(maxMegabytes_, bytesPerMegabyte);
    if (limitAge_ && maxDays_ >= 1)
        limits.maxAgeSeconds = saturatingProduct(maxDays_, secondsPerDay);
    return limits;
}

std::optional<FileCopyPolicy> Preferences::fileCopyPolicy() const {
    // A limit below 1 turns copies off just as the switch does. A limit of 2 in GB gives
    // 2,000,000,000 bytes.
    if (!keepFileCopies_ || copyLimit_ < 1)
        return std::nullopt;
    return FileCopyPolicy{saturatingProduct(copyLimit_, bytes(copyLimitUnit_))};
}

std::optional<CacheClear> Preferences::autoClear() const {
    if (!autoClearOld_)
        return std::nullopt;
    // Clears by age only and leaves the size bound empty; for example, a week gives 604,800
    // seconds.
    return CacheClear{seconds(clearAge_), std::nullopt, clearOldImages_};
}

// Clears by size only, with no age bound. A negative threshold is raised to 0 before scaling, so 2
// MB gives 2,000,000 bytes and -5 gives 0.
CacheClear Preferences::largeClear() const {
    return CacheClear{
        std::nullopt,
        saturatingProduct(std::max<std::int64_t>(clearLargerThan_, 0), bytes(clearLargerUnit_)),
        clearLargeImages_};
}

bool Preferences::isBlacklisted(const std::optional<std::string>& appId) const {
    if (!appId)
        return false;
    // Matching is exact and case-sensitive, which is why the default list holds some ids in more
    // than one casing. An unknown app is never blacklisted.
    return std::find(blacklist_.begin(), blacklist_.end(), *appId) != blacklist_.end();
}

} // namespace hollowmere
