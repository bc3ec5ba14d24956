// The panel builder: what it builds is what Qt's own loader (the oracle here,
// linked into this test alone) builds from the same file, widget for widget,
// property for property and pixel for pixel; and what a panel may not hold
// it refuses itself.
#include "shell/panel/panel_builder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QColor>
#include <QFormLayout>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMetaProperty>
#include <QSet>
#include <QSpacerItem>
#include <QTest>
#include <QUiLoader>
#include <QWidget>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/panel_texts.h"
#include "tests/support/case_names.h"
#include "tests/support/scratch.h"

namespace {

// Turns Qt's text into UTF-8 so that GoogleTest messages and string streams can print it.
std::string Std(const QString& text) { return text.toStdString(); }

// ---- Panels as Designer writes them, restyled --------------------------------

// kKasse, the first of them, is in panel_texts.h: panel_file_test.cpp
// loads it too.

// A grid with spans, stretches, minimums, aligned items, margins and spacing.
const std::string kGrid = TestPanel("grid.uir");

// A form: labels and fields, a row of its own, and the form's policies.
const std::string kForm = TestPanel("form.uir");

// A frame, fonts, a palette, a style sheet, size policies and spacers, with
// the file's layout defaults.
const std::string kPainted = TestPanel("painted.uir");

// Widgets placed by their geometry in a plain widget, raised in an order.
const std::string kPlaced = TestPanel("placed.uir");

// One panel file as a test parameter. The text is the file itself, not a path, so a case can be a
// file read from disk or an edit of one made in memory.
struct Panel {
  const char* name;
  std::string text;
};

// GoogleTest finds this overload through the parameter's namespace and uses it whenever it prints
// a parameter. Without it a failure would dump the struct's raw bytes instead of the case's name.
void PrintTo(const Panel& p, std::ostream* os) { *os << p.name; }

// What older or differently set Designers write: a layout's one margin for
// all four sides (a side of its own kept), and the form's settings for
// generated code on <ui>.
std::string OlderDesigner() {
  // The innermost edit is made first: the attributes on <ui>, then a margin of 24 for the panel,
  // then the balance row. In that row leftMargin 2 stands before margin 12, so a reader that
  // simply applied properties in file order would end with 12 on the left; keeping the side of its
  // own gives 2 on the left and 12 on the other three.
  return Replace(
      Replace(Edited("<ui version=\"4.0\">",
                     "<ui version=\"4.0\" connectslotsbyname=\"false\" idbasedtr=\"false\">"),
              "<layout class=\"QVBoxLayout\" name=\"panelLayout\">",
              "<layout class=\"QVBoxLayout\" name=\"panelLayout\"><property "
              "name=\"margin\"><number>24</number></property>"),
      "<layout class=\"QHBoxLayout\" name=\"balanceRow\">",
      "<layout class=\"QHBoxLayout\" name=\"balanceRow\"><property "
      "name=\"leftMargin\"><number>2</number></property><property "
      "name=\"margin\"><number>12</number></property>");
}

// Layouts flush to their edges: margins and spacing at the low end of
// their bounds.
std::string Flush() {
  // The two spacings mean different things. A box layout with spacing -1 has none of its own and
  // takes it from its parent layout or the style, while 0 puts the items edge to edge. The panel's
  // layout gets the first and the balance row the second, so a builder that treated -1 as 0, or
  // passed over 0 as unset, would differ from Qt's loader.
  return Replace(Edited("<layout class=\"QVBoxLayout\" name=\"panelLayout\">",
                        "<layout class=\"QVBoxLayout\" name=\"panelLayout\"><property "
                        "name=\"margin\"><number>0</number></property><property "
                        "name=\"spacing\"><number>-1</number></property>"),
                 "<layout class=\"QHBoxLayout\" name=\"balanceRow\">",
                 "<layout class=\"QHBoxLayout\" name=\"balanceRow\"><property "
                 "name=\"spacing\"><number>0</number></property>");
}

// What Designer's widget box adds for looks: lines across and down, a group
// box with its title, and tips.
std::string Decorated() {
  // Three edits, innermost first: a horizontal line in an item of its own before the transaction
  // row, a vertical line that takes over the item of the session spacer and opens a new item for
  // it, and a group box appended as the panel's last item. The searched strings hold the file's
  // own line breaks and indents, so they must follow its formatting. Several refusal cases further
  // down replace pieces of this result, such as the tool tip's words or Qt::Vertical, and must be
  // kept in step with it.
  return Replace(
      Replace(Edited("<item>\n    <layout class=\"QHBoxLayout\" name=\"transactionRow\">",
                     "<item><widget class=\"Line\" name=\"across\"><property "
                     "name=\"orientation\"><enum>Qt::Horizontal</enum></property></widget></item>"
                     "<item>\n    <layout class=\"QHBoxLayout\" name=\"transactionRow\">"),
              "<spacer name=\"sessionSpacer\">",
              "<widget class=\"Line\" name=\"down\"><property name=\"orientation\"><enum>"
              "Qt::Vertical</enum></property></widget></item><item><spacer "
              "name=\"sessionSpacer\">"),
      "  </layout>\n </widget>\n <tabstops>",
      "  <item><widget class=\"QGroupBox\" name=\"till\"><property name=\"title\"><string>"
      "Till</string></property><property name=\"flat\"><bool>true</bool></property><property "
      "name=\"alignment\"><set>Qt::AlignHCenter</set></property><property "
      "name=\"toolTip\"><string>The till this panel serves</string></property><layout "
      "class=\"QVBoxLayout\" name=\"tillRows\"><item><widget class=\"QLabel\" "
      "name=\"note\"><property name=\"text\"><string>Counter</string></property><property "
      "name=\"whatsThis\"><string>Where the card is read</string></property><property "
      "name=\"statusTip\"><string>Reader</string></property></widget></item></layout>"
      "</widget></item>\n  </layout>\n </widget>\n <tabstops>");
}

// The parameter list of the oracle test. A row added here is compared in every respect, from
// widget tree to pixels, with no further code, but it must be a panel that Qt's loader accepts as
// well, since the test fails when either side returns null.
std::vector<Panel> RestyledPanels() {
  std::vector<Panel> panels{{"TheToolsOwn", SourcePanel()},
                            {"Kasse", kKasse},
                            {"GridWithSpans", kGrid},
                            {"Form", kForm},
                            {"Painted", kPainted},
                            {"PlacedByGeometry", kPlaced},
                            {"OlderDesigner", OlderDesigner()},
                            {"Flush", Flush()},
                            {"Decorated", Decorated()}};
  // The tool's panel opened in Qt Designer, edited once each as an operator
  // would, and saved by it.
  const char* const designer[][2] = {
      {"DesignerUnchanged", "designer-unchanged.uir"},
      {"DesignerColour", "designer-colour.uir"},
      {"DesignerFontSize", "designer-font-size.uir"},
      {"DesignerCaptionText", "designer-caption-text.uir"},
      {"DesignerMoved", "designer-moved.uir"},
      {"DesignerGrid", "designer-grid.uir"},
      {"DesignerResized", "designer-resized.uir"},
      {"DesignerTabOrder", "designer-tab-order.uir"},
      {"DesignerLabel", "designer-label.uir"},
      {"DesignerFrame", "designer-frame.uir"},
      {"DesignerLine", "designer-line.uir"},
      {"DesignerGroupBox", "designer-group-box.uir"},
      {"DesignerSpacer", "designer-spacer.uir"},
      {"DesignerMargins", "designer-margins.uir"},
      {"DesignerPalette", "designer-palette.uir"},
      {"DesignerToolTip", "designer-tool-tip.uir"},
      {"DesignerToolTipOnACaption", "designer-tool-tip-caption.uir"},
  };
  // Each row is an array of exactly two strings, which is what lets it unpack into the case's name
  // and its file; TestPanel then supplies the text for that file name.
  for (const auto& [name, file] : designer) panels.push_back({name, TestPanel(file)});
  return panels;
}

// ---- The oracle and the comparisons --------------------------------------------

std::unique_ptr<QWidget> LoadWithQt(const std::string& text) {
  // QBuffer works on this array without copying it, so the array has to be a named variable that
  // outlives the buffer and the load.
  QByteArray bytes = QByteArray::fromStdString(text);
  QBuffer file(&bytes);
  file.open(QIODevice::ReadOnly);
  // No Designer plugins: the panel is built of Qt's own widgets.
  const QStringList paths = QCoreApplication::libraryPaths();
  // QUiLoader works out its plugin directories from the library paths in its constructor, so the
  // list needs to be empty only while the loader is being made.
  QCoreApplication::setLibraryPaths({});
  QUiLoader loader;
  // Put back before the load, because Qt looks up its other plugins through the same process-wide
  // list and later tests share it.
  QCoreApplication::setLibraryPaths(paths);
  // The loader gives the window no parent, so the caller owns it, and its children go with it. A
  // text that Qt refuses comes back as null, which callers check before any comparison.
  return std::unique_ptr<QWidget>(loader.load(&file));
}

// The builder under test, fed from a std::string. It yields null for a refused text and puts the
// reason into `why` when one is given; leaving `why` out tries the path of a caller who does not
// want the reason.
std::unique_ptr<QWidget> Build(const std::string& text, QString* why = nullptr) {
  return BuildPanel(QByteArray::fromStdString(text), why);
}

// The window and every widget in it, in tree order.
std::vector<QWidget*> Widgets(QWidget* top) {
  // findChildren searches the whole tree but leaves out the widget it is called on, so the window
  // is put in first. Children that Qt makes itself, such as the line edit inside a spin box, are
  // listed too. The comparisons pair two windows by index in this list, which makes its order part
  // of what they check.
  std::vector<QWidget*> all{top};
  for (QWidget* w : top->findChildren<QWidget*>()) all.push_back(w);
  return all;
}

// A nested layout is a child object of the layout around it, so the recursive search from the
// window finds the inner ones as well as the window's own.
std::vector<QLayout*> Layouts(QWidget* top) {
  std::vector<QLayout*> all;
  for (QLayout* l : top->findChildren<QLayout*>()) all.push_back(l);
  return all;
}

// Only words for a failure message; equality is decided on the QVariants themselves. A type
// without a text form or a branch here, such as a palette, is printed as its type name, so both
// sides of a reported difference may read alike though the values differ.
std::string Describe(const QVariant& v) {
  if (v.canConvert<QString>()) return Std(v.toString());
  std::ostringstream out;
  out << v.typeName();
  if (v.typeId() == QMetaType::QRect) {
    const QRect r = v.toRect();
    out << " " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  } else if (v.typeId() == QMetaType::QSize) {
    out << " " << v.toSize().width() << "x" << v.toSize().height();
  } else if (v.typeId() == QMetaType::QFont) {
    out << " " << Std(v.value<QFont>().toString());
  }
  return out.str();
}

// Gives, for example, QLabel "balance". The class comes from the meta-object, so a widget of
// another class under the right name still counts as a difference. An object without a name ends
// in two adjacent quotes, which the oracle test looks for to pass over unnamed widgets.
std::string Named(const QObject* o) {
  return std::string(o->metaObject()->className()) + " \"" + Std(o->objectName()) + "\"";
}

using Differences = std::vector<std::string>;

// Compares the two lists in order, so the same widgets created or stacked differently count as a
// difference: raising a widget moves it among its parent's children. Each list adds at most one
// entry however many names are off, which the test of the comparisons relies on when it renames
// one label and expects one.
Differences TreeDifferences(QWidget* ours, QWidget* theirs) {
  Differences d;
  const auto names = [](const auto& objects) {
    std::vector<std::string> n;
    for (const QObject* o : objects) n.push_back(Named(o));
    return n;
  };
  if (names(Widgets(ours)) != names(Widgets(theirs))) d.push_back("the widgets differ");
  if (names(Layouts(ours)) != names(Layouts(theirs))) d.push_back("the layouts differ");
  return d;
}

// Every property a panel file may set, and what it must not set, read back
// through the meta-object.
const char* const kCompared[] = {
    "geometry", "minimumSize", "maximumSize", "sizePolicy", "baseSize", "sizeIncrement", "font",
    "palette", "styleSheet", "text", "windowTitle", "accessibleName", "accessibleDescription",
    "alignment", "margin", "indent", "frameShape", "frameShadow", "lineWidth", "midLineWidth",
    "wordWrap", "textFormat", "buttonSymbols", "correctionMode", "minimum", "maximum", "prefix",
    "suffix", "displayIntegerBase", "flat", "focusPolicy", "layoutDirection",
    // what the file cannot set, and must come out alike
    "value", "singleStep", "enabled", "visible", "autoRepeat", "checkable", "default",
    "autoDefault", "shortcut", "toolTip", "openExternalLinks", "textInteractionFlags",
    "autoFillBackground", "frameRect", "readOnly", "keyboardTracking", "accelerated",
    "contextMenuPolicy", "locale", "sizeHint", "minimumSizeHint"};
// These are not declared by the widget classes, so the meta-object lookup used for the list above
// cannot find them. They are read by name through property(), which returns an invalid QVariant
// where one is not set, and two unset ones compare equal.
const char* const kDynamic[] = {"controlNumber", "callback", "closeControl"};

// Walks both windows in step and adds one entry for each property, marking or buddy that differs,
// plus at most one for the tab order. The widgets are paired by position alone, so the result
// means something only when the trees match; the oracle test reports tree differences first for
// that reason.
Differences PropertyDifferences(QWidget* ours, QWidget* theirs) {
  Differences d;
  const std::vector<QWidget*> a = Widgets(ours), b = Widgets(theirs);
  // Without this the loop could index past the end of the shorter list.
  if (a.size() != b.size()) return {"the widgets differ in number"};
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (const char* name : kCompared) {
      const int ia = a[i]->metaObject()->indexOfProperty(name);
      const int ib = b[i]->metaObject()->indexOfProperty(name);
      // Most names belong to some classes only, such as wordWrap to labels, so a name unknown to
      // both widgets is passed over. A name misspelt in the list would be passed over in the same
      // way.
      if (ia < 0 && ib < 0) continue;
      if (ia < 0 || ib < 0) {
        d.push_back(Named(a[i]) + ": " + name + " on one side only");
        continue;
      }
      // Each side is read through its own index, because the two widgets may be of different
      // classes and the same property may then sit at different positions.
      const QVariant va = a[i]->metaObject()->property(ia).read(a[i]);
      const QVariant vb = b[i]->metaObject()->property(ib).read(b[i]);
      if (va != vb) {
        d.push_back(Named(a[i]) + ": " + name + " is " + Describe(va) + ", Qt's " + Describe(vb));
      }
    }
    for (const char* name : kDynamic) {
      if (a[i]->property(name) != b[i]->property(name)) {
        d.push_back(Named(a[i]) + ": " + name + " is " + Describe(a[i]->property(name)) +
                    ", Qt's " + Describe(b[i]->property(name)));
      }
    }
    // A label's buddy is not a declared property, so the loop over names cannot see it. The two
    // windows hold different objects, so the buddies are compared by object name and not by
    // pointer.
    const auto* la = qobject_cast<QLabel*>(a[i]);
    const auto* lb = qobject_cast<QLabel*>(b[i]);
    if (la && lb) {
      const QString ba = la->buddy() ? la->buddy()->objectName() : QStringLiteral("(none)");
      const QString bb = lb->buddy() ? lb->buddy()->objectName() : QStringLiteral("(none)");
      if (ba != bb) d.push_back(Named(a[i]) + ": buddy " + Std(ba) + ", Qt's " + Std(bb));
    }
  }
  // The tab order, from the window around.
  const auto chain = [](QWidget* top) {
    // The focus chain is a ring through the widgets of a window, those that take no focus
    // included, so starting at the window and following it leads back to the window. The limit of
    // 200 steps ends the walk should the ring not close, and also means that only the first 200
    // names of a larger window are compared.
    std::vector<std::string> names;
    QWidget* w = top;
    for (int i = 0; i < 200; ++i) {
      names.push_back(Std(w->objectName()));
      w = w->nextInFocusChain();
      if (w == top) break;
    }
    return names;
  };
  if (chain(ours) != chain(theirs)) d.push_back("the tab order differs");
  return d;
}

