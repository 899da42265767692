/*
 * Builds the layout pieces the settings tabs are made of. page() gives a tab a padded column, then
 * section() and footer() append group-box forms and caption text to that column in call order.
 * tieLabels() runs once a whole window has been built: it walks every form under a root and points
 * each label at the first focusable control of a field made of several widgets. caption() is
 * shared by footer() and any other small note.
 */
#include "app/settings/SettingsForm.hpp"

#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QLabel>

namespace hollowmere::SettingsForm {

QVBoxLayout* page(QWidget* tab) {
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(PanelTheme::px(12), PanelTheme::px(12), PanelTheme::px(12),
                               PanelTheme::px(12));
    column->setSpacing(PanelTheme::px(6));
    return column;
}

QFormLayout* section(QVBoxLayout* page, const QString& title) {
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    // Labels right of their column and fields growing, as desktop forms have them; a row too
    // long for the window puts its field under the label instead of cutting it.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // Spacing goes only before a box that follows something already in the page (a section or a
    // footer), so the first section sits right at the top margin.
    if (page->count() > 0)
        page->addSpacing(PanelTheme::px(8));
    page->addWidget(box);
    return form;
}

ToneLabel* footer(QVBoxLayout* page, const QString& text) {
    auto* label = new ToneLabel(text, ToneLabel::Tone::secondary);
    label->setWordWrap(true);
    label->setFont(caption(label->font()));
    label->setContentsMargins(PanelTheme::px(4), 0, PanelTheme::px(4), 0);
    page->addWidget(label);
    return label;
}

QFont caption(QFont font) {
    // A font sized in pixels reports a point size of -1, so it is scaled in pixels instead: 13 pt
    // gives 11 pt, 13 px gives 11 px, and 1 px would give 0, which is kept at 1.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    else
        font.setPixelSize(std::max(1, font.pixelSize() * 11 / 13));
    return font;
}

namespace {

// The widget itself when Tab reaches it, else the first one inside it that Tab reaches.
QWidget* firstControl(QWidget* field) {
    if (field->focusPolicy() & Qt::TabFocus)
        return field;
    // findChildren searches every descendant, not only direct children; child windows such as
    // popups are passed over.
    for (QWidget* child : field->findChildren<QWidget*>())
        if ((child->focusPolicy() & Qt::TabFocus) && !child->isWindow())
            return child;
    return nullptr;
}

} // namespace

void tieLabels(QWidget* root) {
    for (QFormLayout* form : root->findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
            auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
            QWidget* field = fieldItem ? fieldItem->widget() : nullptr;
            // Rows that span both columns, or whose label is not a QLabel, have nothing to tie.
            if (!label || !field)
                continue;
            QWidget* control = firstControl(field);
            // Only holders whose focus goes to a child are rewired; a field that takes the focus
            // itself keeps its label as it is.
            if (!control || control == field)
                continue;
            label->setBuddy(control);
            // An accessible name set elsewhere is kept; otherwise the label's mnemonic marker is
            // dropped, so "&Limit" names the holder "Limit".
            if (field->accessibleName().isEmpty())
                field->setAccessibleName(label->text().remove(QLatin1Char('&')));
        }
    }
}

} // namespace hollowmere::SettingsForm
