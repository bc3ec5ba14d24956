// Looks can deceive as well as a bound handler can: a balance sized to
// nothing, a label laid over it or "000" put after it, or an amount drawn in
// the colour of its background once focused, shows the operator something
// other than what the card is sent. So a panel is used only if, once laid
// out, its controls can be read and nothing stands in for them.
#pragma once

#include <QString>
#include <vector>

class QWidget;

// The contrast a reader with weak sight can still make out (WCAG 2's level
// AA for text), and for large text: 18 pt and up, or 14 pt bold and up.
constexpr double kLegibleContrast = 4.5;
constexpr double kLegibleLargeContrast = 3.0;

// Lays the window out at the size it will be shown in, then checks that the
// window fits on its screen, and that each control is shown whole (inside
// every widget that holds it, no smaller than its text), that nothing but
// what holds it or what it holds lies on it, that no text with a digit
// stands on its line within a line's height of it, that no style sheet rule
// changes it by state (shell/panel/panel_style.h), and that its text, of one
// colour, stands out from what is drawn behind it by at least
// kLegibleContrast (kLegibleLargeContrast for large text). False, with *why
// naming the control, otherwise.
bool ControlsLegible(QWidget* top, const std::vector<QWidget*>& controls, QString* why);

// The contrast of two colours as WCAG 2 defines it: (L1 + 0.05) / (L2 + 0.05)
// of their relative luminances, from 1 to 21.
double ContrastRatio(unsigned rgb1, unsigned rgb2);
