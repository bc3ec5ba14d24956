// The panel builder: one reading of a Qt Designer UI file that checks and
// builds at once. The file runs in this order:
// - kElements, the grammar: which element may hold which, with which
//   attributes;
// - kRules: every property a widget, layout or spacer may set, with its type,
//   its range and what it must be beyond them;
// - the classes a panel may build (Line among them), and the readers of
//   numbers and enum keys;
// - Reading, the one pass. Children reads an element's children as kElements
//   lets it hold them, ExpectEnd ends an element that holds one, ReadInts
//   reads a compound of whole numbers (rect, size, colour). Build and
//   ReadUi, then ReadWidget, ReadLayout, ReadItem and ReadSpacer as their
//   elements come; each property read by ReadProperty (its rule found by
//   FindPropertyRule, its value read by ReadValue and the compound readers,
//   checked by Within), then set by SetWidgetProperty, SetLayoutProperty or
//   the spacer (Write sets through the meta-object); and Resolve once all
//   is read (buddies, tab stops, z-order).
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

// Which element may hold which, with which attributes: the grammar of a
// panel file, walked by Children. Elements and attributes are names between
// spaces; once: each of these elements at most once in what holds it. A
// holder is the element of that name, but for "" (the file itself),
// "container" (a widget that holds widgets: the window, a plain widget, a
// frame or a group box) and "group" (a palette's active, inactive or
// disabled colours).
struct ElementRule {
  const char* holder;
  const char* elements;
  const char* attributes;
  bool once;
};

constexpr char kWidget[] = "class name native";
constexpr char kLayout[] =
    "class name stretch rowstretch columnstretch rowminimumheight columnminimumwidth";
constexpr char kProperty[] = "name stdset";

constexpr ElementRule kElements[] = {
    {"", "ui", "version language stdsetdef connectslotsbyname idbasedtr", true},
    {"ui", "class author comment exportmacro", "", true},
    {"ui", "widget", kWidget, true},
    {"ui", "layoutdefault", "spacing margin", true},
    {"ui", "tabstops resources connections", "", true},
    {"tabstops", "tabstop", "", false},
    {"widget", "property", kProperty, false},
    {"container", "property", kProperty, false},
    {"container", "layout", kLayout, true},
    {"container", "widget", kWidget, false},
    {"container", "zorder", "", false},
    {"layout", "property", "name", false},
    {"layout", "item", "row column rowspan colspan alignment", false},
    {"item", "widget", kWidget, false},  // each item holds one of these
    {"item", "layout", kLayout, false},
    {"item", "spacer", "name", false},
    {"spacer", "property", kProperty, false},
    // A property holds one value, in the element of its rule's type.
    {"property", "string", "notr comment extracomment", false},
    {"property", "cstring number bool enum set rect size font palette", "", false},
    {"property", "sizepolicy", "hsizetype vsizetype", false},
    {"rect", "x y width height", "", true},
    {"size", "width height", "", true},
    {"sizepolicy", "horstretch verstretch", "", true},
    {"font", "family pointsize weight italic bold underline strikeout kerning antialiasing", "",
     true},
    {"palette", "active inactive disabled", "", true},
    {"group", "colorrole", "role", false},
    {"colorrole", "brush", "brushstyle", false},  // one brush of one colour
    {"brush", "color", "alpha", false},
    {"color", "red green blue", "", true},
};

