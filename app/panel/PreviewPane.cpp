/*
 * Shows the selected entry on one of six stacked pages: a centred "Nothing selected" label, text,
 * colour, image, a single file or a list of files. Below the pages sit a divider and the info bar,
 * and for files a footer holding the path link and the keep status line. setPreview is the one
 * entry point. It keeps the shared preview and the scale, hides the footer, picks the page from
 * the entry's kind and the preview's contents, and last hands the info bar the current time from
 * the set clock or the history's own. Reveal requests from the path link and the file list are
 * passed on as the pane's own signal.
 */
#include "app/panel/PreviewPane.hpp"

#include "app/base/Preferences.hpp"
#include "app/panel/ColorPreviewPage.hpp"
#include "app/panel/Divider.hpp"
#include "app/panel/FileListPreviewPage.hpp"
#include "app/panel/FilePreviewPage.hpp"
#include "app/panel/ImagePreviewPage.hpp"
#include "app/panel/InfoBar.hpp"
#include "app/panel/PanelPreview.hpp"
#include "app/panel/PanelTexts.hpp"
#include "app/panel/PathLink.hpp"
#include "app/panel/TextPreviewPage.hpp"
#include "app/widgets/AccessibleRole.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"
#include "core/store/HistoryStore.hpp"

#include <QCoreApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace hollowmere {

PreviewPane::PreviewPane(Preferences& prefs, EntryIcons& icons, Workspace* workspace,
                         QWidget* parent)
    : QWidget(parent), prefs_(prefs), pages_(new QStackedWidget(this)),
      nothing_(new ToneLabel(tr("Nothing selected"), ToneLabel::Tone::secondary)),
      text_(new TextPreviewPage), colour_(new ColorPreviewPage), image_(new ImagePreviewPage),
      file_(new FilePreviewPage(workspace)), fileList_(new FileListPreviewPage),
      divider_(new Divider(Qt::Horizontal, this)), fileFooter_(new QWidget(this)),
      pathLink_(new PathLink(fileFooter_)),
      keepStatus_(new ToneLabel(ToneLabel::Tone::secondary, fileFooter_)),
      info_(new InfoBar(icons, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pages_, 1);
    layout->addWidget(divider_);
    layout->addWidget(fileFooter_);
    layout->addWidget(info_);
    nothing_->setAlignment(Qt::AlignCenter);
    // The order here is the stack's index order, but pages are always chosen by widget, not by
    // index.
    for (QWidget* page : {static_cast<QWidget*>(nothing_), static_cast<QWidget*>(text_),
                          static_cast<QWidget*>(colour_), static_cast<QWidget*>(image_),
                          static_cast<QWidget*>(file_), static_cast<QWidget*>(fileList_)})
        pages_->addWidget(page);

    // Margins and spacing follow the theme unit; e.g. at a unit of 1.5 the sides are 18 pixels in
    // and the rows 6 apart.
    auto* footer = new QVBoxLayout(fileFooter_);
    const double u = PanelTheme::unit();
    footer->setContentsMargins(qRound(12 * u), qRound(8 * u), qRound(12 * u), qRound(8 * u));
    footer->setSpacing(qRound(4 * u));
    footer->addWidget(pathLink_);
    footer->addWidget(keepStatus_);
    keepStatus_->setWordWrap(true);
    keepStatus_->setTextFormat(Qt::PlainText);

    connect(pathLink_, &PathLink::revealRequested, this, &PreviewPane::revealRequested);
    connect(fileList_, &FileListPreviewPage::revealRequested, this, &PreviewPane::revealRequested);
    AccessibleRole::set(this, QAccessible::Grouping);
    setAccessibleName(QCoreApplication::translate("PreviewPane", "Preview"));
    // Starts on the empty page, so the divider, info bar and footer stay hidden until a preview
    // arrives.
    setPreview(nullptr, 1.0);
}

QWidget* PreviewPane::currentPage() const {
    return pages_->currentWidget();
}

void PreviewPane::showPage(QWidget* page) {
    pages_->setCurrentWidget(page);
    // The divider and info bar belong to an entry, so they hide only on the empty page; setPreview
    // handles the file footer itself.
    const bool entry = page != nothing_;
    divider_->setVisible(entry);
    info_->setVisible(entry);
}

void PreviewPane::setClock(std::function<std::int64_t()> clock) {
    clock_ = std::move(clock);
    // Redraws the current preview so the age shown in the info bar follows the new clock.
    setPreview(preview_, scale_);
}

void PreviewPane::setPreview(std::shared_ptr<const PanelPreview> preview, double scale) {
    preview_ = std::move(preview);
    scale_ = scale;
    // Hidden by default; only the file branch shows it again.
    fileFooter_->setVisible(false);
    if (!preview_) {
        setAccessibleDescription(nothing_->text());
        nothing_->setFont(PanelTheme::font(13));
        showPage(nothing_);
        // The pages hidden now let their content go: a large text or picture is not kept for
        // nobody (the panel drops its preview when it closes).
        text_->clear();
        image_->setImage({}, false, scale);
        file_->setFile(std::nullopt, scale);
        return;
    }
    const PanelPreview& p = *preview_;
    // Screen readers get the entry's details as the pane's description.
    setAccessibleDescription(PanelTexts::details(p));
    switch (p.item.kind) {
    case ClipKind::text:
        // A text that parses as a colour is shown as a swatch instead of as text.
        if (p.color) {
            colour_->setColour(*p.color, scale);
            showPage(colour_);
        } else {
            text_->setPreview(p, scale);
            showPage(text_);
        }
        break;
    case ClipKind::image:
        image_->setImage(p.image, p.payload->isLowRes, scale);
        image_->setAccessibleName(PanelTexts::details(p));
        showPage(image_);
        break;
    case ClipKind::file: {
        // One file gets the file page and the path link, with its facts only when the payload
        // names a usable file; any other count, zero included, goes to the list page.
        if (p.files.size() == 1) {
            file_->setFile(p.usableFiles.empty() ? std::nullopt : p.firstUsable, scale);
            showPage(file_);
            pathLink_->setPath(p.files.front().path, p.files.front().exists, scale);
        } else {
            fileList_->setPreview(p, scale);
            showPage(fileList_);
        }
        // For lists the link is hidden, but the footer still shows the keep status.
        pathLink_->setVisible(p.files.size() == 1);
        std::optional<std::int64_t> clearAfter;
        // Without automatic clearing there is no age limit, and the status text gets nullopt.
        if (prefs_.autoClearOld())
            clearAfter = Preferences::seconds(prefs_.clearAge());
        keepStatus_->setFont(PanelTheme::font(11, scale));
        keepStatus_->setText(PanelTexts::keepStatus(p, clearAfter));
        fileFooter_->setVisible(true);
        break;
    }
    }
    // The age is counted against the set clock when there is one, else against the history's time
    // in milliseconds.
    info_->setPreview(p, scale, clock_ ? clock_() : HistoryStore::nowMillis());
}

} // namespace hollowmere
