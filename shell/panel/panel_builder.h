// The panel built from its file by the tool itself: the reading that checks
// the file is the reading that builds it, so nothing can pass the check as
// one thing and be built as another.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <memory>

// The tool's own panel is a few kilobytes: a file larger than this is no
// panel, and is neither read whole nor built.
inline constexpr qsizetype kMaxPanelBytes = 256 * 1024;

// The largest amount the card's three amount bytes hold: the amount entry's
// range ends there, whatever a file says.
constexpr int kLargestAmount = 16777215;

// Builds the panel a Qt Designer UI file describes, in one reading of it:
// what the reading does not know is refused, not built. Returns null (and,
// if why is given, a line saying what was refused and where) when refused.
//
// Known: the window (QWidget), QLabel, QFrame, Designer's Line (a sunken
// QFrame), QGroupBox (not checkable), QSpinBox and QPushButton; box, grid and
// form layouts with their margins, spacing and stretches, and spacers;
// properties of looks and texts, tips in plain text; a caption's buddy, the
// tab order and the dynamic properties controlNumber, callback and
// closeControl.
// Refused besides anything else: namespaces, attributes Designer does not
// write, a value in another type than its property's, document types,
// entities and processing instructions, nesting deeper than 40, grid cells
// past 15, sizes past 4096, an amount entry with a prefix, a suffix, another
// base or a range outside 0..16,777,215, a buddy other than the amount entry
// or the balance, a caption in rich text, brushes other than of one solid
// colour, and style sheets the strict reader of shell/panel/panel_style.h refuses.
std::unique_ptr<QWidget> BuildPanel(const QByteArray& bytes, QString* why = nullptr);
