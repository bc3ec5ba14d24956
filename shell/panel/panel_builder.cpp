// The panel builder: one reading of a Qt Designer UI file that checks and
// builds at once. The file runs in this order:
// - the bounds, and kRules: every property a widget, layout or spacer may
//   set, with its type and what it must be beyond it;
// - the classes a panel may build (Line among them), and the readers of
//   numbers and enum keys;
// - Reading, the one pass: Build and ReadUi, then ReadWidget, ReadLayout,
//   ReadItem and ReadSpacer as their elements come, each property read by
//   ReadValue and its compound readers (rect, size, font, palette), checked
//   by Within and set by Write; and Resolve once all is read (buddies, tab
//   stops, z-order).
// Anything the reading does not know is refused, with the line it stands
// on. What covers or clips a control is judged after layout
// (panel_legible.cpp); what the numbered controls mean is the binding's
// (panel_load.cpp).
#include "shell/panel/panel_builder.h"

#include <QBoxLayout>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMargins>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStringList>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <optional>
#include <vector>

#include "shell/panel/panel_style.h"

namespace {

// The tool's own panel is eight levels deep.
constexpr int kMaxDepth = 40;
// Grid rows and columns a panel may use: 0..15.
constexpr int kCells = 16;
// What a screen can show, in pixels.
constexpr int kScreen = 4096;
// Qt's "no maximum" for a widget's size, which Designer writes out.
constexpr int kNoMaximum = 16777215;

// The element types of property values.
enum class Type { String, Cstring, Number, Bool, Enum, Set, Rect, Size, SizePolicy, Font, Palette };

const char* TypeElement(Type type) {
  switch (type) {
    case Type::String: return "string";
    case Type::Cstring: return "cstring";
    case Type::Number: return "number";
    case Type::Bool: return "bool";
    case Type::Enum: return "enum";
    case Type::Set: return "set";
    case Type::Rect: return "rect";
    case Type::Size: return "size";
    case Type::SizePolicy: return "sizepolicy";
    case Type::Font: return "font";
    case Type::Palette: return "palette";
  }
  return "";
}

// What a value must be beyond its type.
enum class Bound {
  None,
  StyleSheet,  // what the style sheet reader accepts (shell/panel/panel_style.h)
  Amount,      // 0..16,777,215
  Empty,       // the amount entry shows the amount alone
  Ten,         // decimal digits only
  Pixels,      // -1..4096 (an indent of -1 is Qt's "as the font says")
  Screen,      // each side 0..4096
  Maximum,     // each side 0..4096, or Qt's "no maximum"
  PlainText,   // no '<' or '&', which Qt might take for rich text
};

// Whose property a rule is: a widget's, a layout's, a spacer's, or one of
// the tool's own control markings.
enum class Owner { Widget, Layout, Spacer, Marking };

struct Rule {
  Owner owner;
  const char* name;
  Type type;
  Bound bound;
};

// What a panel file may set, in one table.
//
// A widget's: looks, texts and layout; tool tips and the like in plain text
// only (rich text can load images). Left out on purpose: anything that loads
// a file (pixmap, icon, source, window icon), what changes what a button or a
// group box does (shortcut, autoRepeat, checkable, default) or hides a
// control, and the amount entry's value and step.
//
// A layout's: Qt properties where the layout has them, the margins and the
// grid's spacings by code. A spacer's size hint (its orientation and size
// type are read apart, as the spacer is made from them).
//
// The tool's control markings: dynamic properties as Designer writes them
// (stdset="0"), read back by name once the panel is built.
constexpr Rule kRules[] = {
    {Owner::Widget, "geometry", Type::Rect, Bound::Screen},
    {Owner::Widget, "minimumSize", Type::Size, Bound::Screen},
    {Owner::Widget, "maximumSize", Type::Size, Bound::Maximum},
    {Owner::Widget, "baseSize", Type::Size, Bound::Screen},
    {Owner::Widget, "sizeIncrement", Type::Size, Bound::Screen},
    {Owner::Widget, "sizePolicy", Type::SizePolicy, Bound::None},
    {Owner::Widget, "font", Type::Font, Bound::None},
    {Owner::Widget, "palette", Type::Palette, Bound::None},
    {Owner::Widget, "styleSheet", Type::String, Bound::StyleSheet},
    {Owner::Widget, "text", Type::String, Bound::None},
    {Owner::Widget, "title", Type::String, Bound::None},
    {Owner::Widget, "toolTip", Type::String, Bound::PlainText},
    {Owner::Widget, "statusTip", Type::String, Bound::PlainText},
    {Owner::Widget, "whatsThis", Type::String, Bound::PlainText},
    {Owner::Widget, "windowTitle", Type::String, Bound::None},
    {Owner::Widget, "accessibleName", Type::String, Bound::None},
    {Owner::Widget, "accessibleDescription", Type::String, Bound::None},
    {Owner::Widget, "alignment", Type::Set, Bound::None},
    {Owner::Widget, "margin", Type::Number, Bound::Pixels},
    {Owner::Widget, "indent", Type::Number, Bound::Pixels},
    {Owner::Widget, "frameShape", Type::Enum, Bound::None},
    {Owner::Widget, "frameShadow", Type::Enum, Bound::None},
    {Owner::Widget, "lineWidth", Type::Number, Bound::Pixels},
    {Owner::Widget, "midLineWidth", Type::Number, Bound::Pixels},
    {Owner::Widget, "wordWrap", Type::Bool, Bound::None},
    {Owner::Widget, "textFormat", Type::Enum, Bound::None},
    {Owner::Widget, "buttonSymbols", Type::Enum, Bound::None},
    {Owner::Widget, "correctionMode", Type::Enum, Bound::None},
    {Owner::Widget, "minimum", Type::Number, Bound::Amount},
    {Owner::Widget, "maximum", Type::Number, Bound::Amount},
    {Owner::Widget, "prefix", Type::String, Bound::Empty},
    {Owner::Widget, "suffix", Type::String, Bound::Empty},
    {Owner::Widget, "displayIntegerBase", Type::Number, Bound::Ten},
    {Owner::Widget, "flat", Type::Bool, Bound::None},
    {Owner::Widget, "focusPolicy", Type::Enum, Bound::None},
    {Owner::Widget, "layoutDirection", Type::Enum, Bound::None},
    {Owner::Layout, "margin", Type::Number, Bound::Screen},  // older Designers: all four
    {Owner::Layout, "leftMargin", Type::Number, Bound::Screen},
    {Owner::Layout, "topMargin", Type::Number, Bound::Screen},
    {Owner::Layout, "rightMargin", Type::Number, Bound::Screen},
    {Owner::Layout, "bottomMargin", Type::Number, Bound::Screen},
    {Owner::Layout, "spacing", Type::Number, Bound::Pixels},
    {Owner::Layout, "horizontalSpacing", Type::Number, Bound::Pixels},
    {Owner::Layout, "verticalSpacing", Type::Number, Bound::Pixels},
    {Owner::Layout, "sizeConstraint", Type::Enum, Bound::None},
    {Owner::Layout, "fieldGrowthPolicy", Type::Enum, Bound::None},
    {Owner::Layout, "rowWrapPolicy", Type::Enum, Bound::None},
    {Owner::Layout, "labelAlignment", Type::Set, Bound::None},
    {Owner::Layout, "formAlignment", Type::Set, Bound::None},
    {Owner::Spacer, "sizeHint", Type::Size, Bound::Screen},
    {Owner::Marking, "controlNumber", Type::Number, Bound::None},
    {Owner::Marking, "callback", Type::String, Bound::None},
    {Owner::Marking, "closeControl", Type::Number, Bound::None},
};

const Rule* FindRule(Owner owner, const QString& name) {
  for (const Rule& rule : kRules) {
    if (rule.owner == owner && name == QLatin1String(rule.name)) return &rule;
  }
  return nullptr;
}

// The classes a panel may build, each made with what holds it.
template <typename Made, typename Base>
Base* Make(QWidget* parent) {
  return new Made(parent);
}

template <typename Base>
struct Class {
  const char* name;
  Base* (*make)(QWidget*);
};

// Designer's Line, a horizontal or vertical line, is a sunken QFrame.
QWidget* MakeLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

constexpr Class<QWidget> kWidgetClasses[] = {
    {"QWidget", Make<QWidget, QWidget>},         {"QLabel", Make<QLabel, QWidget>},
    {"QFrame", Make<QFrame, QWidget>},           {"Line", MakeLine},
    {"QGroupBox", Make<QGroupBox, QWidget>},     {"QSpinBox", Make<QSpinBox, QWidget>},
    {"QPushButton", Make<QPushButton, QWidget>},
};

constexpr Class<QLayout> kLayoutClasses[] = {
    {"QVBoxLayout", Make<QVBoxLayout, QLayout>},
    {"QHBoxLayout", Make<QHBoxLayout, QLayout>},
    {"QGridLayout", Make<QGridLayout, QLayout>},
    {"QFormLayout", Make<QFormLayout, QLayout>},
};

template <typename Base, std::size_t N>
auto Maker(const Class<Base> (&classes)[N], const QString& name) -> Base* (*)(QWidget*) {
  for (const Class<Base>& c : classes) {
    if (name == QLatin1String(c.name)) return c.make;
  }
  return nullptr;
}

// A whole number written in decimal digits, with a sign at most.
std::optional<int> ParseInt(const QString& text, qlonglong low, qlonglong high) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 11) return std::nullopt;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t[i];
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digit && !(i == 0 && c == QLatin1Char('-') && t.size() > 1)) return std::nullopt;
  }
  bool ok = false;
  const qlonglong value = t.toLongLong(&ok);
  if (!ok || value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<bool> ParseBool(const QString& text) {
  const QString t = text.trimmed();
  if (t == QLatin1String("true")) return true;
  if (t == QLatin1String("false")) return false;
  return std::nullopt;
}

// An enum's key (Scope::Key) or a set's keys joined by '|': names only, so
// that a number cannot stand in for a key the enum does not have.
bool LooksLikeKeys(const QString& text, bool set) {
  const QStringList keys = text.split(QLatin1Char('|'));
  if (!set && keys.size() != 1) return false;
  for (const QString& key : keys) {
    for (const QString& part : key.split(QLatin1String("::"))) {
      if (part.isEmpty() || !(part[0].isLetter() || part[0] == QLatin1Char('_'))) return false;
      for (QChar c : part) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 127) return false;
      }
    }
  }
  return true;
}

