#pragma once

#include <QWidget>

namespace hollowmere {

class PanelViewModel;

// The line of key hints at the panel's foot; while step-paste digits are collected, the digits
// so far and how to go on. Hints that do not fit the width are left out rather than cut.
class PanelFooter final : public QWidget {
    Q_OBJECT

  public:
    explicit PanelFooter(PanelViewModel& model, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The hints drawn at the current width, for tests.
    QStringList shownHints() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Piece;
    std::vector<Piece> pieces() const;
    void updateAccessibleText();

    PanelViewModel& model_;
};

} // namespace hollowmere
