#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace hollowmere {

// The small pictures a row shows beside an entry: the icon of the website a copied link points
// to, and the icon and name of the application an entry was copied from. Answers come from
// memory and never wait; a lookup that starts work elsewhere (a download) reports its result
// through changed(). GUI thread.
class EntryIcons : public QObject {
    Q_OBJECT

  public:
    ~EntryIcons() override = default;

    // The website icon for the link a text entry holds (its preview text); null when none.
    virtual QIcon websiteIcon(const std::string& text) = 0;
    // The icon of the application with this id (a desktop-file id or window class); null when
    // unknown.
    virtual QIcon appIcon(const std::string& appId) = 0;
    // Its display name; absent when unknown.
    virtual std::optional<QString> appName(const std::string& appId) = 0;

  signals:
    // Icons were found or dropped: rows redraw.
    void changed();

  protected:
    explicit EntryIcons(QObject* parent = nullptr) : QObject(parent) {}
};

// Finds nothing: every row falls back to its generic icon.
class NoEntryIcons final : public EntryIcons {
  public:
    explicit NoEntryIcons(QObject* parent = nullptr) : EntryIcons(parent) {}
    QIcon websiteIcon(const std::string&) override { return {}; }
    QIcon appIcon(const std::string&) override { return {}; }
    std::optional<QString> appName(const std::string&) override { return std::nullopt; }
};

} // namespace hollowmere