std::optional<int> EnumValue(const QMetaEnum& meta, const QString& keys, bool set) {
  if (!meta.isValid() || meta.isFlag() != set || !LooksLikeKeys(keys, set)) return std::nullopt;
  const QByteArray latin = keys.toLatin1();
  bool ok = false;
  const int value =
      set ? meta.keysToValue(latin.constData(), &ok) : meta.keyToValue(latin.constData(), &ok);
  if (!ok) return std::nullopt;
  return value;
}

// A value as read: text for the simple types, the built value for the rest.
struct Value {
  QString text;
  QVariant built;
  qint64 line;
};

// Where a child goes in its layout, as the item says.
struct Cell {
  std::optional<int> row, column, rowSpan, columnSpan;
  std::optional<Qt::Alignment> alignment;
};

struct Buddy {
  QLabel* label;
  QString name;
  qint64 line;
};

struct ZOrder {
  QWidget* parent;
  QString name;
  qint64 line;
};

using Attributes = QHash<QString, QString>;

class Parts;

class Reading {
 public:
  explicit Reading(const QByteArray& bytes) : xml_(bytes) {}

  std::unique_ptr<QWidget> Build();
  const QString& why() const { return why_; }

 private:
  enum class Token { Start, End, Fail };

  bool Refuse(const QString& what, qint64 line = -1) {
    if (why_.isEmpty()) {
      why_ = QStringLiteral("line %1: %2").arg(line < 0 ? xml_.lineNumber() : line).arg(what);
    }
    return false;
  }
  QString Element() const { return QLatin1Char('<') + xml_.name().toString() + QLatin1Char('>'); }

  QXmlStreamReader::TokenType Read();
  Token Next();
  bool ReadText(QString* text);
  bool TakeAttributes(std::initializer_list<const char*> allowed, Attributes* out);
  bool Leaf(QString* text, std::initializer_list<const char*> allowed = {});
  bool Empty();
  bool Once(QSet<QString>* seen, const QString& property);

  bool ReadUi();
  bool ReadLayoutDefault();
  bool ReadTabStops();
  bool ReadWidget(QWidget* parent, QLayout* layout, const Cell* cell);
  bool ReadWidgetProperty(QWidget* widget, QSet<QString>* seen);
  bool ReadLayout(QWidget* host, QLayout* parent, const Cell* cell);
  bool ReadLayoutProperty(QLayout* layout, QSet<QString>* seen, std::optional<int> margins[4]);
  bool ReadItem(QLayout* layout);
  bool ReadSpacer(QLayout* layout, const Cell& cell);
  bool ReadCell(QLayout* layout, Cell* cell);
  bool Place(QLayout* layout, const Cell& cell, QWidget* widget, QLayout* child,
             QSpacerItem* spacer);
  bool ApplyStretches(QLayout* layout, const Attributes& attributes);

  bool ReadValue(Type expected, const QString& property, Value* value);
  template <typename Take>
  bool ReadParts(Parts* parts, const char* compound, Take take);
  bool ReadRect(QRect* rect);
  bool ReadSize(QSize* size);
  bool ReadSizePolicy(QSizePolicy* policy);
  bool ReadFont(QFont* font);
  bool ReadPalette(QPalette* palette);
  // A compound value read by read, kept as the value it builds.
  template <typename T>
  bool ReadBuilt(bool (Reading::*read)(T*), Value* value) {
    T built;
    if (!(this->*read)(&built)) return false;
    value->built = QVariant::fromValue(built);
    return true;
  }
  bool ReadColor(QColor* color);
  bool Within(const Rule& rule, const Value& value);
  bool Write(QObject* object, const Rule& rule, const Value& value);

  bool Resolve();

  QXmlStreamReader xml_;
  QString why_;
  int depth_ = 0;
  std::unique_ptr<QWidget> top_;
  QHash<QString, QWidget*> widgets_;  // by object name
  std::vector<Buddy> buddies_;
  std::vector<ZOrder> zorders_;
  QSet<QWidget*> lines_;  // Designer's Lines, whose orientation is their shape
  QStringList tabStops_;
  qint64 tabStopsLine_ = 0;
};

// The next token, refused if it is anything a panel cannot hold. Nesting is
// counted here, so that no element escapes the bound.
QXmlStreamReader::TokenType Reading::Read() {
  const QXmlStreamReader::TokenType token = xml_.readNext();
  switch (token) {
    case QXmlStreamReader::StartElement:
      if (++depth_ > kMaxDepth) {
        Refuse(QStringLiteral("nested deeper than %1").arg(kMaxDepth));
        return QXmlStreamReader::Invalid;
      }
      if (!xml_.prefix().isEmpty() || !xml_.namespaceUri().isEmpty() ||
          !xml_.namespaceDeclarations().isEmpty()) {
        Refuse(QStringLiteral("a namespace in ") + Element());
        return QXmlStreamReader::Invalid;
      }
      return token;
    case QXmlStreamReader::EndElement: --depth_; return token;
    case QXmlStreamReader::Characters:
    case QXmlStreamReader::Comment:
    case QXmlStreamReader::StartDocument:
    case QXmlStreamReader::EndDocument: return token;
    case QXmlStreamReader::Invalid:
      Refuse(QStringLiteral("not well-formed: ") + xml_.errorString());
      return token;
    default:
      // A document type (and with it entities), entity references,
      // processing instructions: none belongs in a panel.
      Refuse(QStringLiteral("a document type, entity or processing instruction"));
      return QXmlStreamReader::Invalid;
  }
}

