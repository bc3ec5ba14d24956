// A panel's style sheets, read by one strict reader: what it does not
// understand is refused, so that what the checks see of a sheet is what Qt
// applies. The builder reads every sheet through it before Qt is given it,
// and the checks after layout read it again to see which rules hold only in
// some state of a control.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

// One selector's subject, the compound the rule applies to: for
// "QFrame#row > QLabel:hover", the QLabel with its state hover. A selector's
// ancestors only narrow it, so they are not kept.
struct StyleSubject {
  QString type;             // empty or "*": any widget; else a class the widget inherits
  bool exactType = false;   // ".QLabel": the class itself, not what inherits it
  QString id;               // "#name": the widget's object name
  QStringList states;       // ":hover", ":!focus" as "hover", "!focus"
  bool subControl = false;  // "::up-button": a part of the widget
};

struct StyleRule {
  std::vector<StyleSubject> subjects;  // none: a sheet of bare declarations, for its widget
  QStringList properties;              // the declarations' names, lower case
};

// The sheet's rules, or nothing with *why saying what was not understood or
// is not allowed: a url (which fetches a file), qproperty- (which sets a
// widget's property behind the file's back), an escape, a gradient (text or
// background in more than one colour), an at-rule, a quoted string holding
// more than letters, digits, spaces, '-' and '_'.
std::optional<std::vector<StyleRule>> ReadStyleSheet(const QString& sheet, QString* why);

// Whether the subject can apply to the widget. Attribute selectors are not
// judged: a subject that has one is taken to apply.
bool SubjectMayMatch(const StyleSubject& subject, const QWidget* widget);

// Whether the subject holds only in some state of the widget (hover, focus,
// pressed, checked, an active window, ...). Enabled and disabled do not
// count: the one control the tool ever disables is shown dimmed on purpose.
bool ChangesByState(const StyleSubject& subject);
