#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSizeGrip;

namespace hollowmere {

class EntryIcons;
class PanelView;
class PanelViewModel;
class Preferences;
class SearchModeBadge;
class Workspace;

// The floating panel: a frameless window that stays above everything, with the search field,
// the mode badge and the panel's view below them. It only relays gestures; the controller
// decides what they do.
class PanelWindow final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int defaultWidth = 780;
    static constexpr int defaultHeight = 460;
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 320;
    static constexpr const char* placeholder =
        QT_TR_NOOP("Search clipboard history, or filter with image:  link:  docx:  file:");

    PanelWindow(PanelViewModel& model, Preferences& prefs, EntryIcons& icons, Workspace* workspace,
                QWidget* parent = nullptr);

    QLineEdit* searchField() const { return field_; }
    PanelView* view() const { return view_; }
    SearchModeBadge* badge() const { return badge_; }

    // The tint behind everything: see-through by `opacity` only where a compositing manager
    // shows what lies behind the window, and never so much that secondary text gets hard to
    // read over any backdrop; opaque otherwise, and when the desktop asks for high contrast.
    void setTint(bool compositing, double opacity, bool highContrast = false);
    // Whether the panel can be resized by hand (its grip shows); otherwise it keeps its present
    // size, which a tiling compositor needs to float it rather than tile it.
    void setResizable(bool resizable);
    double tintAlpha() const;

  signals:
    // The window lost the keyboard focus to another window.
    void deactivated();
    void activated();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void placeOverlays();
    void placeSearchRow();
    void updateSearchIcon();

    QLabel* searchIcon_;
    QLineEdit* field_;
    SearchModeBadge* badge_;
    PanelView* view_;
    QSizeGrip* grip_;
    QHBoxLayout* search_ = nullptr;
    double opacity_ = 1.0;
    bool highContrast_ = false;
    bool rounded_ = false;
};

} // namespace hollowmere