// Describes what sits in one place of a layout. A spacer has no name, so its size hint and its
// policies stand for it, the policies as Qt's enum numbers: a 40 by 20 spacer that expands
// sideways and has a minimum policy in height reads "spacer 40x20 policy 7,1 aligned 0".
std::string Item(QLayoutItem* item) {
  if (!item) return "nothing";
  std::ostringstream out;
  if (item->widget()) out << "widget " << Std(item->widget()->objectName());
  if (item->layout()) out << "layout " << Std(item->layout()->objectName());
  if (QSpacerItem* s = item->spacerItem()) {
    out << "spacer " << s->sizeHint().width() << "x" << s->sizeHint().height() << " policy "
        << s->sizePolicy().horizontalPolicy() << "," << s->sizePolicy().verticalPolicy();
  }
  out << " aligned " << item->alignment();
  return out.str();
}

// Renders each layout into one text and compares the texts, so a layout gives at most one entry,
// which shows both versions in full. The layouts are paired by position, as the widgets are. A new
// setting to compare only has to be written into the description.
Differences LayoutDifferences(QWidget* ours, QWidget* theirs) {
  Differences d;
  const std::vector<QLayout*> a = Layouts(ours), b = Layouts(theirs);
  if (a.size() != b.size()) return {"the layouts differ in number"};
  const auto describe = [](QLayout* l) {
    std::ostringstream out;
    const QMargins m = l->contentsMargins();
    out << "margins " << m.left() << "," << m.top() << "," << m.right() << "," << m.bottom()
        << " spacing " << l->spacing() << " constraint " << l->sizeConstraint() << " items "
        << l->count();
    for (int i = 0; i < l->count(); ++i) out << "\n  " << Item(l->itemAt(i));
    // Stretch factors belong to the box layout and not to its items, so they are read from it by
    // item index.
    if (auto* box = qobject_cast<QBoxLayout*>(l)) {
      for (int i = 0; i < box->count(); ++i) out << " stretch " << box->stretch(i);
    }
    // spacing() on a grid returns -1 when the horizontal and vertical spacings differ, so both are
    // written out. Each row and column follows as stretch/minimum: "row 0:1/40" is a stretch of 1
    // and a minimum height of 40.
    if (auto* grid = qobject_cast<QGridLayout*>(l)) {
      out << " spacings " << grid->horizontalSpacing() << "," << grid->verticalSpacing();
      for (int r = 0; r < grid->rowCount(); ++r) {
        out << " row " << r << ":" << grid->rowStretch(r) << "/" << grid->rowMinimumHeight(r);
      }
      for (int c = 0; c < grid->columnCount(); ++c) {
        out << " column " << c << ":" << grid->columnStretch(c) << "/"
            << grid->columnMinimumWidth(c);
      }
      // The item list above gives only the order in which items were added; their cells have to be
      // asked for separately. "at 0,1 1x2" is an item in row 0, column 1 that is one row high and
      // two columns wide.
      for (int i = 0; i < grid->count(); ++i) {
        int row, column, rows, columns;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        out << " at " << row << "," << column << " " << rows << "x" << columns;
      }
    }
    // A form can likewise have two different spacings. The role is written as its number: 0 for a
    // label, 1 for a field, 2 for an item that spans the row, so "at 2,2" is a row of its own in
    // the third row.
    if (auto* form = qobject_cast<QFormLayout*>(l)) {
      out << " spacings " << form->horizontalSpacing() << "," << form->verticalSpacing()
          << " growth " << form->fieldGrowthPolicy() << " wrap " << form->rowWrapPolicy()
          << " labels " << form->labelAlignment() << " form " << form->formAlignment();
      for (int i = 0; i < form->count(); ++i) {
        int row;
        QFormLayout::ItemRole role;
        form->getItemPosition(i, &row, &role);
        out << " at " << row << "," << role;
      }
    }
    return out.str();
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string da = describe(a[i]), db = describe(b[i]);
    if (da != db) d.push_back(Named(a[i]) + ": " + da + "\n  Qt's: " + db);
  }
  return d;
}

