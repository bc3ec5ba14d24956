// The one reader of a panel's style sheets. It accepts a small grammar,
// rules of selectors and declarations or a sheet of bare declarations, and
// refuses anything else, so that no sheet can read one way here and another
// way in Qt's own parser.
#include "shell/panel/panel_style.h"

#include <QWidget>

namespace {

bool Refuse(QString* why, const QString& what) {
  if (why) *why = what;
  return false;
}

bool IdentStart(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
}

bool IdentPart(QChar c) {
  return IdentStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
}

// A quoted string holds a font's family or an attribute's value: nothing
// that could end a declaration, a rule or a comment in another reading.
bool QuotedPart(QChar c) { return IdentPart(c) || c == QLatin1Char(' '); }

// The sheet without its comments, each made one space; null with *why set if
// a comment or a string is left open, or the sheet holds an escape, an
// at-rule or a character no sheet of a panel needs.
std::optional<QString> WithoutComments(const QString& sheet, QString* why) {
  QString out;
  out.reserve(sheet.size());
  for (qsizetype i = 0; i < sheet.size(); ++i) {
    const QChar c = sheet[i];
    if (c == QLatin1Char('/') && i + 1 < sheet.size() && sheet[i + 1] == QLatin1Char('*')) {
      const qsizetype end = sheet.indexOf(QLatin1String("*/"), i + 2);
      if (end < 0) return Refuse(why, QStringLiteral("a comment left open")), std::nullopt;
      out += QLatin1Char(' ');
      i = end + 1;
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      const qsizetype start = i;
      for (++i; i < sheet.size() && sheet[i] != c; ++i) {
        if (!QuotedPart(sheet[i])) {
          Refuse(why, QStringLiteral("a quoted string holding more than letters and digits"));
          return std::nullopt;
        }
      }
      if (i == sheet.size()) return Refuse(why, QStringLiteral("a string left open")), std::nullopt;
      out += sheet.mid(start, i - start + 1);
      continue;
    }
    if (c == QLatin1Char('\\')) return Refuse(why, QStringLiteral("an escape")), std::nullopt;
    if (c == QLatin1Char('@')) return Refuse(why, QStringLiteral("an at-rule")), std::nullopt;
    if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t') &&
        c != QLatin1Char('\r')) {
      return Refuse(why, QStringLiteral("a control character")), std::nullopt;
    }
    out += c;
  }
  return out;
}

// "name: value; name: value", each name a property's.
bool ReadDeclarations(const QString& text, StyleRule* rule, QString* why) {
  for (const QString& piece : text.split(QLatin1Char(';'))) {
    const QString declaration = piece.trimmed();
    if (declaration.isEmpty()) continue;
    const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
    if (colon <= 0) return Refuse(why, QStringLiteral("a declaration without a name"));
    const QString name = declaration.left(colon).trimmed();
    for (QChar c : name) {
      if (!IdentPart(c)) return Refuse(why, QStringLiteral("a property named ") + name);
    }
    if (declaration.mid(colon + 1).trimmed().isEmpty()) {
      return Refuse(why, QStringLiteral("the property %1 without a value").arg(name));
    }
    rule->properties.append(name.toLower());
  }
  return true;
}

// An identifier at text[*pos], which moves past it.
bool ReadIdent(const QString& text, qsizetype* pos, QString* ident) {
  const qsizetype start = *pos;
  if (start >= text.size() || !(IdentStart(text[start]) || text[start] == QLatin1Char('-')))
    return false;
  while (*pos < text.size() && IdentPart(text[*pos])) ++*pos;
  *ident = text.mid(start, *pos - start);
  return true;
}

// One compound selector: a type, then ids, attributes, states and parts.
bool ReadCompound(const QString& text, StyleSubject* subject, QString* why) {
  const auto refuse = [&] {
    return Refuse(why, QStringLiteral("a selector not understood: ") + text);
  };
  qsizetype pos = 0;
  if (text.isEmpty()) return refuse();
  if (text[0] == QLatin1Char('*')) {
    subject->type = QStringLiteral("*");
    pos = 1;
  } else if (text[0] == QLatin1Char('.')) {
    pos = 1;
    subject->exactType = true;
    if (!ReadIdent(text, &pos, &subject->type)) return refuse();
  } else if (IdentStart(text[0])) {
    ReadIdent(text, &pos, &subject->type);
  }
  while (pos < text.size()) {
    const QChar c = text[pos++];
    QString ident;
    if (c == QLatin1Char('#')) {
      if (!ReadIdent(text, &pos, &ident)) return refuse();
      subject->id = ident;
    } else if (c == QLatin1Char('[')) {
      const qsizetype end = text.indexOf(QLatin1Char(']'), pos);
      if (end < 0) return refuse();
      for (qsizetype i = pos; i < end; ++i) {
        const QChar a = text[i];
        if (!(QuotedPart(a) || a == QLatin1Char('=') || a == QLatin1Char('"') ||
              a == QLatin1Char('\'') || a == QLatin1Char('~') || a == QLatin1Char('|'))) {
          return refuse();
        }
      }
      pos = end + 1;
    } else if (c == QLatin1Char(':')) {
      if (pos < text.size() && text[pos] == QLatin1Char(':')) {
        ++pos;
        if (!ReadIdent(text, &pos, &ident)) return refuse();
        subject->subControl = true;
        continue;
      }
      const bool negated = pos < text.size() && text[pos] == QLatin1Char('!');
      if (negated) ++pos;
      if (!ReadIdent(text, &pos, &ident)) return refuse();
      subject->states.append((negated ? QStringLiteral("!") : QString()) + ident.toLower());
    } else {
      return refuse();
    }
  }
  return true;
}

