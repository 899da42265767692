#pragma once

#include "core/analysis/RGBA.hpp"

#include <QWidget>

namespace hollowmere {

class ToneLabel;

// A text that names a colour: a large swatch with its hexadecimal and rgb() forms.
class ColorPreviewPage final : public QWidget {
    Q_OBJECT

  public:
    explicit ColorPreviewPage(QWidget* parent = nullptr);
    void setColour(const RGBA& colour, double scale);

  private:
    class Swatch;
    Swatch* swatch_;
    ToneLabel* hex_;
    ToneLabel* rgb_;
};

} // namespace hollowmere
