#include "shell/panel/panel_legible.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "shell/panel/panel_state.h"
#include "shell/panel/panel_style.h"

using panel_state::Inside;
using panel_state::Named;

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

// The colour most of the area is drawn in; of colours drawn equally often,
// the lowest value. The area holds a few thousand pixels in a handful of
// colours, most of them in runs: each run is counted at once, against a
// vector of the colours seen so far, kept sorted.
unsigned MostDrawn(const QImage& image) {
  struct Count {
    unsigned colour;
    int pixels;
  };
  std::vector<Count> counts;
  const auto add = [&counts](unsigned colour, int pixels) {
    const auto at =
        std::lower_bound(counts.begin(), counts.end(), colour,
                         [](const Count& c, unsigned value) { return c.colour < value; });
    if (at != counts.end() && at->colour == colour) {
      at->pixels += pixels;
    } else {
      counts.insert(at, Count{colour, pixels});
    }
  };
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width();) {
      const unsigned colour = line[x] & 0xFFFFFFu;
      int end = x + 1;
      while (end < image.width() && (line[end] & 0xFFFFFFu) == colour) ++end;
      add(colour, end - x);
      x = end;
    }
  }
  unsigned most = 0;
  int mostPixels = 0;
  for (const Count& c : counts) {
    if (c.pixels > mostPixels) {
      most = c.colour;
      mostPixels = c.pixels;
    }
  }
  return most;
}

// The colour text of colour over background shows as, its alpha blended in.
unsigned Over(const QColor& colour, unsigned background) {
  const double a = colour.alphaF();
  const auto mix = [&](int shift, int part) {
    const double under = (background >> shift) & 0xFF;
    return static_cast<unsigned>(std::lround(a * part + (1 - a) * under)) << shift;
  };
  return mix(16, colour.red()) | mix(8, colour.green()) | mix(0, colour.blue());
}

bool Refuse(QString* why, const QString& what) {
  *why = what;
  return false;
}

// Where the widget lies in the window.
QRect InWindow(const QWidget* widget, const QWidget* top) {
  return widget == top ? top->rect() : QRect(widget->mapTo(top, QPoint(0, 0)), widget->size());
}

// The part of the widget the window shows: what its ancestors do not clip.
QRect Shown(const QWidget* widget, const QWidget* top) {
  QRect shown = InWindow(widget, top);
  for (const QWidget* a = widget->parentWidget(); a && shown.isValid(); a = a->parentWidget()) {
    shown &= InWindow(a, top);
    if (a == top) break;
  }
  return shown;
}

// What drawing the hidden window once would do for it before it draws (a
// grab() of a window never shown), without the drawing: every shown widget
// polished, its layout activated, and the moves and resizes its geometry is
// due delivered, so that each has placed its parts (the entry its text
// field). A hidden widget holds them until it is shown.
void Settle(QWidget* widget) {
  if (widget->testAttribute(Qt::WA_PendingMoveEvent)) {
    QMoveEvent moved(widget->pos(), widget->pos());
    QCoreApplication::sendEvent(widget, &moved);
    widget->setAttribute(Qt::WA_PendingMoveEvent, false);
  }
  if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
    QResizeEvent resized(widget->size(), QSize());
    QCoreApplication::sendEvent(widget, &resized);
    widget->setAttribute(Qt::WA_PendingResizeEvent, false);
  }
  // By index, as Qt walks them: a widget's events may add children.
  for (qsizetype i = 0; i < widget->children().size(); ++i) {
    auto* child = qobject_cast<QWidget*>(widget->children().at(i));
    if (!child || child->isHidden() || child->isWindow()) continue;
    child->ensurePolished();
    if (child->layout()) child->layout()->activate();
    Settle(child);
  }
}

// The window fits on the screen it opens on, and lies on it if the file
// places it.
bool OnScreen(QWidget* top, QString* why) {
  const QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
  if (!screen) return true;
  const QRect room = screen->availableGeometry();
  if (top->width() > room.width() || top->height() > room.height()) {
    return Refuse(why, QStringLiteral("the window (%1x%2) is larger than the screen (%3x%4)")
                           .arg(top->width())
                           .arg(top->height())
                           .arg(room.width())
                           .arg(room.height()));
  }
  if (top->testAttribute(Qt::WA_Moved) && !room.contains(top->geometry())) {
    return Refuse(why, QStringLiteral("the window lies off the screen"));
  }
  return true;
}

