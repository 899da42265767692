#pragma once

#include "app/panel/PanelPreview.hpp"

#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace hollowmere {

class ScaledImageView;
class ToneLabel;
class Workspace;

// A file entry of one file: a look inside the file, read off the GUI thread. An image is shown
// scaled to fit, a text file's beginning as text, a PDF's first page; anything else as its
// thumbnail, else its type's icon, with name, type and size. A file that is gone says so.
class FilePreviewPage final : public QWidget {
    Q_OBJECT

  public:
    // How much of a text file is shown.
    static constexpr qint64 textBytes = 64 * 1024;
    // The longest side a picture is read at.
    static constexpr int pictureSide = 1600;
    // A PDF page that takes longer to draw is not shown.
    static constexpr std::chrono::seconds pdfTimeLimit{5};

    // What was found in the file; made on a worker thread.
    struct Content {
        enum class Kind { picture, text, thumbnail, icon };
        Kind kind = Kind::icon;
        QImage image;
        QString text;
    };
    // Any thread: reads the file described by `facts`.
    static Content read(const PanelPreview::FileFacts& facts, Workspace* workspace);

    FilePreviewPage(Workspace* workspace, QWidget* parent = nullptr);

    // `facts` absent: the file was moved or deleted.
    void setFile(const std::optional<PanelPreview::FileFacts>& facts, double scale);

    // The content shown once the read is done; for tests.
    const std::optional<Content::Kind>& shownKind() const { return shownKind_; }

  signals:
    void contentShown();

  private:
    void showContent(const Content& content);

    Workspace* workspace_;
    std::optional<PanelPreview::FileFacts> facts_;
    double scale_ = 1.0;
    std::optional<Content::Kind> shownKind_;
    std::shared_ptr<std::atomic<int>> generation_;

    QStackedLayout* stack_;
    QWidget* loading_;
    ScaledImageView* picture_;
    QPlainTextEdit* text_;
    QWidget* card_;
    QLabel* cardIcon_;
    ToneLabel* cardName_;
    ToneLabel* cardKind_;
    QWidget* missing_;
    QLabel* missingIcon_;
    ToneLabel* missingText_;
};

} // namespace hollowmere