// The next element opened or closed inside an element that holds elements.
Reading::Token Reading::Next() {
  for (;;) {
    switch (Read()) {
      case QXmlStreamReader::StartElement: return Token::Start;
      case QXmlStreamReader::EndElement: return Token::End;
      case QXmlStreamReader::Comment: continue;
      case QXmlStreamReader::Characters:
        if (xml_.isWhitespace()) continue;
        Refuse(QStringLiteral("text where elements belong"));
        return Token::Fail;
      default: Refuse(QStringLiteral("the file ends inside an element")); return Token::Fail;
    }
  }
}

// The text of the element just opened, up to its end.
bool Reading::ReadText(QString* text) {
  text->clear();
  const QString element = Element();
  for (;;) {
    switch (Read()) {
      case QXmlStreamReader::Characters: *text += xml_.text(); continue;
      case QXmlStreamReader::Comment: continue;
      case QXmlStreamReader::EndElement: return true;
      case QXmlStreamReader::StartElement:
        return Refuse(element + QStringLiteral(" holds ") + Element());
      default: Refuse(QStringLiteral("the file ends inside ") + element); return false;
    }
  }
}

bool Reading::TakeAttributes(std::initializer_list<const char*> allowed, Attributes* out) {
  for (const QXmlStreamAttribute& attribute : xml_.attributes()) {
    if (!attribute.prefix().isEmpty() || !attribute.namespaceUri().isEmpty() ||
        attribute.qualifiedName() != attribute.name()) {
      return Refuse(QStringLiteral("the attribute ") + attribute.qualifiedName().toString() +
                    QStringLiteral(" has a namespace"));
    }
    const QString name = attribute.name().toString();
    bool known = false;
    for (const char* a : allowed) known = known || name == QLatin1String(a);
    if (!known) return Refuse(QStringLiteral("unknown attribute %1 in %2").arg(name, Element()));
    // An attribute given twice is no well-formed XML: the reader refuses it first.
    out->insert(name, attribute.value().toString());
  }
  return true;
}

bool Reading::Leaf(QString* text, std::initializer_list<const char*> allowed) {
  Attributes ignored;
  return TakeAttributes(allowed, &ignored) && ReadText(text);
}

// An element that must hold nothing (<resources/>, <connections/>).
bool Reading::Empty() {
  QString text;
  if (!Leaf(&text)) return false;
  if (!text.trimmed().isEmpty())
    return Refuse(QStringLiteral("text in an element that holds none"));
  return true;
}

// Each property of one thing set at most once.
bool Reading::Once(QSet<QString>* seen, const QString& property) {
  if (seen->contains(property)) {
    return Refuse(QStringLiteral("the property %1 given twice").arg(property));
  }
  seen->insert(property);
  return true;
}

std::unique_ptr<QWidget> Reading::Build() {
  for (;;) {
    const QXmlStreamReader::TokenType token = Read();
    if (token == QXmlStreamReader::StartDocument || token == QXmlStreamReader::Comment) continue;
    if (token == QXmlStreamReader::Characters && xml_.isWhitespace()) continue;
    if (token != QXmlStreamReader::StartElement) {
      Refuse(QStringLiteral("no <ui> element"));
      return nullptr;
    }
    break;
  }
  if (xml_.name() != QLatin1String("ui")) {
    Refuse(QStringLiteral("the file is not a UI file: ") + Element());
    return nullptr;
  }
  if (!ReadUi()) return nullptr;
  for (;;) {
    const QXmlStreamReader::TokenType token = Read();
    if (token == QXmlStreamReader::EndDocument) break;
    if (token == QXmlStreamReader::Comment) continue;
    if (token == QXmlStreamReader::Characters && xml_.isWhitespace()) continue;
    Refuse(QStringLiteral("something after </ui>"));
    return nullptr;
  }
  if (xml_.hasError()) {
    Refuse(QStringLiteral("not well-formed: ") + xml_.errorString());
    return nullptr;
  }
  if (!Resolve()) return nullptr;
  return std::move(top_);
}

bool Reading::ReadUi() {
  Attributes attributes;
  if (!TakeAttributes({"version", "language", "stdsetdef", "connectslotsbyname", "idbasedtr"},
                      &attributes)) {
    return false;
  }
  if (attributes.value(QStringLiteral("version")) != QLatin1String("4.0")) {
    return Refuse(QStringLiteral("not a version 4.0 UI file"));
  }
  if (attributes.contains(QStringLiteral("language")) &&
      attributes.value(QStringLiteral("language"))
              .compare(QLatin1String("c++"), Qt::CaseInsensitive) != 0) {
    return Refuse(QStringLiteral("a UI file for another language"));
  }
  if (attributes.contains(QStringLiteral("stdsetdef")) &&
      attributes.value(QStringLiteral("stdsetdef")) != QLatin1String("1")) {
    return Refuse(QStringLiteral("stdsetdef other than 1"));
  }
  // Designer's form settings for generated code: nothing a panel built at run
  // time does.
  for (const char* setting : {"connectslotsbyname", "idbasedtr"}) {
    const QString key = QLatin1String(setting);
    if (attributes.contains(key) && !ParseBool(attributes.value(key))) {
      return Refuse(QStringLiteral("%1 neither true nor false").arg(key));
    }
  }
  QSet<QString> seen;
  for (;;) {
    const Token token = Next();
    if (token == Token::Fail) return false;
    if (token == Token::End) break;
    const QString name = xml_.name().toString();
    if (seen.contains(name)) return Refuse(Element() + QStringLiteral(" given twice"));
    seen.insert(name);
    QString text;
    bool ok = false;
    if (name == QLatin1String("class") || name == QLatin1String("author") ||
        name == QLatin1String("comment") || name == QLatin1String("exportmacro")) {
      ok = Leaf(&text);
    } else if (name == QLatin1String("widget")) {
      ok = ReadWidget(nullptr, nullptr, nullptr);
    } else if (name == QLatin1String("layoutdefault")) {
      ok = ReadLayoutDefault();
    } else if (name == QLatin1String("tabstops")) {
      ok = ReadTabStops();
    } else if (name == QLatin1String("resources") || name == QLatin1String("connections")) {
      ok = Empty();
    } else {
      return Refuse(QStringLiteral("unknown element ") + Element());
    }
    if (!ok) return false;
  }
  if (!top_) return Refuse(QStringLiteral("no window"));
  return true;
}

// Designer's defaults for the layouts it makes; Qt's loader builds with the
// style's margins and spacing whatever they say, and so does this reading.
bool Reading::ReadLayoutDefault() {
  Attributes attributes;
  QString text;
  if (!TakeAttributes({"spacing", "margin"}, &attributes) || !ReadText(&text)) return false;
  if (!text.trimmed().isEmpty()) return Refuse(QStringLiteral("text in <layoutdefault>"));
  for (const char* key : {"spacing", "margin"}) {
    if (attributes.contains(QLatin1String(key)) &&
        !ParseInt(attributes.value(QLatin1String(key)), -1, kScreen)) {
      return Refuse(QStringLiteral("a default %1 that is no number").arg(QLatin1String(key)));
    }
  }
  return true;
}

