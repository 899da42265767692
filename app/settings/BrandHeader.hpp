#pragma once

#include <QWidget>

namespace hollowmere {

// The top of the settings window: the application's icon, its name, its version with a short
// tagline, and under them a thin bar shading from the brand accent to the brand yellow.
class BrandHeader : public QWidget {
    Q_OBJECT

  public:
    static constexpr const char* tagline = QT_TR_NOOP("Everything you copied, one shortcut away");

    explicit BrandHeader(QWidget* parent = nullptr);

    // "Version 0.1.0 · " and the tagline.
    static QString versionLine();

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace hollowmere
