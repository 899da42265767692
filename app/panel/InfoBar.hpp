#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace hollowmere {

class EntryIcons;
class ToneLabel;
struct PanelPreview;

// The line under the preview: where the entry came from, what it is, how often it was used and
// when last.
class InfoBar final : public QWidget {
    Q_OBJECT

  public:
    InfoBar(EntryIcons& icons, QWidget* parent = nullptr);

    void setPreview(const PanelPreview& preview, double scale, std::int64_t nowMillis);
    // When the entry was last used, as shown ("5 min. ago"); for tests.
    QString timeText() const;

  private:
    EntryIcons& icons_;
    QLabel* appIcon_;
    ToneLabel* appName_;
    ToneLabel* appDot_;
    ToneLabel* details_;
    ToneLabel* usage_;
    ToneLabel* usageDot_;
    ToneLabel* time_;
};

} // namespace hollowmere
