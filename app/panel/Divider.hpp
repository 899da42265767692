#pragma once

#include <QWidget>

namespace hollowmere {

// A hairline between parts of the panel, in the palette's text colour at low opacity.
class Divider final : public QWidget {
    Q_OBJECT

  public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Qt::Orientation orientation_;
};

} // namespace hollowmere