bool Reading::ReadTabStops() {
  Attributes none;
  if (!TakeAttributes({}, &none)) return false;
  tabStopsLine_ = xml_.lineNumber();
  for (;;) {
    const Token token = Next();
    if (token == Token::Fail) return false;
    if (token == Token::End) return true;
    if (xml_.name() != QLatin1String("tabstop")) {
      return Refuse(QStringLiteral("unknown element ") + Element() +
                    QStringLiteral(" in <tabstops>"));
    }
    QString name;
    if (!Leaf(&name)) return false;
    tabStops_.append(name.trimmed());
  }
}

bool Reading::ReadWidget(QWidget* parent, QLayout* layout, const Cell* cell) {
  Attributes attributes;
  if (!TakeAttributes({"class", "name", "native"}, &attributes)) return false;
  const QString className = attributes.value(QStringLiteral("class"));
  const bool top = parent == nullptr;
  QWidget* widget = nullptr;
  if (top) {
    // The window is a plain widget.
    if (className != QLatin1String("QWidget")) {
      return Refuse(QStringLiteral("a window of class ") + className);
    }
    top_ = std::make_unique<QWidget>();
    widget = top_.get();
  } else if (const auto make = Maker(kWidgetClasses, className)) {
    widget = make(parent);
  } else {
    return Refuse(QStringLiteral("unknown widget class ") + className);
  }
  // Designer marks a plain child widget native="true"; it changes nothing.
  if (attributes.contains(QStringLiteral("native")) &&
      (top || className != QLatin1String("QWidget") ||
       attributes.value(QStringLiteral("native")) != QLatin1String("true"))) {
    return Refuse(QStringLiteral("native other than true on a plain widget"));
  }
  if (attributes.contains(QStringLiteral("name"))) {
    const QString name = attributes.value(QStringLiteral("name"));
    if (name.isEmpty() || widgets_.contains(name)) {
      return Refuse(QStringLiteral("a widget named \"%1\" twice or not at all").arg(name));
    }
    widget->setObjectName(name);
    widgets_.insert(name, widget);
  }
  if (layout && !Place(layout, *cell, widget, nullptr, nullptr)) return false;

  // Only the window, plain widgets and frames hold other widgets.
  const bool container = className == QLatin1String("QWidget") ||
                         className == QLatin1String("QFrame") ||
                         className == QLatin1String("QGroupBox");
  if (className == QLatin1String("Line")) lines_.insert(widget);
  QSet<QString> seen;
  bool hasLayout = false;
  for (;;) {
    const Token token = Next();
    if (token == Token::Fail) return false;
    if (token == Token::End) return true;
    const auto name = xml_.name();
    bool ok = false;
    if (name == QLatin1String("property")) {
      ok = ReadWidgetProperty(widget, &seen);
    } else if (container && name == QLatin1String("layout")) {
      if (hasLayout) return Refuse(QStringLiteral("a second layout on one widget"));
      hasLayout = true;
      ok = ReadLayout(widget, nullptr, nullptr);
    } else if (container && name == QLatin1String("widget")) {
      ok = ReadWidget(widget, nullptr, nullptr);
    } else if (container && name == QLatin1String("zorder")) {
      QString child;
      ok = Leaf(&child);
      zorders_.push_back({widget, child.trimmed(), xml_.lineNumber()});
    } else {
      return Refuse(QStringLiteral("unknown element %1 in a %2").arg(Element(), className));
    }
    if (!ok) return false;
  }
}

bool Reading::ReadWidgetProperty(QWidget* widget, QSet<QString>* seen) {
  Attributes attributes;
  if (!TakeAttributes({"name", "stdset"}, &attributes)) return false;
  const QString name = attributes.value(QStringLiteral("name"));
  if (!Once(seen, name)) return false;
  const qint64 line = xml_.lineNumber();
  if (attributes.contains(QStringLiteral("stdset"))) {
    const Rule* rule = FindRule(Owner::Marking, name);
    if (attributes.value(QStringLiteral("stdset")) != QLatin1String("0") || !rule) {
      return Refuse(QStringLiteral("unknown dynamic property ") + name);
    }
    // No class the panel builds has a property of a marking's name, so the
    // marking is set as a dynamic property, never as the class's own.
    const QByteArray latin = name.toLatin1();
    Value value;
    if (!ReadValue(rule->type, name, &value)) return false;
    if (rule->type == Type::Number) {
      const std::optional<int> number = ParseInt(value.text, 0, kLargestAmount);
      if (!number) return Refuse(QStringLiteral("%1 is no control number").arg(name), line);
      widget->setProperty(latin.constData(), *number);
    } else {
      widget->setProperty(latin.constData(), value.text);
    }
    return true;
  }
  // A line's orientation is its shape.
  if (name == QLatin1String("orientation") && lines_.contains(widget)) {
    Value value;
    if (!ReadValue(Type::Enum, name, &value)) return false;
    const std::optional<int> orientation =
        EnumValue(QMetaEnum::fromType<Qt::Orientation>(), value.text.trimmed(), false);
    if (!orientation) return Refuse(QStringLiteral("orientation has no key ") + value.text, line);
    static_cast<QFrame*>(widget)->setFrameShape(*orientation == Qt::Vertical ? QFrame::VLine
                                                                             : QFrame::HLine);
    return true;
  }
  if (name == QLatin1String("buddy")) {
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label) return Refuse(QStringLiteral("a buddy on a widget that is no caption"));
    Value value;
    if (!ReadValue(Type::Cstring, name, &value)) return false;
    buddies_.push_back({label, value.text.trimmed(), line});
    return true;
  }
  const Rule* rule = FindRule(Owner::Widget, name);
  if (!rule) return Refuse(QStringLiteral("unknown property ") + name);
  Value value;
  if (!ReadValue(rule->type, name, &value) || !Within(*rule, value)) return false;
  // Designer's rich-text editor writes HTML; the panel shows a caption as it
  // stands, so the markup would show.
  if (name == QLatin1String("text") && qobject_cast<QLabel*>(widget) &&
      Qt::mightBeRichText(value.text)) {
    return Refuse(QStringLiteral("a caption in rich text: set the label's font or styleSheet "
                                 "property for bold, italic or colour instead"),
                  value.line);
  }
  return Write(widget, *rule, value);
}

// A value of the type the property has, in the element of that type.
bool Reading::ReadValue(Type expected, const QString& property, Value* value) {
  const Token token = Next();
  if (token == Token::Fail) return false;
  if (token == Token::End)
    return Refuse(QStringLiteral("the property %1 has no value").arg(property));
  const QString element = xml_.name().toString();
  if (element != QLatin1String(TypeElement(expected))) {
    return Refuse(QStringLiteral("%1 must be <%2>, not <%3>")
                      .arg(property, QLatin1String(TypeElement(expected)), element));
  }
  value->line = xml_.lineNumber();
  bool ok = false;
  switch (expected) {
    case Type::String: ok = Leaf(&value->text, {"notr", "comment", "extracomment"}); break;
    case Type::Cstring:
    case Type::Number:
    case Type::Bool:
    case Type::Enum:
    case Type::Set: ok = Leaf(&value->text); break;
    case Type::Rect: ok = ReadBuilt(&Reading::ReadRect, value); break;
    case Type::Size: ok = ReadBuilt(&Reading::ReadSize, value); break;
    case Type::SizePolicy: ok = ReadBuilt(&Reading::ReadSizePolicy, value); break;
    case Type::Font: ok = ReadBuilt(&Reading::ReadFont, value); break;
    case Type::Palette: ok = ReadBuilt(&Reading::ReadPalette, value); break;
  }
  if (!ok) return false;
  // One value, and the property ends.
  const Token end = Next();
  if (end == Token::Fail) return false;
  if (end != Token::End)
    return Refuse(QStringLiteral("the property %1 has two values").arg(property));
  return true;
}

