#pragma once

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

class QStackedWidget;

namespace hollowmere {

class ColorPreviewPage;
class EntryIcons;
class FileListPreviewPage;
class FilePreviewPage;
class ImagePreviewPage;
class InfoBar;
class PathLink;
class Preferences;
class TextPreviewPage;
class ToneLabel;
class Workspace;
struct PanelPreview;

// The right half of the panel: the selected entry's content, one small page per kind, over
// the info bar.
class PreviewPane final : public QWidget {
    Q_OBJECT

  public:
    PreviewPane(Preferences& prefs, EntryIcons& icons, Workspace* workspace,
                QWidget* parent = nullptr);

    // Null: "Nothing selected".
    void setPreview(std::shared_ptr<const PanelPreview> preview, double scale);
    // The clock that "5 min. ago" is counted against (milliseconds since 1970); the history's
    // own unless pictures of the program need a fixed one. The preview shown is redrawn.
    void setClock(std::function<std::int64_t()> clock);

    // The page shown now, for tests.
    QWidget* currentPage() const;
    TextPreviewPage* textPage() const { return text_; }
    FilePreviewPage* filePage() const { return file_; }
    ToneLabel* keepStatusLine() const { return keepStatus_; }
    InfoBar* infoBar() const { return info_; }

  signals:
    void revealRequested(const std::filesystem::path& path);

  private:
    void showPage(QWidget* page);

    Preferences& prefs_;
    std::shared_ptr<const PanelPreview> preview_;
    double scale_ = 1.0;
    std::function<std::int64_t()> clock_;
    QStackedWidget* pages_;
    ToneLabel* nothing_;
    TextPreviewPage* text_;
    ColorPreviewPage* colour_;
    ImagePreviewPage* image_;
    FilePreviewPage* file_;
    FileListPreviewPage* fileList_;
    QWidget* divider_;
    QWidget* fileFooter_;
    PathLink* pathLink_;
    ToneLabel* keepStatus_;
    InfoBar* info_;
};

} // namespace hollowmere