// A window as it is laid out and drawn at one size, shown alone.
struct Shown {
  // The widgets in the order of Widgets(), each rectangle relative to the widget's parent.
  // Everything in this struct is a copy, so the comparison can run after both windows have been
  // hidden again.
  std::vector<std::pair<std::string, QRect>> geometries;
  QSize sizeHint, minimumSizeHint;
  QImage image;
};

// Sizes the window, shows it, waits until it is on the screen and lets pending events run, so that
// layouts and style have settled before anything is read. It is hidden again before the function
// returns: with both windows up only one could be active, and focus and selection would be drawn
// differently in the two.
Shown ShowAlone(QWidget* top, QSize size) {
  top->resize(size);
  top->show();
  // An EXPECT, because GoogleTest's ASSERT macros can only be used in functions that return void.
  // A window that is not exposed in time marks the test failed and the readings go on.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(top));
  QCoreApplication::processEvents();
  Shown shown;
  for (QWidget* w : Widgets(top)) shown.geometries.emplace_back(Named(w), w->geometry());
  shown.sizeHint = top->sizeHint();
  shown.minimumSizeHint = top->minimumSizeHint();
  // grab() draws the window's contents without the window manager's frame. Both images are brought
  // to the same format so that equal colours compare equal as pixel values.
  shown.image = top->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  top->hide();
  QCoreApplication::processEvents();
  return shown;
}