// Named parts of a compound value, each at most once: <rect><x>..</x>...
class Parts {
 public:
  explicit Parts(std::initializer_list<const char*> names) : names_(names) {}
  bool Known(const QString& name) const {
    for (const char* n : names_) {
      if (name == QLatin1String(n)) return true;
    }
    return false;
  }
  bool Take(const QString& name) {
    if (taken_.contains(name)) return false;
    taken_.insert(name);
    return true;
  }
  bool Has(const char* name) const { return taken_.contains(QLatin1String(name)); }

 private:
  std::vector<const char*> names_;
  QSet<QString> taken_;
};

// Every compound value is read alike: each part known, at most once, a leaf
// whose text take checks and keeps; the compound's end ends the reading.
template <typename Take>
bool Reading::ReadParts(Parts* parts, const char* compound, Take take) {
  for (;;) {
    const Token token = Next();
    if (token == Token::Fail) return false;
    if (token == Token::End) return true;
    const QString name = xml_.name().toString();
    if (!parts->Known(name) || !parts->Take(name)) {
      return Refuse(QStringLiteral("unknown or repeated ") + Element() + QStringLiteral(" in ") +
                    QLatin1String(compound));
    }
    QString text;
    if (!Leaf(&text) || !take(name, text)) return false;
  }
}

bool Reading::ReadRect(QRect* rect) {
  Attributes none;
  if (!TakeAttributes({}, &none)) return false;
  Parts parts({"x", "y", "width", "height"});
  int values[4] = {};
  const bool read = ReadParts(&parts, "<rect>", [&](const QString& name, const QString& text) {
    const std::optional<int> number = ParseInt(text, 0, kScreen);
    if (!number) return Refuse(QStringLiteral("<rect> beyond a screen: ") + text.trimmed());
    const int index = name == QLatin1String("x")       ? 0
                      : name == QLatin1String("y")     ? 1
                      : name == QLatin1String("width") ? 2
                                                       : 3;
    values[index] = *number;
    return true;
  });
  if (!read) return false;
  if (!parts.Has("x") || !parts.Has("y") || !parts.Has("width") || !parts.Has("height")) {
    return Refuse(QStringLiteral("a <rect> without x, y, width and height"));
  }
  *rect = QRect(values[0], values[1], values[2], values[3]);
  return true;
}

bool Reading::ReadSize(QSize* size) {
  Attributes none;
  if (!TakeAttributes({}, &none)) return false;
  Parts parts({"width", "height"});
  int values[2] = {};
  const bool read = ReadParts(&parts, "<size>", [&](const QString& name, const QString& text) {
    // Bounded per property afterwards; here only what any size may be.
    const std::optional<int> number = ParseInt(text, 0, kNoMaximum);
    if (!number) return Refuse(QStringLiteral("<size> that is no size: ") + text.trimmed());
    values[name == QLatin1String("width") ? 0 : 1] = *number;
    return true;
  });
  if (!read) return false;
  if (!parts.Has("width") || !parts.Has("height")) {
    return Refuse(QStringLiteral("a <size> without width and height"));
  }
  *size = QSize(values[0], values[1]);
  return true;
}

bool Reading::ReadSizePolicy(QSizePolicy* policy) {
  Attributes attributes;
  if (!TakeAttributes({"hsizetype", "vsizetype"}, &attributes)) return false;
  const QMetaEnum policies = QMetaEnum::fromType<QSizePolicy::Policy>();
  const std::optional<int> horizontal =
      EnumValue(policies, attributes.value(QStringLiteral("hsizetype")), false);
  const std::optional<int> vertical =
      EnumValue(policies, attributes.value(QStringLiteral("vsizetype")), false);
  if (!horizontal || !vertical) return Refuse(QStringLiteral("an unknown size policy"));
  *policy = QSizePolicy(static_cast<QSizePolicy::Policy>(*horizontal),
                        static_cast<QSizePolicy::Policy>(*vertical));
  Parts parts({"horstretch", "verstretch"});
  return ReadParts(&parts, "<sizepolicy>", [&](const QString& name, const QString& text) {
    const std::optional<int> stretch = ParseInt(text, 0, 255);
    if (!stretch) return Refuse(QStringLiteral("a stretch outside 0..255"));
    if (name == QLatin1String("horstretch")) {
      policy->setHorizontalStretch(*stretch);
    } else {
      policy->setVerticalStretch(*stretch);
    }
    return true;
  });
}

bool Reading::ReadFont(QFont* font) {
  Attributes none;
  if (!TakeAttributes({}, &none)) return false;
  Parts parts({"family", "pointsize", "weight", "italic", "bold", "underline", "strikeout",
               "kerning", "antialiasing"});
  return ReadParts(&parts, "<font>", [&](const QString& name, const QString& text) {
    if (name == QLatin1String("family")) {
      font->setFamily(text);
      return true;
    }
    if (name == QLatin1String("pointsize")) {
      const std::optional<int> size = ParseInt(text, 1, 512);
      if (!size) return Refuse(QStringLiteral("a point size outside 1..512"));
      font->setPointSize(*size);
      return true;
    }
    if (name == QLatin1String("weight")) {
      // Designer writes the weight beside <bold> on the scale of 0 to 99 it
      // always had; Qt's own loader builds the font without it, and so does
      // this reading, so that a panel looks alike either way.
      return ParseInt(text, 0, 99) || Refuse(QStringLiteral("a weight outside 0..99"));
    }
    const std::optional<bool> on = ParseBool(text);
    if (!on) return Refuse(QStringLiteral("<%1> neither true nor false").arg(name));
    if (name == QLatin1String("italic")) {
      font->setItalic(*on);
    } else if (name == QLatin1String("bold")) {
      font->setBold(*on);
    } else if (name == QLatin1String("underline")) {
      font->setUnderline(*on);
    } else if (name == QLatin1String("strikeout")) {
      font->setStrikeOut(*on);
    } else if (name == QLatin1String("kerning")) {
      font->setKerning(*on);
    } else {
      font->setStyleStrategy(*on ? QFont::PreferAntialias : QFont::NoAntialias);
    }
    return true;
  });
}

bool Reading::ReadColor(QColor* color) {
  Attributes attributes;
  if (!TakeAttributes({"alpha"}, &attributes)) return false;
  int alpha = 255;
  if (attributes.contains(QStringLiteral("alpha"))) {
    const std::optional<int> a = ParseInt(attributes.value(QStringLiteral("alpha")), 0, 255);
    if (!a) return Refuse(QStringLiteral("an alpha outside 0..255"));
    alpha = *a;
  }
  Parts parts({"red", "green", "blue"});
  int rgb[3] = {};
  const bool read = ReadParts(&parts, "<color>", [&](const QString& name, const QString& text) {
    const std::optional<int> part = ParseInt(text, 0, 255);
    if (!part) return Refuse(QStringLiteral("a colour part outside 0..255"));
    rgb[name == QLatin1String("red") ? 0 : name == QLatin1String("green") ? 1 : 2] = *part;
    return true;
  });
  if (!read) return false;
  if (!parts.Has("red") || !parts.Has("green") || !parts.Has("blue")) {
    return Refuse(QStringLiteral("a <color> without red, green and blue"));
  }
  *color = QColor(rgb[0], rgb[1], rgb[2], alpha);
  return true;
}

