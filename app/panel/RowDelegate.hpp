#pragma once

#include "app/panel/PanelTexts.hpp"

#include <QCache>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace hollowmere {

class EntryIcons;
class PanelViewModel;
struct ClipItem;

// Where everything of one row goes. Computed once from the row's rectangle and used both to
// size the row and to paint it, so the two cannot drift apart.
struct RowLayout {
    // Sizes of the design, before the text scale.
    static constexpr double cornerRadius = 7;
    static constexpr double marginX = 9;
    static constexpr double marginY = 6;
    static constexpr double spacing = 9;
    static constexpr double iconBox = 28;
    static constexpr double smallIcon = 18;
    static constexpr double minimumHeight = 38;
    static constexpr double circle = 18;
    static constexpr double circleSpacing = 3;
    static constexpr double pinMark = 13;

    QRectF background;
    QRectF icon;
    QRectF text;
    QRectF badges;
    // The pin mark of a pinned entry, between the text and the badges; empty otherwise.
    QRectF pin;
    // One per step position, in reading order.
    std::vector<QRectF> circles;

    struct Fonts {
        QFont text;
        QFont badge;
        QFont circle;
    };
    static Fonts fonts(double scale);

    // Every row has room for two lines of text: rows of one height lay out in constant time,
    // however many there are.
    static int height(double scale);

    // `circles` step positions (or none), else a digit badge when `hasDigitBadge`; a pin mark
    // when `pinned`.
    static RowLayout compute(const QRectF& rect, double scale, int circles, bool hasDigitBadge,
                             bool pinned = false);

    // The same layout mirrored within `rect` for a right-to-left language: the icon on the
    // right, the badges on the left, the circles in the reading order.
    RowLayout mirrored(const QRectF& rect) const;
};

// Paints the panel's rows: picture, up to two lines of the entry's text, and its digit badge or
// step-paste circles, in the palette's colours.
class RowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    RowDelegate(PanelViewModel& model, EntryIcons& icons, QObject* parent = nullptr);

    void setScale(double scale);
    double scale() const { return scale_; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    // What a row's picture needs, decoded once per entry.
    struct Art {
        QPixmap thumbnail;
        std::optional<QColor> colour;
    };
    const Art& artFor(const ClipItem& item, qreal devicePixelRatio) const;
    void paintIcon(QPainter& painter, const RowLayout& layout, const ClipItem& item,
                   const QColor& content, qreal devicePixelRatio) const;
    void paintBadges(QPainter& painter, const RowLayout& layout, std::int64_t row,
                     const std::vector<int>& positions, bool selected,
                     const QStyleOptionViewItem& option) const;

    PanelViewModel& model_;
    EntryIcons& icons_;
    double scale_ = 1.0;
    mutable QCache<qint64, Art> art_{400};
    mutable qreal artRatio_ = 0;
};

} // namespace hollowmere
