/*
 * Lists the files of a multi-file entry in a scroll area, one row per file, each with an icon, a
 * middle-elided name and a PathLink whose reveal requests are forwarded. Each setPreview call
 * builds a new column widget and swaps it in for the old one. It stops at maxListed rows and adds
 * one count line for the rest.
 */
#include "app/panel/FileListPreviewPage.hpp"

#include "app/panel/PanelPreview.hpp"
#include "app/panel/PathLink.hpp"
#include "app/widgets/PanelIcons.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hollowmere {

namespace {

// One line of text, cut in the middle when it does not fit.
class MiddleElidedLabel final : public QWidget {
  public:
    // The Ignored horizontal policy lets the layout make the label as narrow as it needs.
    // paintEvent then elides to whatever width it gets, and the tooltip keeps the full text.
    MiddleElidedLabel(const QString& text, const QFont& font, QWidget* parent)
        : QWidget(parent), text_(text) {
        setFont(font);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(font).height());
        setToolTip(text);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(PanelTheme::primaryText(palette()));
        // Middle elision keeps both the start of the name and its extension visible.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, width()));
    }

  private:
    QString text_;
};

} // namespace

FileListPreviewPage::FileListPreviewPage(QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Resizable content with the horizontal bar off makes the column follow the viewport's width,
    // so names elide instead of scrolling sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
}

void FileListPreviewPage::setPreview(const PanelPreview& preview, double scale) {
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(column);
    const double u = PanelTheme::unit();
    rows->setContentsMargins(qRound(14 * u), qRound(14 * u), qRound(14 * u), qRound(14 * u));
    rows->setSpacing(qRound(8 * u));
    const int iconSize = PanelTheme::px(32, scale);
    const QFont nameFont = PanelTheme::font(14, scale);
    int listed = 0;
    for (const auto& file : preview.files) {
        // listed is counted before it is compared, so exactly maxListed rows are made and the loop
        // stops at the next file.
        if (listed++ == maxListed)
            break;
        auto* row = new QHBoxLayout;
        row->setSpacing(qRound(10 * u));
        auto* icon = new QLabel(column);
        icon->setPixmap(PanelIcons::fileIcon(file.path, file.isDirectory)
                            .pixmap(QSize(iconSize, iconSize), column->devicePixelRatioF()));
        icon->setFixedSize(iconSize, iconSize);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(qRound(2 * u));
        texts->addWidget(new MiddleElidedLabel(
            QString::fromStdString(file.path.filename().string()), nameFont, column));
        auto* link = new PathLink(column);
        link->setPath(file.path, file.exists, scale);
        connect(link, &PathLink::revealRequested, this, &FileListPreviewPage::revealRequested);
        texts->addWidget(link);
        row->addLayout(texts, 1);
        rows->addLayout(row);
    }
    // With 250 files, 200 rows are shown and this line reads "… 50 more files", with the number in
    // the locale's format.
    if (preview.files.size() > static_cast<std::size_t>(maxListed)) {
        auto* more = new ToneLabel(
            QStringLiteral("\u2026 %1 more files")
                .arg(QLocale().toString(static_cast<qlonglong>(preview.files.size() - maxListed))),
            ToneLabel::Tone::secondary, column);
        more->setFont(nameFont);
        rows->addWidget(more);
    }
    rows->addStretch(1);
    // takeWidget hands back the previous column, which the scroll area no longer owns, so it is
    // deleted here. On the first call it returns null, and delete does nothing.
    delete scroll_->takeWidget();
    scroll_->setWidget(column);
}

} // namespace hollowmere