bool Reading::ReadPalette(QPalette* palette) {
  Attributes none;
  if (!TakeAttributes({}, &none)) return false;
  Parts groups({"active", "inactive", "disabled"});
  const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  const QMetaEnum styles = QMetaEnum::fromType<Qt::BrushStyle>();
  for (;;) {
    Token token = Next();
    if (token == Token::Fail) return false;
    if (token == Token::End) return true;
    const QString groupName = xml_.name().toString();
    if (!groups.Known(groupName) || !groups.Take(groupName) || !TakeAttributes({}, &none)) {
      return Refuse(QStringLiteral("unknown or repeated ") + Element() +
                    QStringLiteral(" in <palette>"));
    }
    const QPalette::ColorGroup group = groupName == QLatin1String("active") ? QPalette::Active
                                       : groupName == QLatin1String("inactive")
                                           ? QPalette::Inactive
                                           : QPalette::Disabled;
    for (;;) {
      token = Next();
      if (token == Token::Fail) return false;
      if (token == Token::End) break;
      Attributes roleAttributes;
      if (xml_.name() != QLatin1String("colorrole")) {
        return Refuse(QStringLiteral("unknown element ") + Element() +
                      QStringLiteral(" in a group"));
      }
      if (!TakeAttributes({"role"}, &roleAttributes)) return false;
      const std::optional<int> role =
          EnumValue(roles, roleAttributes.value(QStringLiteral("role")), false);
      if (!role || *role < 0 || *role >= QPalette::NColorRoles || *role == QPalette::NoRole) {
        return Refuse(QStringLiteral("an unknown colour role"));
      }
      // One brush in each role, of one colour: no gradient, no texture, no
      // pattern (a few dots of the colour would pass for text).
      if (Next() != Token::Start || xml_.name() != QLatin1String("brush")) {
        return Refuse(QStringLiteral("a colour role without a <brush>"));
      }
      Attributes brushAttributes;
      if (!TakeAttributes({"brushstyle"}, &brushAttributes)) return false;
      Qt::BrushStyle style = Qt::SolidPattern;
      if (brushAttributes.contains(QStringLiteral("brushstyle"))) {
        const std::optional<int> s =
            EnumValue(styles, brushAttributes.value(QStringLiteral("brushstyle")), false);
        if (!s || *s != Qt::SolidPattern) {
          return Refuse(QStringLiteral("a brush other than a solid colour"));
        }
        style = static_cast<Qt::BrushStyle>(*s);
      }
      if (Next() != Token::Start || xml_.name() != QLatin1String("color")) {
        return Refuse(QStringLiteral("a <brush> without a <color>"));
      }
      QColor color;
      if (!ReadColor(&color)) return false;
      if (Next() != Token::End) return Refuse(QStringLiteral("a <brush> with more than a colour"));
      if (Next() != Token::End)
        return Refuse(QStringLiteral("a colour role with more than a brush"));
      palette->setBrush(group, static_cast<QPalette::ColorRole>(*role), QBrush(color, style));
    }
  }
}

bool Reading::Within(const Rule& rule, const Value& value) {
  const auto refuse = [&](const QString& what) { return Refuse(what, value.line); };
  const auto size = [&](int low, bool unbounded) {
    const QSize s = value.built.toSize();
    const auto fits = [&](int side) {
      return (side >= low && side <= kScreen) || (unbounded && side == kNoMaximum);
    };
    return fits(s.width()) && fits(s.height());
  };
  switch (rule.bound) {
    case Bound::None: return true;
    case Bound::StyleSheet: {
      QString why;
      return ReadStyleSheet(value.text, &why).has_value() || refuse(why);
    }
    case Bound::Amount:
      return ParseInt(value.text, 0, kLargestAmount).has_value() ||
             refuse(QStringLiteral("%1 outside 0..16777215").arg(QLatin1String(rule.name)));
    case Bound::Empty:
      return value.text.isEmpty() ||
             refuse(QStringLiteral("the amount entry with a %1").arg(QLatin1String(rule.name)));
    case Bound::Ten:
      return ParseInt(value.text, 10, 10).has_value() ||
             refuse(QStringLiteral("the amount entry in another base than 10"));
    case Bound::Pixels:
      return ParseInt(value.text, -1, kScreen).has_value() ||
             refuse(QStringLiteral("%1 outside -1..4096").arg(QLatin1String(rule.name)));
    case Bound::Screen:
      if (rule.type == Type::Number) {
        return ParseInt(value.text, 0, kScreen).has_value() ||
               refuse(QStringLiteral("%1 outside 0..4096").arg(QLatin1String(rule.name)));
      }
      // A rectangle is bounded as it is read.
      return rule.type == Type::Rect || size(0, false) ||
             refuse(QStringLiteral("%1 beyond a screen").arg(QLatin1String(rule.name)));
    case Bound::Maximum:
      return size(0, true) ||
             refuse(QStringLiteral("%1 beyond a screen").arg(QLatin1String(rule.name)));
    case Bound::PlainText:
      return !(value.text.contains(QLatin1Char('<')) || value.text.contains(QLatin1Char('&'))) ||
             refuse(QStringLiteral("a %1 with '<' or '&', which may be read as rich text")
                        .arg(QLatin1String(rule.name)));
  }
  return false;
}

// Set through the class's meta-object, by name: a property the class does
// not have is refused, not made up as a dynamic one, and an enum's keys are
// the class's own.
bool Reading::Write(QObject* object, const Rule& rule, const Value& value) {
  const QMetaObject* meta = object->metaObject();
  const int index = meta->indexOfProperty(rule.name);
  const QString className = QLatin1String(meta->className());
  if (index < 0) {
    return Refuse(QStringLiteral("a %1 has no %2").arg(className, QLatin1String(rule.name)),
                  value.line);
  }
  const QMetaProperty property = meta->property(index);
  if (!property.isWritable()) {
    return Refuse(
        QStringLiteral("%1 of a %2 is read-only").arg(QLatin1String(rule.name), className),
        value.line);
  }
  QVariant written;
  switch (rule.type) {
    case Type::String:
    case Type::Cstring: written = value.text; break;
    case Type::Number: {
      const std::optional<int> number = ParseInt(value.text, -kNoMaximum, kNoMaximum);
      if (!number) return Refuse(QStringLiteral("%1 is no number").arg(QLatin1String(rule.name)));
      written = *number;
      break;
    }
    case Type::Bool: {
      const std::optional<bool> on = ParseBool(value.text);
      if (!on)
        return Refuse(QStringLiteral("%1 neither true nor false").arg(QLatin1String(rule.name)));
      written = *on;
      break;
    }
    case Type::Enum:
    case Type::Set: {
      if (!property.isEnumType()) {
        return Refuse(QStringLiteral("%1 is no enum").arg(QLatin1String(rule.name)), value.line);
      }
      const std::optional<int> keys =
          EnumValue(property.enumerator(), value.text.trimmed(), rule.type == Type::Set);
      if (!keys) {
        return Refuse(QStringLiteral("%1 has no key %2").arg(QLatin1String(rule.name), value.text),
                      value.line);
      }
      written = *keys;
      break;
    }
    default: written = value.built; break;
  }
  if (!property.write(object, written)) {
    return Refuse(QStringLiteral("%1 of a %2 not set").arg(QLatin1String(rule.name), className),
                  value.line);
  }
  return true;
}

