// Looks can deceive as well as a bound handler can: a balance sized to
// nothing, or an amount drawn in the colour of its background, shows the
// operator something other than what the card is sent. So a panel is used
// only if its controls can be read once it is laid out.
#pragma once

#include <QString>
#include <vector>

class QWidget;

// The contrast a reader with weak sight can still make out (WCAG 2's level
// AA for text).
constexpr double kLegibleContrast = 4.5;

// Lays the window out at the size it will be shown in, then checks that each
// control is shown whole, no smaller than its text needs, and that its text
// stands out from what is drawn behind it by at least kLegibleContrast.
// False, with *why naming the control, otherwise.
bool ControlsLegible(QWidget* top, const std::vector<QWidget*>& controls, QString* why);

// The contrast of two colours as WCAG 2 defines it: (L1 + 0.05) / (L2 + 0.05)
// of their relative luminances, from 1 to 21.
double ContrastRatio(unsigned rgb1, unsigned rgb2);
