#include "app/panel/TextPreviewPage.hpp"

#include "app/panel/PanelPreview.hpp"
#include "app/widgets/PanelTheme.hpp"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace hollowmere {

TextPreviewPage::TextPreviewPage(QWidget* parent)
    : QWidget(parent), text_(new QPlainTextEdit(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The search field keeps the keyboard; the text is selected with the mouse.
    text_->setFocusPolicy(Qt::NoFocus);
    text_->setFrameShape(QFrame::NoFrame);
    text_->viewport()->setAutoFillBackground(false);
    text_->setAutoFillBackground(false);
    text_->setBackgroundVisible(false);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TextPreviewPage::setPreview(const PanelPreview& preview, double scale) {
    // The complete preview of the text shown from its beginning only adds the note on the
    // rest: the text stays where the user may have scrolled it.
    const QString shown = text_->toPlainText();
    if (preview.item.id == itemId_ && scale == scale_ && !shown.isEmpty() &&
        preview.shownText.startsWith(shown)) {
        if (preview.shownText.size() > shown.size()) {
            QTextCursor end(text_->document());
            end.movePosition(QTextCursor::End);
            end.insertText(preview.shownText.mid(shown.size()));
        }
        return;
    }
    itemId_ = preview.item.id;
    scale_ = scale;
    monospaced_ = preview.looksLikeCode;
    text_->setFont(monospaced_ ? PanelTheme::monospaceFont(14, scale)
                               : PanelTheme::font(14, scale));
    text_->document()->setDocumentMargin(14 * PanelTheme::unit());
    text_->setPlainText(preview.shownText);
}

void TextPreviewPage::clear() {
    itemId_ = 0;
    text_->clear();
}

QString TextPreviewPage::shownText() const {
    return text_->toPlainText();
}

} // namespace hollowmere