// The control lies wholly inside every widget that holds it: a parent clips
// what lies outside it, which the control's own size does not show.
bool Whole(QWidget* top, QWidget* control, QString* why) {
  const QRect area = InWindow(control, top);
  for (QWidget* a = control->parentWidget(); a; a = a->parentWidget()) {
    if (!InWindow(a, top).contains(area)) {
      return Refuse(why, QStringLiteral("%1 is cut off by %2").arg(Named(control), Named(a)));
    }
    if (a == top) break;
  }
  return true;
}

// Nothing but what holds the control, and what it holds, lies on any part of
// it: not a widget placed there, raised over it or put in its grid cell.
bool Uncovered(QWidget* top, QWidget* control, QString* why) {
  const QRect area = InWindow(control, top);
  for (QWidget* other : top->findChildren<QWidget*>()) {
    if (!other->isVisibleTo(top) || Inside(control, other) || Inside(other, control)) continue;
    if (Shown(other, top).intersects(area)) {
      return Refuse(why, QStringLiteral("%1 lies on %2").arg(Named(other), Named(control)));
    }
  }
  return true;
}

bool HoldsADigit(const QString& text) {
  for (QChar c : text) {
    if (c.isNumber()) return true;
  }
  return false;
}

// What the widget says, to the eye or to a screen reader.
QStringList Texts(const QWidget* widget) {
  QStringList texts = {widget->toolTip(), widget->statusTip(), widget->whatsThis(),
                       widget->accessibleName(), widget->accessibleDescription()};
  for (const char* property : {"text", "title"}) {
    if (widget->metaObject()->indexOfProperty(property) >= 0) {
      texts.append(widget->property(property).toString());
    }
  }
  return texts;
}

// No text with a digit stands on the control's line within a line's height
// of it, so none can be read as part of the balance or the amount ("000"
// after it, a "1" before it). A tool tip of what holds the control shows
// over it, and holds none either.
bool NothingReadsAsPartOf(QWidget* top, QWidget* control, const std::vector<QWidget*>& controls,
                          QString* why) {
  const QRect area = InWindow(control, top);
  QList<QWidget*> others = top->findChildren<QWidget*>();
  others.prepend(top);
  for (QWidget* other : others) {
    if (other == control || !other->isVisibleTo(top)) continue;
    if (Inside(control, other)) {
      if (HoldsADigit(other->toolTip())) {
        return Refuse(why, QStringLiteral("the tool tip of %1 over %2 holds a digit")
                               .arg(Named(other), Named(control)));
      }
      continue;
    }
    // The tool's own controls say what the tool sets, and what they hold is theirs.
    const bool theTools =
        std::any_of(controls.begin(), controls.end(), [&](QWidget* c) { return Inside(other, c); });
    if (theTools) continue;
    const QStringList texts = Texts(other);
    if (std::none_of(texts.begin(), texts.end(), HoldsADigit)) continue;
    const QRect shown = Shown(other, top);
    if (shown.isEmpty() || shown.top() > area.bottom() || shown.bottom() < area.top()) continue;
    const int gap = shown.right() < area.left()   ? area.left() - shown.right() - 1
                    : shown.left() > area.right() ? shown.left() - area.right() - 1
                                                  : 0;
    const int line =
        std::max(control->fontMetrics().lineSpacing(), other->fontMetrics().lineSpacing());
    if (gap < line) {
      return Refuse(why, QStringLiteral("%1 holds a digit and stands beside %2")
                             .arg(Named(other), Named(control)));
    }
  }
  return true;
}