bool Reading::ReadLayout(QWidget* host, QLayout* parent, const Cell* cell) {
  Attributes attributes;
  if (!TakeAttributes({"class", "name", "stretch", "rowstretch", "columnstretch",
                       "rowminimumheight", "columnminimumwidth"},
                      &attributes)) {
    return false;
  }
  const QString className = attributes.value(QStringLiteral("class"));
  const auto make = Maker(kLayoutClasses, className);
  if (!make) return Refuse(QStringLiteral("unknown layout class ") + className);
  QLayout* layout = make(host);
  layout->setObjectName(attributes.value(QStringLiteral("name")));
  // In its place at once, owned from the start by what holds it.
  if (parent && !Place(parent, *cell, nullptr, layout, nullptr)) {
    delete layout;
    return false;
  }
  const bool box = qobject_cast<QBoxLayout*>(layout) != nullptr;
  const bool grid = qobject_cast<QGridLayout*>(layout) != nullptr;
  for (const char* a :
       {"stretch", "rowstretch", "columnstretch", "rowminimumheight", "columnminimumwidth"}) {
    const bool fits = qstrcmp(a, "stretch") == 0 ? box : grid;
    if (!fits && attributes.contains(QLatin1String(a))) {
      return Refuse(QStringLiteral("%1 on a %2").arg(QLatin1String(a), className));
    }
  }
  QSet<QString> seen;
  std::optional<int> margins[4];
  for (;;) {
    const Token token = Next();
    if (token == Token::Fail) return false;
    if (token == Token::End) break;
    bool ok = false;
    if (xml_.name() == QLatin1String("property")) {
      ok = ReadLayoutProperty(layout, &seen, margins);
    } else if (xml_.name() == QLatin1String("item")) {
      ok = ReadItem(layout);
    } else {
      return Refuse(QStringLiteral("unknown element %1 in a layout").arg(Element()));
    }
    if (!ok) return false;
  }
  if (!ApplyStretches(layout, attributes)) return false;
  if (margins[0] || margins[1] || margins[2] || margins[3]) {
    const QMargins now = layout->contentsMargins();
    layout->setContentsMargins(margins[0].value_or(now.left()), margins[1].value_or(now.top()),
                               margins[2].value_or(now.right()), margins[3].value_or(now.bottom()));
  }
  return true;
}

bool Reading::ReadLayoutProperty(QLayout* layout, QSet<QString>* seen,
                                 std::optional<int> margins[4]) {
  Attributes attributes;
  if (!TakeAttributes({"name"}, &attributes)) return false;
  const QString name = attributes.value(QStringLiteral("name"));
  if (!Once(seen, name)) return false;
  const Rule* rule = FindRule(Owner::Layout, name);
  if (!rule) return Refuse(QStringLiteral("unknown layout property ") + name);
  Value value;
  if (!ReadValue(rule->type, name, &value) || !Within(*rule, value)) return false;
  static const char* const kSides[] = {"leftMargin", "topMargin", "rightMargin", "bottomMargin"};
  if (name == QLatin1String("margin")) {
    // All four at once; as in Qt's loader, what comes later in the file wins.
    const std::optional<int> all = ParseInt(value.text, 0, kScreen);
    for (int side = 0; side < 4; ++side) margins[side] = all;
    return true;
  }
  for (int side = 0; side < 4; ++side) {
    if (name == QLatin1String(kSides[side])) {
      margins[side] = ParseInt(value.text, 0, kScreen);
      return true;
    }
  }
  // A grid's spacings are no Qt properties of it; a form's are.
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    const int spacing = ParseInt(value.text, -1, kScreen).value_or(-1);
    if (name == QLatin1String("horizontalSpacing")) {
      grid->setHorizontalSpacing(spacing);
      return true;
    }
    if (name == QLatin1String("verticalSpacing")) {
      grid->setVerticalSpacing(spacing);
      return true;
    }
  }
  return Write(layout, *rule, value);
}

bool Reading::ReadCell(QLayout* layout, Cell* cell) {
  Attributes attributes;
  if (!TakeAttributes({"row", "column", "rowspan", "colspan", "alignment"}, &attributes)) {
    return false;
  }
  const bool box = qobject_cast<QBoxLayout*>(layout) != nullptr;
  const bool form = qobject_cast<QFormLayout*>(layout) != nullptr;
  for (const char* a : {"row", "column", "rowspan", "colspan"}) {
    const QString key = QLatin1String(a);
    if (!attributes.contains(key)) continue;
    if (box) return Refuse(QStringLiteral("%1 on an item of a box layout").arg(key));
    const bool span = key.endsWith(QLatin1String("span"));
    const std::optional<int> number =
        ParseInt(attributes.value(key), span ? 1 : 0, span ? kCells : kCells - 1);
    if (!number)
      return Refuse(QStringLiteral("%1 outside the grid: %2").arg(key, attributes.value(key)));
    std::optional<int>* slot = key == QLatin1String("row")       ? &cell->row
                               : key == QLatin1String("column")  ? &cell->column
                               : key == QLatin1String("rowspan") ? &cell->rowSpan
                                                                 : &cell->columnSpan;
    *slot = number;
  }
  if (!box && (!cell->row || !cell->column)) {
    return Refuse(QStringLiteral("an item of a grid or form without row and column"));
  }
  if (!box && (*cell->row + cell->rowSpan.value_or(1) > kCells ||
               *cell->column + cell->columnSpan.value_or(1) > kCells)) {
    return Refuse(QStringLiteral("an item that spans past the grid"));
  }
  if (form) {
    // Column 0 is the label, 1 the field; a row of its own spans both.
    if (*cell->column > 1 || cell->rowSpan ||
        (cell->columnSpan &&
         !(*cell->columnSpan == 1 || (*cell->columnSpan == 2 && *cell->column == 0)))) {
      return Refuse(QStringLiteral("a form item other than a label, a field or a whole row"));
    }
  }
  if (attributes.contains(QStringLiteral("alignment"))) {
    if (form) return Refuse(QStringLiteral("alignment on an item of a form"));
    const std::optional<int> alignment = EnumValue(
        QMetaEnum::fromType<Qt::Alignment>(), attributes.value(QStringLiteral("alignment")), true);
    if (!alignment) return Refuse(QStringLiteral("an unknown alignment"));
    cell->alignment = Qt::Alignment(*alignment);
  }
  return true;
}

bool Reading::ReadItem(QLayout* layout) {
  Cell cell;
  if (!ReadCell(layout, &cell)) return false;
  const Token token = Next();
  if (token == Token::Fail) return false;
  if (token == Token::End) return Refuse(QStringLiteral("an empty <item>"));
  bool ok = false;
  if (xml_.name() == QLatin1String("widget")) {
    ok = ReadWidget(layout->parentWidget(), layout, &cell);
  } else if (xml_.name() == QLatin1String("layout")) {
    ok = ReadLayout(nullptr, layout, &cell);
  } else if (xml_.name() == QLatin1String("spacer")) {
    ok = ReadSpacer(layout, cell);
  } else {
    return Refuse(QStringLiteral("unknown element %1 in an <item>").arg(Element()));
  }
  if (!ok) return false;
  const Token end = Next();
  if (end == Token::Fail) return false;
  if (end != Token::End) return Refuse(QStringLiteral("an <item> that holds two things"));
  return true;
}

