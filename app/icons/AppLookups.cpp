/*
 * Reads the installed desktop entries on a thread-pool thread into an immutable index of three
 * maps, hands it to the GUI thread through a future watcher, and answers icon and name lookups
 * from it, caching each hit per id. A lookup tries the id, then a window class, then the id in
 * lower case. A miss re-reads the entries once the index is older than rescanAfter_, and each
 * finished read replaces the index and emits indexChanged().
 */
#include "app/icons/AppLookups.hpp"

#include <QFileInfo>
#include <QLocale>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>

namespace hollowmere {

struct AppLookups::Index {
    std::unordered_map<std::string, DesktopEntry> byId;
    std::unordered_map<std::string, std::string> byWindowClass;
    std::unordered_map<std::string, std::string> byFoldedId;

    static std::shared_ptr<const Index> read(const InstalledApps& apps,
                                             const std::vector<std::string>& locales) {
        auto index = std::make_shared<Index>();
        // emplace keeps the first entry for a repeated window class or folded id, so a later entry
        // cannot take over that key.
        for (DesktopEntry& entry : apps.entries(locales)) {
            if (entry.wmClass)
                index->byWindowClass.emplace(*entry.wmClass, entry.id);
            index->byFoldedId.emplace(QString::fromStdString(entry.id).toLower().toStdString(),
                                      entry.id);
            // The id is copied before the entry is moved into the map, because both the key and
            // the value come from the same entry.
            std::string id = entry.id;
            index->byId.emplace(std::move(id), std::move(entry));
        }
        return index;
    }
};

QIcon AppLookups::iconNamed(const std::string& value) {
    if (value.empty())
        return {};
    const QString name = QString::fromStdString(value);
    if (QFileInfo(name).isAbsolute())
        return QFileInfo(name).isFile() ? QIcon(name) : QIcon();
    return QIcon::fromTheme(name);
}

AppLookups::AppLookups(std::shared_ptr<const InstalledApps> apps,
                       std::chrono::milliseconds rescanAfter, QObject* parent)
    : QObject(parent), apps_(std::move(apps)), rescanAfter_(rescanAfter) {
    connect(&watcher_, &QFutureWatcherBase::finished, this, [this] {
        // A read that yields no result leaves the old index and loadedAt_ untouched and emits
        // nothing.
        if (watcher_.future().resultCount() == 0)
            return;
        index_ = watcher_.future().result();
        loadedAt_ = std::chrono::steady_clock::now();
        emit indexChanged();
    });
    load();
}

AppLookups::~AppLookups() {
    // The reading goes on without anyone to tell; its result is simply dropped.
    watcher_.disconnect(this);
}

std::vector<std::string> AppLookups::entryLocales() {
    std::vector<std::string> locales;
    const auto add = [&](const std::string& locale) {
        if (!locale.empty() && std::find(locales.begin(), locales.end(), locale) == locales.end())
            locales.push_back(locale);
    };
    for (QString language : QLocale::system().uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        add(language.toStdString());
    }
    // Each language alone after all its regional forms.
    const std::vector<std::string> regional = locales;
    // For uiLanguages {"pt-BR", "en-US"} this gives pt_BR, en_US, pt, en; a language with no
    // region, such as "de", yields itself and is skipped as a duplicate.
    for (const std::string& locale : regional)
        add(locale.substr(0, locale.find('_')));
    return locales;
}

void AppLookups::load() {
    // At most one read runs at a time: a miss during a read starts nothing and waits for that
    // read's result.
    if (watcher_.isRunning())
        return;
    auto promise = std::make_shared<QPromise<std::shared_ptr<const Index>>>();
    watcher_.setFuture(promise->future());
    // The entries source and the locales are captured by value, so the pool thread never touches
    // this object.
    QThreadPool::globalInstance()->start([promise, apps = apps_, locales = entryLocales()] {
        promise->start();
        promise->addResult(Index::read(*apps, locales));
        promise->finish();
    });
}

const DesktopEntry* AppLookups::find(const std::string& appId) const {
    if (!index_)
        return nullptr;
    const auto entry = [this](const std::string& id) -> const DesktopEntry* {
        const auto it = index_->byId.find(id);
        return it == index_->byId.end() ? nullptr : &it->second;
    };
    if (const DesktopEntry* byId = entry(appId))
        return byId;
    if (const auto it = index_->byWindowClass.find(appId); it != index_->byWindowClass.end())
        return entry(it->second);
    const std::string folded = QString::fromStdString(appId).toLower().toStdString();
    if (const auto it = index_->byFoldedId.find(folded); it != index_->byFoldedId.end())
        return entry(it->second);
    return nullptr;
}

void AppLookups::missed() {
    // Without an index nothing is re-read here; with the default 60 s, a miss 61 s after the last
    // load starts a new read.
    if (index_ && std::chrono::steady_clock::now() - loadedAt_ >= rescanAfter_)
        load();
}

std::optional<QIcon> AppLookups::appIcon(const std::optional<std::string>& appId) {
    if (!appId)
        return std::nullopt;
    if (const auto it = icons_.find(*appId); it != icons_.end())
        return it->second;
    if (const DesktopEntry* entry = find(*appId)) {
        const QIcon icon = iconNamed(entry->icon);
        // A null icon is not cached, so an entry whose icon the theme lacks is looked up again
        // next time and counts as a miss.
        if (!icon.isNull()) {
            icons_.emplace(*appId, icon);
            return icon;
        }
    }
    missed();
    return std::nullopt;
}

std::optional<QString> AppLookups::appName(const std::optional<std::string>& appId) {
    if (!appId)
        return std::nullopt;
    if (const auto it = names_.find(*appId); it != names_.end())
        return it->second;
    if (const DesktopEntry* entry = find(*appId); entry && !entry->name.empty()) {
        const QString name = QString::fromStdString(entry->name);
        names_.emplace(*appId, name);
        return name;
    }
    missed();
    return std::nullopt;
}

} // namespace hollowmere