// A selector's compounds, split where it says "ancestor" (a space) or
// "parent" (>), outside attribute brackets; the last one is the subject.
bool ReadSelector(const QString& text, StyleSubject* subject, QString* why) {
  QStringList compounds;
  QString current;
  bool inBrackets = false;
  QChar quote;
  for (QChar c : text) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      current += c;
      continue;
    }
    if (inBrackets && (c == QLatin1Char('"') || c == QLatin1Char('\''))) quote = c;
    if (c == QLatin1Char('[')) inBrackets = true;
    if (c == QLatin1Char(']')) inBrackets = false;
    if (!inBrackets && (c.isSpace() || c == QLatin1Char('>'))) {
      if (!current.isEmpty()) compounds.append(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (!current.isEmpty()) compounds.append(current);
  if (compounds.isEmpty()) return Refuse(why, QStringLiteral("an empty selector"));
  for (const QString& compound : compounds) {
    StyleSubject read;
    if (!ReadCompound(compound, &read, why)) return false;
    *subject = read;
  }
  return true;
}

}  // namespace

std::optional<std::vector<StyleRule>> ReadStyleSheet(const QString& sheet, QString* why) {
  // Nothing fetched, no property set behind the file's back, one colour
  // for text and for background.
  for (const char* banned : {"url", "qproperty", "gradient"}) {
    if (sheet.contains(QLatin1String(banned), Qt::CaseInsensitive)) {
      Refuse(why, QStringLiteral("a style sheet with %1").arg(QLatin1String(banned)));
      return std::nullopt;
    }
  }
  const std::optional<QString> text = WithoutComments(sheet, why);
  if (!text) return std::nullopt;
  std::vector<StyleRule> rules;
  if (!text->contains(QLatin1Char('{')) && !text->contains(QLatin1Char('}'))) {
    StyleRule rule;
    if (!ReadDeclarations(*text, &rule, why)) return std::nullopt;
    if (!rule.properties.isEmpty()) rules.push_back(rule);
    return rules;
  }
  qsizetype pos = 0;
  for (;;) {
    const qsizetype open = text->indexOf(QLatin1Char('{'), pos);
    if (open < 0) {
      if (!text->mid(pos).trimmed().isEmpty()) {
        Refuse(why, QStringLiteral("text after the last rule"));
        return std::nullopt;
      }
      return rules;
    }
    const qsizetype close = text->indexOf(QLatin1Char('}'), open);
    const QString selectors = text->mid(pos, open - pos);
    if (close < 0 || selectors.contains(QLatin1Char('}')) || selectors.contains(QLatin1Char(';')) ||
        text->mid(open + 1, close - open - 1).contains(QLatin1Char('{'))) {
      Refuse(why, QStringLiteral("braces that do not pair"));
      return std::nullopt;
    }
    StyleRule rule;
    for (const QString& selector : selectors.split(QLatin1Char(','))) {
      StyleSubject subject;
      if (!ReadSelector(selector.trimmed(), &subject, why)) return std::nullopt;
      rule.subjects.push_back(subject);
    }
    if (!ReadDeclarations(text->mid(open + 1, close - open - 1), &rule, why)) return std::nullopt;
    rules.push_back(rule);
    pos = close + 1;
  }
}

bool SubjectMayMatch(const StyleSubject& subject, const QWidget* widget) {
  if (!subject.type.isEmpty() && subject.type != QLatin1String("*")) {
    const QByteArray type = subject.type.toLatin1();
    const bool typeMatches = subject.exactType
                                 ? qstrcmp(widget->metaObject()->className(), type.constData()) == 0
                                 : widget->inherits(type.constData());
    if (!typeMatches) return false;
  }
  return subject.id.isEmpty() || widget->objectName() == subject.id;
}

bool ChangesByState(const StyleSubject& subject) {
  for (QString state : subject.states) {
    if (state.startsWith(QLatin1Char('!'))) state.remove(0, 1);
    if (state != QLatin1String("enabled") && state != QLatin1String("disabled")) return true;
  }
  return false;
}
