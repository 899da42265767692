#pragma once

#include <QFormLayout>
#include <QGroupBox>
#include <QString>
#include <QVBoxLayout>

namespace hollowmere {

class ToneLabel;

// The pieces the settings tabs are built of: sections as group boxes holding a form, and
// footers in small secondary text under them.
namespace SettingsForm {

// A page's column: sections one under the other, from the top.
QVBoxLayout* page(QWidget* tab);
// A section at the end of `page` (with a title when one is given) and its form.
QFormLayout* section(QVBoxLayout* page, const QString& title = {});
// Small secondary text under a section, wrapped to the page's width.
ToneLabel* footer(QVBoxLayout* page, const QString& text);
// The caption size of `font`: the size of footers and notes.
QFont caption(QFont font);
// Ties each form label under `root` to the control it names: a row whose field holds several
// widgets has its label's buddy set to the first control that takes the focus (its mnemonic and
// a screen reader's "label for" lead there), and the holder is named after the label.
void tieLabels(QWidget* root);

} // namespace SettingsForm

} // namespace hollowmere
