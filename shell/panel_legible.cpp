#include "shell/panel_legible.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

double Channel(unsigned value) {
  const double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(unsigned rgb) {
  return 0.2126 * Channel((rgb >> 16) & 0xFF) + 0.7152 * Channel((rgb >> 8) & 0xFF) +
         0.0722 * Channel(rgb & 0xFF);
}

// Where the control draws its text: inside its frame and margins, so that a
// frame or a bevel drawn in a strong colour cannot stand in for the text.
QRect TextArea(QWidget* control) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  }
  return control->contentsRect();
}

// The image of what the control draws, with the text it has.
QImage Drawn(QWidget* control) {
  QWidget* painted = control;
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
    if (auto* edit = spin->findChild<QLineEdit*>()) painted = edit;
  }
  return painted->grab(TextArea(painted)).toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour most of the area is drawn in, and the contrast of the pixel that
// stands out from it most: the text, if there is any.
double TextContrast(const QImage& image) {
  std::map<unsigned, int> counts;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) ++counts[line[x] & 0xFFFFFFu];
  }
  if (counts.empty()) return 1.0;
  const unsigned background =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  double best = 1.0;
  for (const auto& [colour, count] : counts)
    best = std::max(best, ContrastRatio(colour, background));
  return best;
}

QString Name(const QWidget* control) {
  return control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                         : control->objectName();
}

}  // namespace

double ContrastRatio(unsigned rgb1, unsigned rgb2) {
  const double a = Luminance(rgb1);
  const double b = Luminance(rgb2);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool ControlsLegible(QWidget* top, const std::vector<QWidget*>& controls, QString* why) {
  top->ensurePolished();
  // Shown at its own size unless the file gives it one, as show() would.
  if (!top->testAttribute(Qt::WA_Resized)) top->adjustSize();
  if (top->layout()) top->layout()->activate();
  // Drawn once, so that every widget has had the resizes it was due and has
  // placed its parts (the entry its text field).
  (void)top->grab();
  for (QWidget* control : controls) {
    if (!control->isVisibleTo(top) && control != top) {
      *why = Name(control) + QStringLiteral(" is hidden");
      return false;
    }
    const QSize needs = control->minimumSizeHint();
    if (control->width() < needs.width() || control->height() < needs.height()) {
      *why = QStringLiteral("%1 is smaller than its text (%2x%3, needs %4x%5)")
                 .arg(Name(control))
                 .arg(control->width())
                 .arg(control->height())
                 .arg(needs.width())
                 .arg(needs.height());
      return false;
    }
    // The balance and the amount are drawn with a number in them, whatever
    // the file starts them with.
    auto* label = qobject_cast<QLabel*>(control);
    auto* spin = qobject_cast<QSpinBox*>(control);
    const QString keptText = label ? label->text() : QString();
    const int keptValue = spin ? spin->value() : 0;
    if (label) label->setText(QStringLiteral("8888"));
    if (spin) spin->setValue(qBound(spin->minimum(), 8888, spin->maximum()));
    const double contrast = TextContrast(Drawn(control));
    if (label) label->setText(keptText);
    if (spin) spin->setValue(keptValue);
    if (contrast < kLegibleContrast) {
      *why = QStringLiteral("the text of %1 stands out from its background by %2:1, less than %3:1")
                 .arg(Name(control))
                 .arg(contrast, 0, 'f', 2)
                 .arg(kLegibleContrast);
      return false;
    }
  }
  return true;
}