bool Reading::ReadSpacer(QLayout* layout, const Cell& cell) {
  Attributes attributes;
  if (!TakeAttributes({"name"}, &attributes)) return false;
  if (cell.alignment) return Refuse(QStringLiteral("alignment on a spacer"));
  Qt::Orientation orientation = Qt::Horizontal;
  QSizePolicy::Policy sizeType = QSizePolicy::Expanding;
  QSize hint(0, 0);
  QSet<QString> seen;
  for (;;) {
    const Token token = Next();
    if (token == Token::Fail) return false;
    if (token == Token::End) break;
    if (xml_.name() != QLatin1String("property")) {
      return Refuse(QStringLiteral("unknown element %1 in a spacer").arg(Element()));
    }
    Attributes property;
    if (!TakeAttributes({"name", "stdset"}, &property)) return false;
    const QString name = property.value(QStringLiteral("name"));
    if (!Once(&seen, name)) return false;
    // Designer marks the spacer's size hint stdset="0"; nothing else.
    if (property.contains(QStringLiteral("stdset")) &&
        (name != QLatin1String("sizeHint") ||
         property.value(QStringLiteral("stdset")) != QLatin1String("0"))) {
      return Refuse(QStringLiteral("stdset on the spacer's ") + name);
    }
    Value value;
    if (name == QLatin1String("orientation") || name == QLatin1String("sizeType")) {
      if (!ReadValue(Type::Enum, name, &value)) return false;
      const bool isOrientation = name == QLatin1String("orientation");
      const std::optional<int> key =
          EnumValue(isOrientation ? QMetaEnum::fromType<Qt::Orientation>()
                                  : QMetaEnum::fromType<QSizePolicy::Policy>(),
                    value.text.trimmed(), false);
      if (!key) return Refuse(QStringLiteral("%1 has no key %2").arg(name, value.text), value.line);
      if (isOrientation) {
        orientation = static_cast<Qt::Orientation>(*key);
      } else {
        sizeType = static_cast<QSizePolicy::Policy>(*key);
      }
    } else if (name == QLatin1String("sizeHint")) {
      const Rule& hintRule = *FindRule(Owner::Spacer, name);
      if (!ReadValue(hintRule.type, name, &value) || !Within(hintRule, value)) return false;
      hint = value.built.toSize();
    } else {
      return Refuse(QStringLiteral("unknown spacer property ") + name);
    }
  }
  auto* spacer = orientation == Qt::Horizontal
                     ? new QSpacerItem(hint.width(), hint.height(), sizeType, QSizePolicy::Minimum)
                     : new QSpacerItem(hint.width(), hint.height(), QSizePolicy::Minimum, sizeType);
  if (!Place(layout, cell, nullptr, nullptr, spacer)) {
    delete spacer;
    return false;
  }
  return true;
}

// One of widget, child and spacer put where the cell says. The layout owns
// it once this returns true.
bool Reading::Place(QLayout* layout, const Cell& cell, QWidget* widget, QLayout* child,
                    QSpacerItem* spacer) {
  const Qt::Alignment alignment = cell.alignment.value_or(Qt::Alignment());
  if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
    if (widget) box->addWidget(widget, 0, alignment);
    if (child) {
      box->addLayout(child);
      if (cell.alignment) box->setAlignment(child, alignment);
    }
    if (spacer) box->addSpacerItem(spacer);
    return true;
  }
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    const int row = *cell.row, column = *cell.column;
    const int rows = cell.rowSpan.value_or(1), columns = cell.columnSpan.value_or(1);
    if (widget) grid->addWidget(widget, row, column, rows, columns, alignment);
    if (child) grid->addLayout(child, row, column, rows, columns, alignment);
    if (spacer) grid->addItem(spacer, row, column, rows, columns, alignment);
    return true;
  }
  auto* form = static_cast<QFormLayout*>(layout);
  const int row = *cell.row;
  const QFormLayout::ItemRole role = cell.columnSpan.value_or(1) == 2 ? QFormLayout::SpanningRole
                                     : *cell.column == 0              ? QFormLayout::LabelRole
                                                                      : QFormLayout::FieldRole;
  // Each place of a form holds one thing; a whole row holds nothing else.
  const auto taken = [&](QFormLayout::ItemRole r) {
    return row < form->rowCount() && form->itemAt(row, r) != nullptr;
  };
  const bool occupied = role == QFormLayout::SpanningRole
                            ? taken(QFormLayout::LabelRole) || taken(QFormLayout::FieldRole) ||
                                  taken(QFormLayout::SpanningRole)
                            : taken(role) || taken(QFormLayout::SpanningRole);
  if (occupied) return Refuse(QStringLiteral("two items in one place of a form"));
  if (widget) form->setWidget(row, role, widget);
  if (child) form->setLayout(row, role, child);
  if (spacer) form->setItem(row, role, spacer);
  return true;
}

bool Reading::ApplyStretches(QLayout* layout, const Attributes& attributes) {
  const auto list = [&](const char* key, int high, std::vector<int>* values) {
    values->clear();
    const QString text = attributes.value(QLatin1String(key));
    if (!attributes.contains(QLatin1String(key))) return true;
    for (const QString& part : text.split(QLatin1Char(','))) {
      const std::optional<int> value = ParseInt(part, 0, high);
      if (!value) return Refuse(QStringLiteral("%1 that is no list of numbers").arg(key));
      values->push_back(*value);
    }
    return true;
  };
  std::vector<int> values;
  if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
    if (!list("stretch", 255, &values)) return false;
    if (static_cast<int>(values.size()) > box->count()) {
      return Refuse(QStringLiteral("more stretches than items"));
    }
    for (int i = 0; i < static_cast<int>(values.size()); ++i) box->setStretch(i, values[i]);
    return true;
  }
  auto* grid = qobject_cast<QGridLayout*>(layout);
  if (!grid) return true;
  struct Setter {
    const char* key;
    int high;
    void (QGridLayout::*set)(int, int);
  };
  for (const Setter& s :
       {Setter{"rowstretch", 255, &QGridLayout::setRowStretch},
        Setter{"columnstretch", 255, &QGridLayout::setColumnStretch},
        Setter{"rowminimumheight", kScreen, &QGridLayout::setRowMinimumHeight},
        Setter{"columnminimumwidth", kScreen, &QGridLayout::setColumnMinimumWidth}}) {
    if (!list(s.key, s.high, &values)) return false;
    if (static_cast<int>(values.size()) > kCells) {
      return Refuse(QStringLiteral("%1 past the grid").arg(QLatin1String(s.key)));
    }
    for (int i = 0; i < static_cast<int>(values.size()); ++i) (grid->*s.set)(i, values[i]);
  }
  return true;
}

// What names other widgets, once all are built.
bool Reading::Resolve() {
  for (const Buddy& buddy : buddies_) {
    QWidget* target = widgets_.value(buddy.name);
    if (!target)
      return Refuse(QStringLiteral("the buddy %1 names no widget").arg(buddy.name), buddy.line);
    // A caption's mnemonic moves the focus to the amount, or names the
    // balance for a screen reader; it never presses a button.
    const bool amount = qobject_cast<QSpinBox*>(target) != nullptr;
    const bool balance =
        qobject_cast<QLabel*>(target) != nullptr && target->property("controlNumber").isValid();
    if (!amount && !balance) {
      return Refuse(
          QStringLiteral("the buddy %1 is neither the amount nor the balance").arg(buddy.name),
          buddy.line);
    }
    buddy.label->setBuddy(target);
  }
  QWidget* previous = nullptr;
  for (const QString& name : tabStops_) {
    QWidget* next = widgets_.value(name);
    if (!next)
      return Refuse(QStringLiteral("the tab stop %1 names no widget").arg(name), tabStopsLine_);
    if (previous) QWidget::setTabOrder(previous, next);
    previous = next;
  }
  for (const ZOrder& z : zorders_) {
    QWidget* child = widgets_.value(z.name);
    if (!child || child->parentWidget() != z.parent) {
      return Refuse(QStringLiteral("the z-order names %1, no child here").arg(z.name), z.line);
    }
    child->raise();
  }
  return true;
}

}  // namespace

std::unique_ptr<QWidget> BuildPanel(const QByteArray& bytes, QString* why) {
  if (why) why->clear();
  if (bytes.size() > kMaxPanelBytes) {
    if (why) *why = QStringLiteral("larger than any panel");
    return nullptr;
  }
  Reading reading(bytes);
  std::unique_ptr<QWidget> panel = reading.Build();
  if (!panel && why) *why = reading.why().isEmpty() ? QStringLiteral("refused") : reading.why();
  return panel;
}