// Whether name is one of the names between spaces in names.
bool Among(const char* names, QStringView name) {
  for (const QLatin1String word :
       QLatin1String(names).tokenize(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (word == name) return true;
  }
  return false;
}

// The row of kElements that lets holder hold element.
const ElementRule* Held(const char* holder, QStringView element) {
  for (const ElementRule& rule : kElements) {
    if (qstrcmp(rule.holder, holder) == 0 && Among(rule.elements, element)) return &rule;
  }
  return nullptr;
}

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

// What a value must be beyond its type and range.
enum class Check {
  None,
  StyleSheet,  // what the style sheet reader accepts (shell/panel/panel_style.h)
  Empty,       // the amount entry shows the amount alone
  PlainText,   // no '<' or '&', which Qt might take for rich text
  NoMaximum,   // each side in range, or Qt's "no maximum"
  Base,        // the amount entry's base: outside its range, refused as such
};

// Whose property a rule is: a widget's, Designer's Line's, a layout's, a
// spacer's, or one of the tool's own control markings.
enum class Owner { Widget, Line, Layout, Spacer, Marking };

// The rule of the properties named (between spaces): low..high is a
// number's range, or each side's of a size or a rectangle (0..0 where the
// type has none).
struct Rule {
  Owner owner;
  const char* names;
  Type type;
  int low, high;
  Check check;
};

// What a panel file may set, in one table.
//
// A widget's: looks, texts and layout; tool tips and the like in plain text
// only (rich text can load images). Left out on purpose: anything that loads
// a file (pixmap, icon, source, window icon), what changes what a button or a
// group box does (shortcut, autoRepeat, checkable, default) or hides a
// control, and the amount entry's value and step. A caption's buddy is kept
// until all is built, a Line's orientation is its shape.
//
// A layout's: Qt properties where the layout has them, the margins and the
// grid's spacings by code. A spacer's: what it is made from.
//
// The tool's control markings: dynamic properties as Designer writes them
// (stdset="0"), read back by name once the panel is built.
constexpr Rule kRules[] = {
    // A widget's looks.
    {Owner::Widget, "font", Type::Font, 0, 0, Check::None},
    {Owner::Widget, "palette", Type::Palette, 0, 0, Check::None},
    {Owner::Widget, "styleSheet", Type::String, 0, 0, Check::StyleSheet},
    // Its place and size; a rectangle is bounded as it is read.
    {Owner::Widget, "geometry", Type::Rect, 0, kScreen, Check::None},
    {Owner::Widget, "minimumSize baseSize sizeIncrement", Type::Size, 0, kScreen, Check::None},
    {Owner::Widget, "maximumSize", Type::Size, 0, kScreen, Check::NoMaximum},
    {Owner::Widget, "sizePolicy", Type::SizePolicy, 0, 0, Check::None},
    // Its texts.
    {Owner::Widget, "text title windowTitle", Type::String, 0, 0, Check::None},
    {Owner::Widget, "accessibleName accessibleDescription", Type::String, 0, 0, Check::None},
    {Owner::Widget, "toolTip statusTip whatsThis", Type::String, 0, 0, Check::PlainText},
    // Its kind's: a caption's, a frame's, a button's, a Line's; -1 is Qt's
    // "as the font says".
    {Owner::Widget, "alignment", Type::Set, 0, 0, Check::None},
    {Owner::Widget, "margin indent lineWidth midLineWidth", Type::Number, -1, kScreen, Check::None},
    {Owner::Widget, "frameShape frameShadow textFormat", Type::Enum, 0, 0, Check::None},
    {Owner::Widget, "focusPolicy layoutDirection", Type::Enum, 0, 0, Check::None},
    {Owner::Widget, "wordWrap flat", Type::Bool, 0, 0, Check::None},
    {Owner::Widget, "buddy", Type::Cstring, 0, 0, Check::None},
    {Owner::Line, "orientation", Type::Enum, 0, 0, Check::None},
    // The amount entry's.
    {Owner::Widget, "minimum maximum", Type::Number, 0, kLargestAmount, Check::None},
    {Owner::Widget, "buttonSymbols correctionMode", Type::Enum, 0, 0, Check::None},
    {Owner::Widget, "prefix suffix", Type::String, 0, 0, Check::Empty},
    {Owner::Widget, "displayIntegerBase", Type::Number, 10, 10, Check::Base},
    // A layout's: margin is all four at once, as older Designers write it.
    {Owner::Layout, "margin leftMargin topMargin rightMargin bottomMargin", Type::Number, 0,
     kScreen, Check::None},
    {Owner::Layout, "spacing horizontalSpacing verticalSpacing", Type::Number, -1, kScreen,
     Check::None},
    {Owner::Layout, "sizeConstraint fieldGrowthPolicy rowWrapPolicy", Type::Enum, 0, 0,
     Check::None},
    {Owner::Layout, "labelAlignment formAlignment", Type::Set, 0, 0, Check::None},
    // A spacer's.
    {Owner::Spacer, "orientation sizeType", Type::Enum, 0, 0, Check::None},
    {Owner::Spacer, "sizeHint", Type::Size, 0, kScreen, Check::None},
    // The tool's markings.
    {Owner::Marking, "controlNumber closeControl", Type::Number, 0, kLargestAmount, Check::None},
    {Owner::Marking, "callback", Type::String, 0, 0, Check::None},
};

const Rule* FindRule(Owner owner, const QString& name) {
  for (const Rule& rule : kRules) {
    if (rule.owner == owner && Among(rule.names, name)) return &rule;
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

// A property as read: its name and rule; text for the simple types, the
// built value for the rest, and a number as checked in its rule's range; the
// lines where the property and its value open.
struct Property {
  QString name;
  const Rule* rule = nullptr;
  QString text;
  QVariant built;
  int number = 0;
  qint64 line = 0;
  qint64 valueLine = 0;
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

// message with its %1, if it has one, made what.
QString Filled(QString message, const QString& what) {
  return message.replace(QLatin1String("%1"), what);
}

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
  bool TakeAttributes(const ElementRule& rule, Attributes* out);
  template <typename Visit>
  bool Children(const char* holder, const QString& unknown, const QString& twice, Visit visit);
  bool ExpectEnd(const QString& more);
  bool ReadInts(const char* compound, int low, int high, const QString& outside, int* out);
  bool Once(QSet<QString>* seen, const QString& property);

  bool ReadUi(const Attributes& attributes);
  bool ReadLayoutDefault(const Attributes& attributes);
  bool ReadTabStops();
  bool ReadWidget(QWidget* parent, QLayout* layout, const Cell* cell, const Attributes& attributes);
  bool ReadLayout(QWidget* host, QLayout* parent, const Cell* cell, const Attributes& attributes);
  bool ReadItem(QLayout* layout, const Attributes& attributes);
  bool ReadSpacer(QLayout* layout, const Cell& cell);
  bool ReadCell(QLayout* layout, const Attributes& attributes, Cell* cell);
  bool Place(QLayout* layout, const Cell& cell, QWidget* widget, QLayout* child,
             QSpacerItem* spacer);
  bool ApplyStretches(QLayout* layout, const Attributes& attributes);

  bool ReadProperty(Owner owner, QObject* object, const Attributes& attributes, QSet<QString>* seen,
                    Property* property);
  bool FindPropertyRule(Owner owner, QObject* object, const QString& name,
                        const Attributes& attributes, const Rule** rule);
  bool ReadValue(Property* property);
  // A compound value read, kept as the value it builds.
  template <typename T>
  static bool Keep(const std::optional<T>& built, Property* property) {
    if (built) property->built = QVariant::fromValue(*built);
    return built.has_value();
  }
  std::optional<QRect> ReadRect(const Rule& rule);
  std::optional<QSize> ReadSize();
  std::optional<QSizePolicy> ReadSizePolicy(const Attributes& attributes);
  std::optional<QFont> ReadFont();
  std::optional<QPalette> ReadPalette();
  bool ReadColorRole(QPalette* palette, QPalette::ColorGroup group, const Attributes& attributes);
  std::optional<QColor> ReadColor(const Attributes& attributes);
  bool Within(Property* property);
  bool SetWidgetProperty(QWidget* widget, const Property& property);
  bool SetLayoutProperty(QLayout* layout, const Property& property, std::optional<int> margins[4]);
  bool Write(QObject* object, const Property& property);

  bool Resolve();

  QXmlStreamReader xml_;
  QString why_;
  int depth_ = 0;
  std::unique_ptr<QWidget> top_;
  QHash<QString, QWidget*> widgets_;  // by object name
  std::vector<Buddy> buddies_;
  std::vector<ZOrder> zorders_;
  QSet<QObject*> lines_;  // Designer's Lines, whose orientation is their shape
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

// The attributes of the element just opened, those its row of kElements
// names and no others.
bool Reading::TakeAttributes(const ElementRule& rule, Attributes* out) {
  for (const QXmlStreamAttribute& attribute : xml_.attributes()) {
    if (!attribute.prefix().isEmpty() || !attribute.namespaceUri().isEmpty() ||
        attribute.qualifiedName() != attribute.name()) {
      return Refuse(QStringLiteral("the attribute ") + attribute.qualifiedName().toString() +
                    QStringLiteral(" has a namespace"));
    }
    const QString name = attribute.name().toString();
    if (!Among(rule.attributes, name)) {
      return Refuse(QStringLiteral("unknown attribute %1 in %2").arg(name, Element()));
    }
    // An attribute given twice is no well-formed XML: the reader refuses it first.
    out->insert(name, attribute.value().toString());
  }
  return true;
}

// The children of the element just opened, up to its end: each one that
// kElements lets holder hold, at most once where it says so, with its
// attributes, read by visit(its name, its attributes). An element holder
// may not hold is refused as unknown says, one given twice as twice says
// (as unknown if twice is empty); %1 in either is the element.
template <typename Visit>
bool Reading::Children(const char* holder, const QString& unknown, const QString& twice,
                       Visit visit) {
  QSet<QString> seen;
  for (;;) {
    const Token token = Next();
    if (token == Token::Fail) return false;
    if (token == Token::End) return true;
    const QString name = xml_.name().toString();
    const ElementRule* rule = Held(holder, name);
    if (!rule) return Refuse(Filled(unknown, Element()));
    if (rule->once && seen.contains(name)) {
      return Refuse(Filled(twice.isEmpty() ? unknown : twice, Element()));
    }
    seen.insert(name);
    Attributes attributes;
    if (!TakeAttributes(*rule, &attributes) || !visit(name, attributes)) return false;
  }
}

// The one element its holder holds is read: the holder ends here, or is
// refused as more says.
bool Reading::ExpectEnd(const QString& more) {
  const Token token = Next();
  if (token == Token::Fail) return false;
  return token == Token::End || Refuse(more);
}

// A compound of whole numbers (<rect>, <size>, <color>): every part that
// kElements names for it, once, each low..high or refused as outside says
// (%1 its text), into out in the order the table names them.
bool Reading::ReadInts(const char* compound, int low, int high, const QString& outside, int* out) {
  QStringList parts;
  for (const ElementRule& rule : kElements) {
    if (qstrcmp(rule.holder, compound) == 0) parts = QString::fromLatin1(rule.elements).split(' ');
  }
  qsizetype taken = 0;
  const auto part = [&](const QString& name, const Attributes&) {
    QString text;
    if (!ReadText(&text)) return false;
    const std::optional<int> number = ParseInt(text, low, high);
    if (!number) return Refuse(Filled(outside, text.trimmed()));
    out[parts.indexOf(name)] = *number;
    ++taken;
    return true;
  };
  const QString unknown =
      QStringLiteral("unknown or repeated %1 in <") + QLatin1String(compound) + QLatin1Char('>');
  const bool read = Children(compound, unknown, {}, part);
  if (!read) return false;
  if (taken < parts.size()) {
    // As "a <rect> without x, y, width and height".
    QString all = parts.takeLast();
    if (!parts.isEmpty()) all = parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + all;
    return Refuse(QStringLiteral("a <%1> without %2").arg(QLatin1String(compound), all));
  }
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
  Attributes attributes;
  if (!TakeAttributes(*Held("", xml_.name()), &attributes) || !ReadUi(attributes)) return nullptr;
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

bool Reading::ReadUi(const Attributes& attributes) {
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
  const auto child = [&](const QString& name, const Attributes& held) {
    if (name == QLatin1String("widget")) return ReadWidget(nullptr, nullptr, nullptr, held);
    if (name == QLatin1String("layoutdefault")) return ReadLayoutDefault(held);
    if (name == QLatin1String("tabstops")) return ReadTabStops();
    // The rest hold text: <resources> and <connections> none.
    QString text;
    if (!ReadText(&text)) return false;
    const bool none = name == QLatin1String("resources") || name == QLatin1String("connections");
    return !none || text.trimmed().isEmpty() ||
           Refuse(QStringLiteral("text in an element that holds none"));
  };
  const bool read =
      Children("ui", QStringLiteral("unknown element %1"), QStringLiteral("%1 given twice"), child);
  if (!read) return false;
  if (!top_) return Refuse(QStringLiteral("no window"));
  return true;
}

// Designer's defaults for the layouts it makes; Qt's loader builds with the
// style's margins and spacing whatever they say, and so does this reading.
bool Reading::ReadLayoutDefault(const Attributes& attributes) {
  QString text;
  if (!ReadText(&text)) return false;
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
  tabStopsLine_ = xml_.lineNumber();
  const auto stop = [&](const QString&, const Attributes&) {
    QString name;
    if (!ReadText(&name)) return false;
    tabStops_.append(name.trimmed());
    return true;
  };
  return Children("tabstops", QStringLiteral("unknown element %1 in <tabstops>"), {}, stop);
}

bool Reading::ReadWidget(QWidget* parent, QLayout* layout, const Cell* cell,
                         const Attributes& attributes) {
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
  QSet<QString> properties;
  const auto child = [&](const QString& name, const Attributes& held) {
    if (name == QLatin1String("property")) {
      Property property;
      return ReadProperty(Owner::Widget, widget, held, &properties, &property) &&
             SetWidgetProperty(widget, property);
    }
    if (name == QLatin1String("layout")) return ReadLayout(widget, nullptr, nullptr, held);
    if (name == QLatin1String("widget")) return ReadWidget(widget, nullptr, nullptr, held);
    // <zorder>: a child raised, once all are built.
    QString raised;
    if (!ReadText(&raised)) return false;
    zorders_.push_back({widget, raised.trimmed(), xml_.lineNumber()});
    return true;
  };
  return Children(container ? "container" : "widget",
                  QStringLiteral("unknown element %1 in a ") + className,
                  QStringLiteral("a second layout on one widget"), child);
}

// A property of a widget, a layout or a spacer (object, or null): named once
// among what it sets, found in kRules, and its value read in the rule's type
// and checked. What it is set on sets it.
bool Reading::ReadProperty(Owner owner, QObject* object, const Attributes& attributes,
                           QSet<QString>* seen, Property* property) {
  property->name = attributes.value(QStringLiteral("name"));
  const QString& name = property->name;
  if (!Once(seen, name)) return false;
  property->line = xml_.lineNumber();
  return FindPropertyRule(owner, object, name, attributes, &property->rule) &&
         ReadValue(property) && Within(property);
}

// The rule a property of owner is read by. A widget's marked stdset="0" is
// one of the tool's markings; a spacer's size hint is so marked by Designer.
bool Reading::FindPropertyRule(Owner owner, QObject* object, const QString& name,
                               const Attributes& attributes, const Rule** rule) {
  const bool marked = attributes.contains(QStringLiteral("stdset"));
  const bool zero = attributes.value(QStringLiteral("stdset")) == QLatin1String("0");
  switch (owner) {
    case Owner::Widget:
      if (marked) {
        *rule = FindRule(Owner::Marking, name);
        return (zero && *rule) || Refuse(QStringLiteral("unknown dynamic property ") + name);
      }
      if (name == QLatin1String("buddy") && !qobject_cast<QLabel*>(object)) {
        return Refuse(QStringLiteral("a buddy on a widget that is no caption"));
      }
      *rule = lines_.contains(object) ? FindRule(Owner::Line, name) : nullptr;
      if (!*rule) *rule = FindRule(Owner::Widget, name);
      return *rule || Refuse(QStringLiteral("unknown property ") + name);
    case Owner::Layout:
      *rule = FindRule(Owner::Layout, name);
      return *rule || Refuse(QStringLiteral("unknown layout property ") + name);
    case Owner::Spacer:
      if (marked && (name != QLatin1String("sizeHint") || !zero)) {
        return Refuse(QStringLiteral("stdset on the spacer's ") + name);
      }
      *rule = FindRule(Owner::Spacer, name);
      return *rule || Refuse(QStringLiteral("unknown spacer property ") + name);
    case Owner::Line:
    case Owner::Marking: break;  // found with a widget's
  }
  return false;
}

// A widget's property set: a marking as a dynamic property, a line's
// orientation as its shape, a caption's buddy once all are built, the rest
// through the class's meta-object.
bool Reading::SetWidgetProperty(QWidget* widget, const Property& property) {
  const Rule& rule = *property.rule;
  const QString& name = property.name;
  if (rule.owner == Owner::Marking) {
    // No class the panel builds has a property of a marking's name, so the
    // marking is set as a dynamic property, never as the class's own.
    widget->setProperty(name.toLatin1().constData(), rule.type == Type::Number
                                                         ? QVariant(property.number)
                                                         : QVariant(property.text));
    return true;
  }
  if (rule.owner == Owner::Line) {
    const std::optional<int> orientation =
        EnumValue(QMetaEnum::fromType<Qt::Orientation>(), property.text.trimmed(), false);
    if (!orientation) {
      return Refuse(QStringLiteral("orientation has no key ") + property.text, property.line);
    }
    static_cast<QFrame*>(widget)->setFrameShape(*orientation == Qt::Vertical ? QFrame::VLine
                                                                             : QFrame::HLine);
    return true;
  }
  if (name == QLatin1String("buddy")) {
    buddies_.push_back({static_cast<QLabel*>(widget), property.text.trimmed(), property.line});
    return true;
  }
  // Designer's rich-text editor writes HTML; the panel shows a caption as it
  // stands, so the markup would show.
  if (name == QLatin1String("text") && qobject_cast<QLabel*>(widget) &&
      Qt::mightBeRichText(property.text)) {
    return Refuse(QStringLiteral("a caption in rich text: set the label's font or styleSheet "
                                 "property for bold, italic or colour instead"),
                  property.valueLine);
  }
  return Write(widget, property);
}

// A value of the type the property has, in the element of that type.
bool Reading::ReadValue(Property* property) {
  const Rule& rule = *property->rule;
  const QString& name = property->name;
  const QLatin1String expected(TypeElement(rule.type));
  const Token token = Next();
  if (token == Token::Fail) return false;
  if (token == Token::End) return Refuse(QStringLiteral("the property %1 has no value").arg(name));
  const ElementRule* held = Held("property", xml_.name());
  if (!held || xml_.name() != expected) {
    return Refuse(
        QStringLiteral("%1 must be <%2>, not <%3>").arg(name, expected, xml_.name().toString()));
  }
  property->valueLine = xml_.lineNumber();
  Attributes attributes;
  if (!TakeAttributes(*held, &attributes)) return false;
  bool ok = false;
  switch (rule.type) {
    case Type::String:
    case Type::Cstring:
    case Type::Number:
    case Type::Bool:
    case Type::Enum:
    case Type::Set: ok = ReadText(&property->text); break;
    case Type::Rect: ok = Keep(ReadRect(rule), property); break;
    case Type::Size: ok = Keep(ReadSize(), property); break;
    case Type::SizePolicy: ok = Keep(ReadSizePolicy(attributes), property); break;
    case Type::Font: ok = Keep(ReadFont(), property); break;
    case Type::Palette: ok = Keep(ReadPalette(), property); break;
  }
  // One value, and the property ends.
  return ok && ExpectEnd(QStringLiteral("the property %1 has two values").arg(name));
}

std::optional<QRect> Reading::ReadRect(const Rule& rule) {
  int values[4] = {};  // x, y, width, height
  if (!ReadInts("rect", rule.low, rule.high, QStringLiteral("<rect> beyond a screen: %1"),
                values)) {
    return std::nullopt;
  }
  return QRect(values[0], values[1], values[2], values[3]);
}

std::optional<QSize> Reading::ReadSize() {
  int values[2] = {};  // width, height
  // Bounded per property afterwards; here only what any size may be.
  if (!ReadInts("size", 0, kNoMaximum, QStringLiteral("<size> that is no size: %1"), values)) {
    return std::nullopt;
  }
  return QSize(values[0], values[1]);
}

std::optional<QSizePolicy> Reading::ReadSizePolicy(const Attributes& attributes) {
  const QMetaEnum policies = QMetaEnum::fromType<QSizePolicy::Policy>();
  const std::optional<int> horizontal =
      EnumValue(policies, attributes.value(QStringLiteral("hsizetype")), false);
  const std::optional<int> vertical =
      EnumValue(policies, attributes.value(QStringLiteral("vsizetype")), false);
  if (!horizontal || !vertical) {
    Refuse(QStringLiteral("an unknown size policy"));
    return std::nullopt;
  }
  QSizePolicy policy(static_cast<QSizePolicy::Policy>(*horizontal),
                     static_cast<QSizePolicy::Policy>(*vertical));
  const auto stretch = [&](const QString& name, const Attributes&) {
    QString text;
    if (!ReadText(&text)) return false;
    const std::optional<int> value = ParseInt(text, 0, 255);
    if (!value) return Refuse(QStringLiteral("a stretch outside 0..255"));
    if (name == QLatin1String("horstretch")) {
      policy.setHorizontalStretch(*value);
    } else {
      policy.setVerticalStretch(*value);
    }
    return true;
  };
  if (!Children("sizepolicy", QStringLiteral("unknown or repeated %1 in <sizepolicy>"), {},
                stretch)) {
    return std::nullopt;
  }
  return policy;
}

std::optional<QFont> Reading::ReadFont() {
  QFont font;
  const auto part = [&](const QString& name, const Attributes&) {
    QString text;
    if (!ReadText(&text)) return false;
    if (name == QLatin1String("family")) {
      font.setFamily(text);
      return true;
    }
    if (name == QLatin1String("pointsize")) {
      const std::optional<int> size = ParseInt(text, 1, 512);
      if (!size) return Refuse(QStringLiteral("a point size outside 1..512"));
      font.setPointSize(*size);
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
      font.setItalic(*on);
    } else if (name == QLatin1String("bold")) {
      font.setBold(*on);
    } else if (name == QLatin1String("underline")) {
      font.setUnderline(*on);
    } else if (name == QLatin1String("strikeout")) {
      font.setStrikeOut(*on);
    } else if (name == QLatin1String("kerning")) {
      font.setKerning(*on);
    } else {
      font.setStyleStrategy(*on ? QFont::PreferAntialias : QFont::NoAntialias);
    }
    return true;
  };
  if (!Children("font", QStringLiteral("unknown or repeated %1 in <font>"), {}, part)) {
    return std::nullopt;
  }
  return font;
}

std::optional<QPalette> Reading::ReadPalette() {
  QPalette palette;
  const auto group = [&](const QString& name, const Attributes&) {
    const QPalette::ColorGroup colours = name == QLatin1String("active")     ? QPalette::Active
                                         : name == QLatin1String("inactive") ? QPalette::Inactive
                                                                             : QPalette::Disabled;
    const auto role = [&](const QString&, const Attributes& attributes) {
      return ReadColorRole(&palette, colours, attributes);
    };
    return Children("group", QStringLiteral("unknown element %1 in a group"), {}, role);
  };
  if (!Children("palette", QStringLiteral("unknown or repeated %1 in <palette>"), {}, group)) {
    return std::nullopt;
  }
  return palette;
}

// One brush in each role, of one colour: no gradient, no texture, no pattern
// (a few dots of the colour would pass for text).
bool Reading::ReadColorRole(QPalette* palette, QPalette::ColorGroup group,
                            const Attributes& attributes) {
  const std::optional<int> role = EnumValue(QMetaEnum::fromType<QPalette::ColorRole>(),
                                            attributes.value(QStringLiteral("role")), false);
  if (!role || *role < 0 || *role >= QPalette::NColorRoles || *role == QPalette::NoRole) {
    return Refuse(QStringLiteral("an unknown colour role"));
  }
  const ElementRule* brush = Next() == Token::Start ? Held("colorrole", xml_.name()) : nullptr;
  if (!brush) return Refuse(QStringLiteral("a colour role without a <brush>"));
  Attributes brushAttributes;
  if (!TakeAttributes(*brush, &brushAttributes)) return false;
  Qt::BrushStyle style = Qt::SolidPattern;
  if (brushAttributes.contains(QStringLiteral("brushstyle"))) {
    const std::optional<int> s =
        EnumValue(QMetaEnum::fromType<Qt::BrushStyle>(),
                  brushAttributes.value(QStringLiteral("brushstyle")), false);
    if (!s || *s != Qt::SolidPattern) {
      return Refuse(QStringLiteral("a brush other than a solid colour"));
    }
    style = static_cast<Qt::BrushStyle>(*s);
  }
  const ElementRule* color = Next() == Token::Start ? Held("brush", xml_.name()) : nullptr;
  if (!color) return Refuse(QStringLiteral("a <brush> without a <color>"));
  Attributes colorAttributes;
  if (!TakeAttributes(*color, &colorAttributes)) return false;
  const std::optional<QColor> colour = ReadColor(colorAttributes);
  if (!colour || !ExpectEnd(QStringLiteral("a <brush> with more than a colour")) ||
      !ExpectEnd(QStringLiteral("a colour role with more than a brush"))) {
    return false;
  }
  palette->setBrush(group, static_cast<QPalette::ColorRole>(*role), QBrush(*colour, style));
  return true;
}

std::optional<QColor> Reading::ReadColor(const Attributes& attributes) {
  int alpha = 255;
  if (attributes.contains(QStringLiteral("alpha"))) {
    const std::optional<int> a = ParseInt(attributes.value(QStringLiteral("alpha")), 0, 255);
    if (!a) {
      Refuse(QStringLiteral("an alpha outside 0..255"));
      return std::nullopt;
    }
    alpha = *a;
  }
  int rgb[3] = {};
  if (!ReadInts("color", 0, 255, QStringLiteral("a colour part outside 0..255"), rgb)) {
    return std::nullopt;
  }
  return QColor(rgb[0], rgb[1], rgb[2], alpha);
}

// The value within its rule: a number in its range, kept as a number; each
// side of a size in its range; a text as its check says. A rectangle is
// bounded as it is read.
bool Reading::Within(Property* property) {
  const Rule& rule = *property->rule;
  const QString& name = property->name;
  const QString& text = property->text;
  const auto refuse = [&](const QString& what) { return Refuse(what, property->valueLine); };
  switch (rule.type) {
    case Type::Number: {
      const std::optional<int> number = ParseInt(text, rule.low, rule.high);
      if (number) {
        property->number = *number;
        return true;
      }
      if (rule.owner == Owner::Marking) {
        return Refuse(QStringLiteral("%1 is no control number").arg(name), property->line);
      }
      if (rule.check == Check::Base) {
        return refuse(QStringLiteral("the amount entry in another base than 10"));
      }
      return refuse(QStringLiteral("%1 outside %2..%3").arg(name).arg(rule.low).arg(rule.high));
    }
    case Type::Size: {
      const QSize size = property->built.toSize();
      const auto fits = [&](int side) {
        return (side >= rule.low && side <= rule.high) ||
               (rule.check == Check::NoMaximum && side == kNoMaximum);
      };
      return (fits(size.width()) && fits(size.height())) ||
             refuse(QStringLiteral("%1 beyond a screen").arg(name));
    }
    default: break;
  }
  switch (rule.check) {
    case Check::StyleSheet: {
      QString why;
      return ReadStyleSheet(text, &why).has_value() || refuse(why);
    }
    case Check::Empty:
      return text.isEmpty() || refuse(QStringLiteral("the amount entry with a %1").arg(name));
    case Check::PlainText:
      return !(text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('&'))) ||
             refuse(
                 QStringLiteral("a %1 with '<' or '&', which may be read as rich text").arg(name));
    default: return true;
  }
}

// Set through the class's meta-object, by name: a property the class does
// not have is refused, not made up as a dynamic one, and an enum's keys are
// the class's own.
bool Reading::Write(QObject* object, const Property& value) {
  const Rule& rule = *value.rule;
  const QMetaObject* meta = object->metaObject();
  const QString& name = value.name;
  const int index = meta->indexOfProperty(name.toLatin1().constData());
  const QString className = QLatin1String(meta->className());
  if (index < 0) {
    return Refuse(QStringLiteral("a %1 has no %2").arg(className, name), value.valueLine);
  }
  const QMetaProperty property = meta->property(index);
  if (!property.isWritable()) {
    return Refuse(QStringLiteral("%1 of a %2 is read-only").arg(name, className), value.valueLine);
  }
  QVariant written;
  switch (rule.type) {
    case Type::String:
    case Type::Cstring: written = value.text; break;
    case Type::Number: written = value.number; break;
    case Type::Bool: {
      const std::optional<bool> on = ParseBool(value.text);
      if (!on) return Refuse(QStringLiteral("%1 neither true nor false").arg(name));
      written = *on;
      break;
    }
    case Type::Enum:
    case Type::Set: {
      if (!property.isEnumType()) {
        return Refuse(QStringLiteral("%1 is no enum").arg(name), value.valueLine);
      }
      const std::optional<int> keys =
          EnumValue(property.enumerator(), value.text.trimmed(), rule.type == Type::Set);
      if (!keys) {
        return Refuse(QStringLiteral("%1 has no key %2").arg(name, value.text), value.valueLine);
      }
      written = *keys;
      break;
    }
    default: written = value.built; break;
  }
  if (!property.write(object, written)) {
    return Refuse(QStringLiteral("%1 of a %2 not set").arg(name, className), value.valueLine);
  }
  return true;
}

bool Reading::ReadLayout(QWidget* host, QLayout* parent, const Cell* cell,
                         const Attributes& attributes) {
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
  QSet<QString> properties;
  std::optional<int> margins[4];
  const auto child = [&](const QString& name, const Attributes& held) {
    if (name == QLatin1String("item")) return ReadItem(layout, held);
    Property property;
    return ReadProperty(Owner::Layout, layout, held, &properties, &property) &&
           SetLayoutProperty(layout, property, margins);
  };
  const bool read = Children("layout", QStringLiteral("unknown element %1 in a layout"), {}, child);
  if (!read || !ApplyStretches(layout, attributes)) return false;
  if (margins[0] || margins[1] || margins[2] || margins[3]) {
    const QMargins now = layout->contentsMargins();
    layout->setContentsMargins(margins[0].value_or(now.left()), margins[1].value_or(now.top()),
                               margins[2].value_or(now.right()), margins[3].value_or(now.bottom()));
  }
  return true;
}

// A layout's property set: the margins kept for the end of the layout, a
// grid's spacings by code, the rest through the class's meta-object.
bool Reading::SetLayoutProperty(QLayout* layout, const Property& property,
                                std::optional<int> margins[4]) {
  const QString& name = property.name;
  static const char* const kSides[] = {"leftMargin", "topMargin", "rightMargin", "bottomMargin"};
  if (name == QLatin1String("margin")) {
    // All four at once; as in Qt's loader, what comes later in the file wins.
    for (int side = 0; side < 4; ++side) margins[side] = property.number;
    return true;
  }
  for (int side = 0; side < 4; ++side) {
    if (name == QLatin1String(kSides[side])) {
      margins[side] = property.number;
      return true;
    }
  }
  // A grid's spacings are no Qt properties of it; a form's are.
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    if (name == QLatin1String("horizontalSpacing")) {
      grid->setHorizontalSpacing(property.number);
      return true;
    }
    if (name == QLatin1String("verticalSpacing")) {
      grid->setVerticalSpacing(property.number);
      return true;
    }
  }
  return Write(layout, property);
}

bool Reading::ReadCell(QLayout* layout, const Attributes& attributes, Cell* cell) {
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

bool Reading::ReadItem(QLayout* layout, const Attributes& attributes) {
  Cell cell;
  if (!ReadCell(layout, attributes, &cell)) return false;
  const Token token = Next();
  if (token == Token::Fail) return false;
  if (token == Token::End) return Refuse(QStringLiteral("an empty <item>"));
  const ElementRule* thing = Held("item", xml_.name());
  if (!thing) return Refuse(QStringLiteral("unknown element %1 in an <item>").arg(Element()));
  Attributes held;
  if (!TakeAttributes(*thing, &held)) return false;
  bool ok = false;
  if (xml_.name() == QLatin1String("widget")) {
    ok = ReadWidget(layout->parentWidget(), layout, &cell, held);
  } else if (xml_.name() == QLatin1String("layout")) {
    ok = ReadLayout(nullptr, layout, &cell, held);
  } else {
    ok = ReadSpacer(layout, cell);
  }
  return ok && ExpectEnd(QStringLiteral("an <item> that holds two things"));
}

bool Reading::ReadSpacer(QLayout* layout, const Cell& cell) {
  if (cell.alignment) return Refuse(QStringLiteral("alignment on a spacer"));
  Qt::Orientation orientation = Qt::Horizontal;
  QSizePolicy::Policy sizeType = QSizePolicy::Expanding;
  QSize hint(0, 0);
  QSet<QString> properties;
  const auto set = [&](const QString&, const Attributes& held) {
    Property property;
    if (!ReadProperty(Owner::Spacer, nullptr, held, &properties, &property)) return false;
    const QString& name = property.name;
    if (name == QLatin1String("sizeHint")) {
      hint = property.built.toSize();
      return true;
    }
    // Its orientation and size type: keys of the enums the spacer is made of.
    const bool isOrientation = name == QLatin1String("orientation");
    const std::optional<int> key =
        EnumValue(isOrientation ? QMetaEnum::fromType<Qt::Orientation>()
                                : QMetaEnum::fromType<QSizePolicy::Policy>(),
                  property.text.trimmed(), false);
    if (!key) {
      return Refuse(QStringLiteral("%1 has no key %2").arg(name, property.text),
                    property.valueLine);
    }
    if (isOrientation) {
      orientation = static_cast<Qt::Orientation>(*key);
    } else {
      sizeType = static_cast<QSizePolicy::Policy>(*key);
    }
    return true;
  };
  const bool read = Children("spacer", QStringLiteral("unknown element %1 in a spacer"), {}, set);
  if (!read) return false;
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
