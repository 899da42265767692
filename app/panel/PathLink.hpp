#pragma once

#include <QWidget>

#include <filesystem>

namespace hollowmere {

// A file's full path as a link on one line, cut in the middle when it does not fit, followed by
// "· not found" when nothing is there any more. Clicking it asks to show the path in the file
// manager. It can hold the focus (a screen reader moves it there), and Enter then shows it.
class PathLink final : public QWidget {
    Q_OBJECT

  public:
    explicit PathLink(QWidget* parent = nullptr);

    void setPath(const std::filesystem::path& path, bool exists, double scale);
    const std::filesystem::path& path() const { return path_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  public slots:
    // Asks to show the path, as a click does (Enter or Space when focused, a screen reader's
    // press).
    void activate();

  signals:
    void revealRequested(const std::filesystem::path& path);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QFont linkFont() const;

    std::filesystem::path path_;
    bool exists_ = true;
    double scale_ = 1.0;
};

} // namespace hollowmere