std::string Rect(const QRect& r) {
  std::ostringstream out;
  out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  return out.str();
}

// Pairs the widgets by position and compares name and rectangle together, so a widget under
// another name counts as well as one that has moved. The two size hints of the window are checked
// apart from that, since two windows forced to one size could otherwise hide that they ask for
// different ones.
Differences GeometryDifferences(const Shown& ours, const Shown& theirs) {
  Differences d;
  if (ours.geometries.size() != theirs.geometries.size()) return {"the widgets differ in number"};
  for (std::size_t i = 0; i < ours.geometries.size(); ++i) {
    if (ours.geometries[i] != theirs.geometries[i]) {
      d.push_back(ours.geometries[i].first + " at " + Rect(ours.geometries[i].second) + ", Qt's " +
                  theirs.geometries[i].first + " at " + Rect(theirs.geometries[i].second));
    }
  }
  if (ours.sizeHint != theirs.sizeHint) d.push_back("the window's size hint differs");
  if (ours.minimumSizeHint != theirs.minimumSizeHint) {
    d.push_back("the window's minimum size hint differs");
  }
  return d;
}

// Sums up all differing pixels in a single entry, so the result holds no entry or one. Sizes are
// compared first, which also keeps the reads of the second image inside its bounds.
Differences ImageDifferences(const QImage& ours, const QImage& theirs) {
  if (ours.size() != theirs.size()) return {"the images differ in size"};
  int pixels = 0;
  QPoint first;
  for (int y = 0; y < ours.height(); ++y) {
    for (int x = 0; x < ours.width(); ++x) {
      if (ours.pixel(x, y) != theirs.pixel(x, y)) {
        // The count is tested before it is raised, so only the first difference sets the position.
        // The scan goes row by row, which makes that the topmost one, and the leftmost in its row.
        if (pixels++ == 0) first = QPoint(x, y);
      }
    }
  }
  if (pixels == 0) return {};
  return {std::to_string(pixels) + " pixels differ, the first at " + std::to_string(first.x()) +
          "," + std::to_string(first.y())};
}

// Counts the distinct pixel values. A blank window has one, and two blank windows would match
// pixel for pixel, so the oracle test demands more than one.
int Colours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

// Lets a test compare the differences with an empty string: no entries give "", and otherwise the
// failure message prints each of them on its own line.
std::string Joined(const Differences& d) {
  std::string all;
  for (const std::string& line : d) all += line + "\n";
  return all;
}

// The size at which both windows are compared, larger than Qt's window asks for, so that the
// layouts have room left to hand out and stretches and size policies show. A hint of 300x400
// becomes 420x400 and then 457x423. A window without a layout has an invalid hint of -1x-1 and
// ends at 457x283.
QSize CommonSize(QWidget* theirs) {
  return theirs->sizeHint().expandedTo(QSize(420, 260)) + QSize(37, 23);
}

// Runs each restyled panel through the builder and through Qt's loader, and expects no difference
// between the two.
class PanelBuilderOracleTest : public testing::TestWithParam<Panel> {
 protected:
  // A flash time of 0 stops the text cursor from blinking. Otherwise the amount entry could be
  // caught with the cursor drawn in one image and not in the other.
  static void SetUpTestSuite() { QApplication::setCursorFlashTime(0); }
};

