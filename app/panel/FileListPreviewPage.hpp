#pragma once

#include <QWidget>

#include <filesystem>

class QScrollArea;
class QVBoxLayout;

namespace hollowmere {

struct PanelPreview;

// A file entry of several files: one line per file with its icon, name and path.
class FileListPreviewPage final : public QWidget {
    Q_OBJECT

  public:
    // More files than this are summed up in one line: a copied folder of thousands must not
    // make thousands of widgets.
    static constexpr int maxListed = 200;

    explicit FileListPreviewPage(QWidget* parent = nullptr);
    void setPreview(const PanelPreview& preview, double scale);

  signals:
    void revealRequested(const std::filesystem::path& path);

  private:
    QScrollArea* scroll_;
};

} // namespace hollowmere