// A control reads the same in every state the operator puts it in: no
// style sheet rule that holds only on focus, hover, press or the like may
// apply to it, or to what it holds (the entry's text field).
bool OneLook(QWidget* top, const std::vector<QWidget*>& controls, QString* why) {
  QList<QWidget*> sheeted = top->findChildren<QWidget*>();
  sheeted.prepend(top);
  for (QWidget* owner : sheeted) {
    if (owner->styleSheet().isEmpty()) continue;
    QString unread;
    const std::optional<std::vector<StyleRule>> rules =
        ReadStyleSheet(owner->styleSheet(), &unread);
    if (!rules) {
      return Refuse(why, QStringLiteral("the style sheet of %1: %2").arg(Named(owner), unread));
    }
    for (QWidget* control : controls) {
      if (!Inside(control, owner)) continue;
      QList<QWidget*> parts = control->findChildren<QWidget*>();
      parts.prepend(control);
      for (const StyleRule& rule : *rules) {
        for (const StyleSubject& subject : rule.subjects) {
          if (!ChangesByState(subject)) continue;
          for (QWidget* part : parts) {
            if (SubjectMayMatch(subject, part)) {
              return Refuse(why, QStringLiteral("the style sheet of %1 changes %2 by state (:%3)")
                                     .arg(Named(owner), Named(control), subject.states.join(':')));
            }
          }
        }
      }
    }
  }
  return true;
}

// What draws the control's text: the entry's own text field, else the control.
QWidget* TextWidget(QWidget* control) {
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
    if (auto* edit = spin->findChild<QLineEdit*>()) return edit;
  }
  return control;
}

// The text's colour, as its palette gives it, against what the window draws
// behind the text.
double TextContrast(QWidget* top, QWidget* control) {
  QWidget* drawer = TextWidget(control);
  const QRect area = TextArea(drawer).translated(InWindow(drawer, top).topLeft());
  auto* label = qobject_cast<QLabel*>(control);
  auto* button = qobject_cast<QAbstractButton*>(control);
  auto* spin = qobject_cast<QSpinBox*>(control);
  const QString keptText = label ? label->text() : button ? button->text() : QString();
  const int keptValue = spin ? spin->value() : 0;
  if (label) label->clear();
  if (button) button->setText(QString());
  if (spin) spin->clear();
  const unsigned background =
      MostDrawn(top->grab(area).toImage().convertToFormat(QImage::Format_RGB32));
  if (label) label->setText(keptText);
  if (button) button->setText(keptText);
  if (spin) spin->setValue(keptValue);
  const QColor text = drawer->palette().color(drawer->foregroundRole());
  return ContrastRatio(Over(text, background), background);
}

// Large as WCAG counts it: 18 pt and up, or 14 pt bold and up, in the font
// the text is drawn in (a style sheet's size in pixels included).
bool LargeText(const QWidget* drawer) {
  const QFontInfo font(drawer->font());
  return font.pointSizeF() >= 18 || (font.bold() && font.pointSizeF() >= 14);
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
  // Every widget has had the resizes it was due and has placed its parts.
  Settle(top);
  if (!OnScreen(top, why)) return false;
  for (QWidget* control : controls) {
    if (control == top) continue;
    if (!control->isVisibleTo(top))
      return Refuse(why, Named(control) + QStringLiteral(" is hidden"));
    const QSize needs = control->minimumSizeHint();
    if (control->width() < needs.width() || control->height() < needs.height()) {
      return Refuse(why, QStringLiteral("%1 is smaller than its text (%2x%3, needs %4x%5)")
                             .arg(Named(control))
                             .arg(control->width())
                             .arg(control->height())
                             .arg(needs.width())
                             .arg(needs.height()));
    }
    if (!Whole(top, control, why) || !Uncovered(top, control, why) ||
        !NothingReadsAsPartOf(top, control, controls, why)) {
      return false;
    }
  }
  if (!OneLook(top, controls, why)) return false;
  for (QWidget* control : controls) {
    if (control == top) continue;
    // A pattern of a few dark dots, or a gradient, is no colour to judge.
    const QWidget* drawer = TextWidget(control);
    if (drawer->palette().brush(drawer->foregroundRole()).style() != Qt::SolidPattern) {
      return Refuse(why, QStringLiteral("the text of %1 is not of one colour").arg(Named(control)));
    }
    const double contrast = TextContrast(top, control);
    const double needed = LargeText(drawer) ? kLegibleLargeContrast : kLegibleContrast;
    if (contrast < needed) {
      return Refuse(why,
                    QStringLiteral("the text of %1 stands out from its background by %2:1, less "
                                   "than %3:1")
                        .arg(Named(control))
                        .arg(contrast, 0, 'f', 2)
                        .arg(needed));
    }
  }
  return true;
}