// Builds both windows from the same text and compares them twice: first as built, then as laid out
// and drawn. The checks are EXPECTs after the two null checks, so one run reports what differs in
// tree, properties, layouts, geometry and pixels together.
TEST_P(PanelBuilderOracleTest, BuildsWhatQtsLoaderBuilds) {
  QString why;
  std::unique_ptr<QWidget> ours = Build(GetParam().text, &why);
  ASSERT_NE(ours, nullptr) << Std(why);
  // A text that Qt's loader cannot read fails the case, as there would be nothing to compare with.
  std::unique_ptr<QWidget> theirs = LoadWithQt(GetParam().text);
  ASSERT_NE(theirs, nullptr) << "Qt's loader refuses it too";

  // These three run before either window is shown, because showing changes visibility, geometry
  // and other properties that are compared here. The tree comes first, since the other two pair
  // objects by position.
  EXPECT_EQ(Joined(TreeDifferences(ours.get(), theirs.get())), "");
  EXPECT_EQ(Joined(PropertyDifferences(ours.get(), theirs.get())), "");
  EXPECT_EQ(Joined(LayoutDifferences(ours.get(), theirs.get())), "");

  // Taken once, from Qt's window, and used for both. If each window were given its own size, a
  // wrong size hint would shift every rectangle and pixel.
  const QSize size = CommonSize(theirs.get());
  const Shown shownOurs = ShowAlone(ours.get(), size);
  const Shown shownTheirs = ShowAlone(theirs.get(), size);
  EXPECT_EQ(Joined(GeometryDifferences(shownOurs, shownTheirs)), "");
  EXPECT_EQ(Joined(ImageDifferences(shownOurs.image, shownTheirs.image)), "");

  // What makes the comparison able to fail: a drawn window, and widgets
  // that take room.
  EXPECT_GT(Colours(shownOurs.image), 1) << "a blank window";
  // The window really took the size asked for; a minimum or maximum size in the panel that
  // overrode it would show here.
  EXPECT_EQ(shownOurs.image.size(), size);
  for (const auto& [name, rect] : shownOurs.geometries) {
    // An unnamed widget has two adjacent quotes at the end of its name and may have no area. One
    // that carries a name has to take up room.
    if (name.find("\"\"") == std::string::npos) {
      EXPECT_FALSE(rect.isEmpty()) << name;
    }
  }
  // No event loop runs here to carry out deleteLater(), and processEvents() leaves such deletions
  // pending, so they are done explicitly before the next case starts.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

INSTANTIATE_TEST_SUITE_P(Restyled, PanelBuilderOracleTest, testing::ValuesIn(RestyledPanels()),
                         CaseName());

// The comparisons themselves see one property, one pixel and one place.
TEST(PanelComparison, SeesOneChangedTextNameSpacingPlaceAndPixel) {
  // Stops the cursor from blinking here too, since this test belongs to another suite and cannot
  // count on the setup of the oracle test having run.
  QApplication::setCursorFlashTime(0);
  std::unique_ptr<QWidget> ours = Build(SourcePanel());
  std::unique_ptr<QWidget> theirs = LoadWithQt(SourcePanel());
  ASSERT_NE(ours, nullptr);
  ASSERT_NE(theirs, nullptr);
  // The starting point has to be free of differences, or the counts below would not show what the
  // change made.
  ASSERT_EQ(Joined(PropertyDifferences(ours.get(), theirs.get())), "");

  auto* balance = ours->findChild<QLabel*>(QStringLiteral("balance"));
  ASSERT_NE(balance, nullptr);
  // A single digit on purpose. The size hints are compared as well, so a text of another width
  // could alter them too and give more than one entry.
  balance->setText(QStringLiteral("8"));
  EXPECT_EQ(PropertyDifferences(ours.get(), theirs.get()).size(), 1u);

  const QSize size = CommonSize(theirs.get());
  const Shown shownOurs = ShowAlone(ours.get(), size);
  const Shown shownTheirs = ShowAlone(theirs.get(), size);
  // Only the balance's text differs between the two windows, so this shows that a change in one
  // label reaches the image.
  EXPECT_FALSE(ImageDifferences(shownOurs.image, shownTheirs.image).empty())
      << "another balance drawn alike";

  // Flips the lowest bit of red in one pixel, bit 16 of a value laid out as alpha, red, green,
  // blue. That is the smallest step red can take, so the comparison is shown to allow no
  // tolerance. The image is a copy, which leaves Qt's untouched.
  QImage onePixel = shownTheirs.image.copy();
  onePixel.setPixel(3, 4, onePixel.pixel(3, 4) ^ 0x00010000);
  EXPECT_EQ(ImageDifferences(onePixel, shownTheirs.image).size(), 1u);

  Shown moved = shownTheirs;
  // One pixel to the right, for the fourth widget in the list. The window's own size hints are
  // left alone, so the moved rectangle is the only entry.
  moved.geometries[3].second.translate(1, 0);
  EXPECT_EQ(GeometryDifferences(moved, shownTheirs).size(), 1u);

  // The changed text is still in place and still reported, so the tab order is judged by how much
  // the count grows and not by the count itself.
  const std::size_t before = PropertyDifferences(ours.get(), theirs.get()).size();
  // Puts the Debit button directly after the Exit button in the focus chain. That touches no
  // property that is compared by name, so the one added entry comes from the walk along the chain.
  QWidget::setTabOrder(ours->findChild<QWidget*>(QStringLiteral("exitButton")),
                       ours->findChild<QWidget*>(QStringLiteral("debitButton")));
  EXPECT_EQ(PropertyDifferences(ours.get(), theirs.get()).size(), before + 1) << "the tab order";

  // The object name is no entry in the property list; the tree comparison is what sees it. The
  // layouts keep their names, so only the widget list differs.
  balance->setObjectName(QStringLiteral("balance2"));
  EXPECT_EQ(TreeDifferences(ours.get(), theirs.get()).size(), 1u);

  ours->findChild<QLayout*>(QStringLiteral("balanceRow"))->setSpacing(17);
  EXPECT_EQ(LayoutDifferences(ours.get(), theirs.get()).size(), 1u);

  // Shows that one colour is the count for an empty image, which is the value the oracle test's
  // check for a blank window is set against.
  QImage blank(10, 10, QImage::Format_ARGB32);
  blank.fill(Qt::white);
  EXPECT_EQ(Colours(blank), 1);
}

// ---- What the builder refuses itself -----------------------------------------

struct Refused {
  const char* name;
  // The file's whole text. It is kept as plain text because a case may be empty, cut off in the
  // middle or no XML at all.
  std::string content;
};

// Prints the name alone. Some of the contents run to hundreds of kilobytes, which no failure
// message should carry.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// Two tables below feed this suite: the files refused by the reading that the panel file test also
// has, and those on which two readers could disagree or which go past a bound.
class PanelBuilderRefusesTest : public testing::TestWithParam<Refused> {};

// Builds each text twice. The first run asks for the reason and must get one; the second passes no
// place for it and must be refused just the same. What the reason says is not compared, so a new
// case should change one thing in a panel that otherwise builds, or it may be refused for
// something else.
TEST_P(PanelBuilderRefusesTest, RefusesWithAReason) {
  QString why;
  EXPECT_EQ(Build(GetParam().content, &why), nullptr);
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(Build(GetParam().content), nullptr) << "refused only when asked why";
}

// The tool's panel with a property set on the widget that opens with `widget`.
std::string WithProperty(const std::string& widget, const std::string& name,
                         const std::string& value) {
  // `value` is the XML of the value with its tag, such as "<bool>true</bool>", so a case can also
  // pass the wrong type, or "" for a property with no value. The panel's own properties stay in
  // place: giving the balance a text this way makes it the second one, which is what the case
  // PropertyTwice is about.
  return Inserted(widget, Property(name, value));
}

// The hostile files of panel_file_test.cpp that the reading itself refuses.
INSTANTIATE_TEST_SUITE_P(
    LoadPanelsTable, PanelBuilderRefusesTest,
    testing::ValuesIn(std::vector<Refused>{
        {"Empty", ""},
        {"NotXml", "Korvan panel\n"},
        {"TruncatedXml", SourcePanel().substr(0, SourcePanel().size() / 2)},
        {"WidgetThatShowsTheKeyFile",
         Inserted("<layout class=\"QVBoxLayout\" name=\"panelLayout\">",
                  "<item><widget class=\"QTextBrowser\" name=\"leak\"><property "
                  "name=\"source\"><url><string>credit.txt</string></url></property>"
                  "</widget></item>")},
        {"BalanceHidden", WithProperty(kBalanceWidget, "visible", "<bool>false</bool>")},
        {"EveryDigitTypedDebits",
         Edited("<connections/>",
                "<connections><connection><sender>amountEntry</sender><signal>"
                "valueChanged(int)</signal><receiver>debitButton</receiver><slot>click()"
                "</slot></connection></connections>")},
        {"PixmapFromAFile", WithProperty(kBalanceWidget, "pixmap", "<pixmap>pipe.png</pixmap>")},
        {"IconOnAButton", Inserted(kDebitWidget,
                                   "<property name=\"icon\"><iconset><normaloff>x.png"
                                   "</normaloff></iconset></property>")},
        {"ToolTipThatIsRichText", Inserted(kDebitWidget,
                                           "<property name=\"toolTip\"><string>&lt;img "
                                           "src=\"credit.txt\"&gt;</string></property>")},
        {"StyleSheetWithAnImage", Inserted(kBalanceWidget,
                                           "<property name=\"styleSheet\"><string>background: "
                                           "URL(credit.txt)</string></property>")},
        {"StyleSheetThatSetsAProperty", Inserted(kDebitWidget,
                                                 "<property name=\"styleSheet\"><string>"
                                                 "qproperty-autoRepeat: true</string></property>")},
        {"DebitRepeatsWhileHeld", WithProperty(kDebitWidget, "autoRepeat", "<bool>true</bool>")},
        {"DebitOnTheReturnKey", WithProperty(kDebitWidget, "shortcut", "<string>Return</string>")},
        {"NegativeAmounts", Edited("<number>0</number>", "<number>-1000</number>")},
        {"AmountsPastTheCardsRange",
         Edited("<number>16777215</number>", "<number>99999999</number>")},
        {"AnotherKindOfEntry", Edited("class=\"QSpinBox\"", "class=\"QLineEdit\"")},
        {"Resources",
         Edited("<resources/>", "<resources><include location=\"x.qrc\"/></resources>")},
        {"CustomWidget", Edited("<tabstops>",
                                "<customwidgets><customwidget><class>Evil</class><extends>QWidget"
                                "</extends><header>evil.h</header></customwidget></customwidgets>"
                                "<tabstops>")},
        {"Include", Edited("<tabstops>",
                           "<includes><include location=\"global\">evil.h</include>"
                           "</includes><tabstops>")},
        {"DocumentTypeWithEntities",
         Edited("<ui version", "<!DOCTYPE ui [<!ENTITY a \"aaaa\">]><ui version")},
        {"NestedAHundredThousandDeep", Nested(100000)},
        {"NestedThreeThousandDeep", Nested(3000)},
        {"LargerThanAnyPanel",
         Edited("<tabstops>", "<!--" + std::string(300 * 1024, 'x') + "--><tabstops>")},
        {"HandlerWithoutControlNumber",
         Replace(SourcePanel(),
                 "<property name=\"controlNumber\" stdset=\"0\">\n        <number>4</number>",
                 "<property name=\"unused\" stdset=\"0\">\n        <number>4</number>")}}),
    CaseName());

// The Kasse panel with its caption put at another place of the grid.
std::string KasseCaptionAt(const std::string& cell) {
  // Replaces the row and column attributes together, so `cell` may leave one out or add a span.
  // With column 10 and a colspan of 7, for instance, the caption would cover columns 10 to 16.
  return Replace(kKasse, "row=\"0\" column=\"0\"", cell);
}

// The tool's panel with the balance's opening tag written otherwise.
std::string BalanceAs(const std::string& tag) { return Edited(kBalanceWidget, tag); }

// Where two readers of one file could disagree, and the bounds of a panel.
INSTANTIATE_TEST_SUITE_P(
    OneReading, PanelBuilderRefusesTest,
    testing::ValuesIn(std::vector<Refused>{
        {"ClassWithANamespacePrefix",
         Replace(Edited("<ui version=\"4.0\">", "<ui version=\"4.0\" xmlns:x=\"urn:x\">"),
                 kBalanceWidget,
                 "<widget class=\"QLabel\" x:class=\"QTextBrowser\" name=\"balance\">")},
        {"NameWithANamespacePrefix",
         BalanceAs("<widget xmlns:x=\"urn:x\" class=\"QLabel\" x:name=\"balance\">")},
        {"NamespaceDeclaredAlone",
         Edited("<ui version=\"4.0\">", "<ui version=\"4.0\" xmlns:x=\"urn:x\">")},
        {"DefaultNamespace",
         Edited("<ui version=\"4.0\">", "<ui xmlns=\"urn:x\" version=\"4.0\">")},
        {"AttributeTwice",
         BalanceAs("<widget class=\"QLabel\" class=\"QTextBrowser\" name=\"balance\">")},
        {"XmlPrefixedAttribute",
         BalanceAs("<widget class=\"QLabel\" xml:lang=\"de\" name=\"balance\">")},
        {"UnknownAttribute",
         BalanceAs("<widget class=\"QLabel\" name=\"balance\" hidden=\"true\">")},
        {"NativeOnALabel", BalanceAs("<widget class=\"QLabel\" name=\"balance\" native=\"true\">")},
        {"MaximumAsString", Edited("<number>16777215</number>", "<string>99999999</string>")},
        {"MinimumAsString", Edited("<number>0</number>", "<string>-1000</string>")},
        {"MaximumThatIsNoNumber", Edited("<number>16777215</number>", "<number>1e9</number>")},
        {"UrlStyleSheetInACstring", Inserted(kBalanceWidget,
                                             "<property name=\"styleSheet\"><cstring>background: "
                                             "url(credit.txt)</cstring></property>")},
        {"EscapedStyleSheet", Inserted(kBalanceWidget,
                                       "<property name=\"styleSheet\"><string>background: "
                                       "\\75rl(credit.txt)</string></property>")},
        {"GridRowMinusFive", KasseCaptionAt("row=\"-5\" column=\"0\"")},
        {"GridColumnMinusFive", KasseCaptionAt("row=\"0\" column=\"-5\"")},
        {"GridRowAHundredMillion", KasseCaptionAt("row=\"100000000\" column=\"0\"")},
        {"GridSpanPastTheGrid", KasseCaptionAt("row=\"0\" column=\"10\" colspan=\"7\"")},
        {"RowOnABoxItem",
         Edited("<item>\n      <widget class=\"QLabel\" name=\"balance\">",
                "<item row=\"0\">\n      <widget class=\"QLabel\" name=\"balance\">")},
        {"HugeMinimumSize", Edited("<width>120</width>", "<width>32767</width>")},
        {"HugeGeometry",
         Inserted(kBalanceWidget,
                  "<property name=\"geometry\"><rect><x>0</x><y>0</y><width>32767</width>"
                  "<height>10</height></rect></property>")},
        {"SuffixOnTheAmount", WithProperty(kAmountWidget, "suffix", "<string>000</string>")},
        {"PrefixOnTheAmount", WithProperty(kAmountWidget, "prefix", "<string>1</string>")},
        {"HexadecimalAmount",
         WithProperty(kAmountWidget, "displayIntegerBase", "<number>16</number>")},
        {"HelpCaptionOnTheDebitButton",
         Inserted("<layout class=\"QHBoxLayout\" name=\"sessionRow\">",
                  "<item><widget class=\"QLabel\" name=\"help\"><property name=\"text\">"
                  "<string>&amp;Help</string></property><property name=\"buddy\">"
                  "<cstring>debitButton</cstring></property></widget></item>")},
        {"BuddyNamingNothing", Edited("<cstring>balance</cstring>", "<cstring>nothing</cstring>")},
        {"BuddyOnAButton", WithProperty(kDebitWidget, "buddy", "<cstring>amountEntry</cstring>")},
        {"TabStopNamingNothing",
         Edited("<tabstop>exitButton</tabstop>", "<tabstop>nothing</tabstop>")},
        {"UnknownEnumKey", Edited("QFrame::StyledPanel", "QFrame::Mystery")},
        {"EnumKeyOfAnotherEnum", Edited("QFrame::StyledPanel", "QFrame::Sunken")},
        {"EnumAsANumber", Edited("QFrame::StyledPanel", "6")},
        {"UnknownSetKey", Edited("Qt::AlignRight|Qt::AlignVCenter", "Qt::AlignRight|Qt::Oops")},
        {"UnknownSizePolicy", Edited("hsizetype=\"Expanding\"", "hsizetype=\"Huge\"")},
        {"UnknownProperty", WithProperty(kBalanceWidget, "mystery", "<string>x</string>")},
        {"PropertyTheClassDoesNotHave",
         WithProperty(kDebitWidget, "wordWrap", "<bool>true</bool>")},
        {"ReadOnlyProperty", WithProperty(kAmountWidget, "text", "<string>5</string>")},
        {"KnownPropertyInTheWrongType", Edited("<number>3</number>", "<string>3</string>")},
        {"TextAsANumber", Edited("<string>Balance</string>", "<number>5</number>")},
        {"ClassPropertyMarkedDynamic",
         Inserted(kBalanceWidget,
                  "<property name=\"text\" stdset=\"0\"><string>5000</string></property>")},
        {"PropertyTwice", WithProperty(kBalanceWidget, "text", "<string>9</string>")},
        {"TwoValues",
         Edited("<string>Balance</string>", "<string>Balance</string><string>Saldo</string>")},
        {"UnknownElement", Inserted(kBalanceWidget, "<mystery/>")},
        {"TextBetweenElements", Inserted(kBalanceWidget, "loose text")},
        {"ProcessingInstruction", Inserted(kBalanceWidget, "<?evil stuff?>")},
        {"UndeclaredEntity", Edited("<string>Balance</string>", "<string>&evil;</string>")},
        {"BoolThatIsNoBool", Replace(kForm, "<bool>true</bool>", "<bool>yes</bool>")},
        {"StretchThatIsNoList", Replace(kGrid, "stretch=\"1,0,2\"", "stretch=\"1,x,2\"")},
        {"GradientBrush", Replace(kPainted, "brushstyle=\"SolidPattern\"><color alpha=\"128\">",
                                  "brushstyle=\"LinearGradientPattern\"><color alpha=\"128\">")},
        // A few dots of a dark colour would pass for text.
        {"PatternBrush", Replace(kPainted, "brushstyle=\"SolidPattern\"><color alpha=\"128\">",
                                 "brushstyle=\"Dense7Pattern\"><color alpha=\"128\">")},
        {"GradientInAStyleSheet",
         WithProperty(kBalanceWidget, "styleSheet",
                      "<string>background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 "
                      "black, stop: 1 white)</string>")},
        {"TwoItemsInOnePlaceOfAForm",
         Replace(kForm, "<item row=\"1\" column=\"0\">", "<item row=\"0\" column=\"0\">")},
        {"AFormItemInAThirdColumn",
         Replace(kForm, "<item row=\"1\" column=\"0\">", "<item row=\"1\" column=\"2\">")},
        {"ALayoutInALabel",
         Inserted(kBalanceWidget, "<layout class=\"QVBoxLayout\" name=\"inner\"/>")},
        {"AnotherVersion", Edited("version=\"4.0\"", "version=\"5.0\"")},
        {"ACheckableGroupBox",
         Replace(Decorated(), "<property name=\"flat\">",
                 "<property name=\"checkable\"><bool>true</bool></property><property "
                 "name=\"flat\">")},
        {"ALineOfNoOrientation", Replace(Decorated(), "Qt::Vertical", "Qt::Diagonal")},
        {"AnOrientationOnALabel", Replace(Decorated(), "<widget class=\"Line\" name=\"down\">",
                                          "<widget class=\"QLabel\" name=\"down\">")},
        {"AToolTipInRichText",
         Replace(Decorated(), "The till this panel serves", "The &lt;b&gt;till&lt;/b&gt;")},
        {"AWhatsThisWithAnAmpersand",
         Replace(Decorated(), "Where the card is read", "Card &amp;amp; reader")},
        {"ACaptionInRichText",
         Edited("<string>Balance</string>",
                "<string>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=\" "
                "font-weight:700;\"&gt;Balance&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;"
                "</string>")},
        {"FormSettingThatIsNoBool",
         Edited("<ui version=\"4.0\">", "<ui version=\"4.0\" idbasedtr=\"maybe\">")},
        {"MarginThatIsNoNumber",
         Edited("<layout class=\"QVBoxLayout\" name=\"panelLayout\">",
                "<layout class=\"QVBoxLayout\" name=\"panelLayout\"><property "
                "name=\"margin\"><number>-3</number></property>")},
        {"SomethingAfterTheEnd", SourcePanel() + "<ui version=\"4.0\"/>"},
        {"NoWindow", "<ui version=\"4.0\"><class>X</class></ui>"},
        {"NotAUiFile", "<html><body/></html>"},
        // Every other refusal of the reading, each on its own.
        {"AUiFileForAnotherLanguage",
         Edited("<ui version=\"4.0\">", "<ui version=\"4.0\" language=\"python\">")},
        {"StdsetdefOtherThanOne",
         Edited("<ui version=\"4.0\">", "<ui version=\"4.0\" stdsetdef=\"0\">")},
        {"ALayoutDefaultThatIsNoNumber", Replace(kPainted, "spacing=\"4\"", "spacing=\"four\"")},
        {"TextInAnElementThatHoldsNone", Edited("<resources/>", "<resources>x</resources>")},
        {"AnUnknownElementInTheTabStops",
         Edited("<tabstop>exitButton</tabstop>", "<tabstop>exitButton</tabstop><stop/>")},
        {"AWindowOfAnotherClass",
         Edited(kTopWidget, "<widget class=\"QFrame\" name=\"KorvanPanel\">")},
        {"OneNameForTwoWidgets", Edited("name=\"amountLabel\"", "name=\"balanceLabel\"")},
        {"APropertyWithoutAValue", WithProperty(kBalanceWidget, "wordWrap", "")},
        {"ARectWithoutItsHeight", WithProperty(kBalanceWidget, "geometry",
                                               "<rect><x>0</x><y>0</y><width>90</width></rect>")},
        {"ASizeWithoutItsHeight",
         Edited("<width>120</width>\n         <height>0</height>", "<width>120</width>")},
        {"AColourWithoutBlue", Replace(kPainted, "<blue>200</blue>", "")},
        {"AnUnknownPartOfAFont", Edited("<bold>true</bold>", "<bold>true</bold><glow>1</glow>")},
        {"APartOfASizeTwice", Edited("<width>120</width>", "<width>120</width><width>9</width>")},
        {"AnUnknownPaletteGroup",
         Replace(Replace(kPainted, "<active>", "<bright>"), "</active>", "</bright>")},
        {"AnUnknownElementInAPaletteGroup", Replace(kPainted, "<active>", "<active><shade/>")},
        {"AnUnknownColourRole", Replace(kPainted, "role=\"Window\"", "role=\"Sparkle\"")},
        {"AColourRoleWithoutABrush",
         Replace(kPainted, "<brush brushstyle=\"SolidPattern\"><color", "<color")},
        {"ABrushWithoutAColour",
         Replace(kPainted,
                 "<brush brushstyle=\"SolidPattern\"><color alpha=\"255\"><red>250</red><green>240"
                 "</green><blue>200</blue></color></brush>",
                 "<brush brushstyle=\"SolidPattern\"/>")},
        {"AColourRoleWithTwoBrushes",
         Replace(kPainted, "</brush></colorrole>",
                 "</brush><brush brushstyle=\"SolidPattern\"><color alpha=\"255\"><red>1</red>"
                 "<green>1</green><blue>1</blue></color></brush></colorrole>")},
        {"GridAttributesOnABoxLayout",
         Edited("<layout class=\"QVBoxLayout\" name=\"panelLayout\">",
                "<layout class=\"QVBoxLayout\" name=\"panelLayout\" rowstretch=\"1\">")},
        {"AnUnknownElementInALayout",
         Inserted("<layout class=\"QVBoxLayout\" name=\"panelLayout\">", "<mystery/>")},
        {"AGridItemWithoutARow", KasseCaptionAt("column=\"0\"")},
        {"AnUnknownElementInAnItem", Replace(kKasse, "<item row=\"0\" column=\"0\"><widget",
                                             "<item row=\"0\" column=\"0\"><mystery/><widget")},
        {"AnUnknownElementInASpacer",
         Edited("<spacer name=\"sessionSpacer\">", "<spacer name=\"sessionSpacer\"><mystery/>")},
        {"StdsetOnASpacersOrientation",
         Edited("<property name=\"orientation\">", "<property name=\"orientation\" stdset=\"0\">")},
        {"AnUnknownSpacerProperty", Edited("<spacer name=\"sessionSpacer\">",
                                           "<spacer name=\"sessionSpacer\"><property "
                                           "name=\"width\"><number>3</number></property>")},
        {"MoreStretchesThanItems",
         Edited("<layout class=\"QHBoxLayout\" name=\"balanceRow\">",
                "<layout class=\"QHBoxLayout\" name=\"balanceRow\" stretch=\"1,1,1\">")},
        {"RowStretchesPastTheGrid", Replace(kKasse, "<layout class=\"QGridLayout\" name=\"grid\">",
                                            "<layout class=\"QGridLayout\" name=\"grid\" "
                                            "rowstretch=\"1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\">")},
        {"AZOrderNamingNothing",
         Replace(kPlaced, "<zorder>ueber</zorder>", "<zorder>nobody</zorder>")}}),
    CaseName());

// The rest of panel_file_test.cpp's table is the binding of handlers, which
// LoadPanel checks on what was built: a file that binds wrongly has looks
// only, and builds.
TEST(PanelBuilder, BuildsWhatOnlyTheBindingRefuses) {
  // The edits change only numbers and strings that are valid in themselves: control numbers,
  // handler names and the number of the control that closing the window stands for. Whether they
  // fit together takes knowledge of the handlers, which the builder does not apply. A number that
  // is absent altogether is another matter: the case HandlerWithoutControlNumber above is refused
  // by the builder.
  const std::pair<const char*, std::string> cases[] = {
      {"UnknownHandlerName", Edited("<string>Uscita</string>", "<string>Esci</string>")},
      {"Control7Missing", Edited(kControl7, "<number>17</number>")},
      {"ControlNumberTwice", Edited(kControl7, "<number>8</number>")},
      {"DebitBoundToCredit", Edited("<string>Debit</string>", "<string>Credit</string>")},
      {"ExitBoundToCredit", Edited("<string>Uscita</string>", "<string>Credit</string>")},
      {"ClosingTheWindowCredits", Edited("<number>6</number>", "<number>5</number>")},
  };
  for (const auto& [name, content] : cases) {
    QString why;
    // The builder's reason goes into the message, so that a case that starts to be refused says
    // why, and the loop goes on to the others.
    EXPECT_NE(Build(content, &why), nullptr) << name << ": " << Std(why);
  }
}

// What the tool reads back from the panel it built.
TEST(PanelBuilder, TheToolsPanelCarriesItsMarkingsAndNamesWhereItRefuses) {
  // Reads the panel back by the same object names and property names that the file uses.
  // closeControl sits on the window itself, while controlNumber and callback sit on each control
  // that has a handler.
  std::unique_ptr<QWidget> panel = Build(SourcePanel());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->property("closeControl"), QVariant(6));
  auto* debit = panel->findChild<QWidget*>(QStringLiteral("debitButton"));
  ASSERT_NE(debit, nullptr);
  EXPECT_EQ(debit->property("controlNumber"), QVariant(4));
  EXPECT_EQ(debit->property("callback"), QVariant(QStringLiteral("Debit")));
  // property() would return a declared property just as well. This shows that the marking was
  // added as a dynamic one, as stdset="0" in the file asks for.
  EXPECT_TRUE(debit->dynamicPropertyNames().contains("callback"));
  auto* caption = panel->findChild<QLabel*>(QStringLiteral("amountLabel"));
  ASSERT_NE(caption, nullptr);
  // Compares with the entry widget itself. A buddy can be named in the file before the widget it
  // refers to has been read, so this also shows that the name was resolved to an object.
  EXPECT_EQ(caption->buddy(), panel->findChild<QWidget*>(QStringLiteral("amountEntry")));

  QString why;
  // Turns the amount's maximum into a string, a type that property does not take. The edit stays
  // within one line, so the line numbers of the file are the same as before.
  EXPECT_EQ(Build(Edited("<number>16777215</number>", "<string>99999999</string>"), &why), nullptr);
  // The line of the edited value in the tool's panel file. Lines added or removed above the
  // amount's maximum in that file move it, and the number here has to follow.
  EXPECT_TRUE(why.startsWith(QStringLiteral("line 104: "))) << Std(why);
  EXPECT_TRUE(why.contains(QStringLiteral("maximum"))) << Std(why);
}

}  // namespace
