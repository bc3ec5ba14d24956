// The panel builder: what it builds is what Qt's own loader (the oracle here,
// linked into this test alone) builds from the same file, widget for widget,
// property for property and pixel for pixel; and what a panel may not hold
// it refuses itself.
#include "shell/panel_builder.h"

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

// The start tag under which the refusal cases put a property into the amount entry. It has to
// match the panel's text letter for letter, attribute order included, or the cases have no place
// to insert at.
const std::string kAmountWidget = "<widget class=\"QSpinBox\" name=\"amountEntry\">";

// Gives UTF-8, so names and reasons from Qt can be joined with the std::string messages and
// streamed into a failed expectation.
std::string Std(const QString& text) { return text.toStdString(); }

// ---- Panels as Designer writes them, restyled --------------------------------

// kKasse, the first of them, is in panel_texts.h: panel_file_test.cpp
// loads it too.

// A grid with spans, stretches, minimums, aligned items, margins and spacing.
const char* const kGrid = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <author>Operator</author>
 <comment>restyled</comment>
 <exportmacro></exportmacro>
 <class>Raster</class>
 <widget class="QWidget" name="Raster">
  <property name="geometry"><rect><x>0</x><y>0</y><width>520</width><height>300</height></rect></property>
  <property name="windowTitle"><string notr="true">Raster</string></property>
  <layout class="QGridLayout" name="grid" rowstretch="0,1,0" columnstretch="1,2,1" rowminimumheight="30,0,20" columnminimumwidth="0,150,0">
   <property name="leftMargin"><number>20</number></property>
   <property name="topMargin"><number>15</number></property>
   <property name="rightMargin"><number>5</number></property>
   <property name="bottomMargin"><number>25</number></property>
   <property name="horizontalSpacing"><number>9</number></property>
   <property name="verticalSpacing"><number>14</number></property>
   <item row="0" column="0" colspan="2" alignment="Qt::AlignRight|Qt::AlignVCenter">
    <widget class="QLabel" name="caption">
     <property name="text"><string comment="caption" extracomment="of the balance">&amp;Guthaben</string></property>
     <property name="buddy"><cstring>guthaben</cstring></property>
    </widget>
   </item>
   <item row="0" column="2" rowspan="2">
    <widget class="QLabel" name="guthaben">
     <property name="controlNumber" stdset="0"><number>7</number></property>
     <property name="frameShape"><enum>QFrame::Panel</enum></property>
     <property name="frameShadow"><enum>QFrame::Raised</enum></property>
     <property name="lineWidth"><number>2</number></property>
     <property name="alignment"><set>Qt::AlignCenter</set></property>
     <property name="text"><string>0</string></property>
    </widget>
   </item>
   <item row="1" column="0" rowspan="2" colspan="2">
    <widget class="QSpinBox" name="betrag">
     <property name="controlNumber" stdset="0"><number>8</number></property>
     <property name="alignment"><set>Qt::AlignLeft|Qt::AlignVCenter</set></property>
     <property name="buttonSymbols"><enum>QAbstractSpinBox::PlusMinus</enum></property>
     <property name="minimum"><number>10</number></property>
     <property name="maximum"><number>5000</number></property>
    </widget>
   </item>
   <item row="2" column="2" alignment="Qt::AlignBottom">
    <widget class="QPushButton" name="ab">
     <property name="controlNumber" stdset="0"><number>4</number></property>
     <property name="callback" stdset="0"><string>Debit</string></property>
     <property name="text"><string>&amp;Ab</string></property>
    </widget>
   </item>
   <item row="3" column="0" colspan="3">
    <layout class="QHBoxLayout" name="untenReihe" stretch="1,0,2">
     <property name="spacing"><number>3</number></property>
     <property name="leftMargin"><number>8</number></property>
     <item><widget class="QPushButton" name="auf"><property name="text"><string>Au&amp;f</string></property></widget></item>
     <item><spacer name="luecke"><property name="orientation"><enum>Qt::Horizontal</enum></property><property name="sizeType"><enum>QSizePolicy::Fixed</enum></property><property name="sizeHint" stdset="0"><size><width>30</width><height>10</height></size></property></spacer></item>
     <item><widget class="QPushButton" name="ende"><property name="text"><string>&amp;Ende</string></property></widget></item>
    </layout>
   </item>
  </layout>
 </widget>
 <tabstops>
  <tabstop>ende</tabstop>
  <tabstop>betrag</tabstop>
  <tabstop>ab</tabstop>
  <tabstop>auf</tabstop>
 </tabstops>
 <resources/>
 <connections/>
</ui>
)";

// A form: labels and fields, a row of its own, and the form's policies.
const char* const kForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Formular</class>
 <widget class="QWidget" name="Formular">
  <property name="windowTitle"><string>Formular</string></property>
  <layout class="QFormLayout" name="form">
   <property name="fieldGrowthPolicy"><enum>QFormLayout::AllNonFixedFieldsGrow</enum></property>
   <property name="rowWrapPolicy"><enum>QFormLayout::DontWrapRows</enum></property>
   <property name="labelAlignment"><set>Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter</set></property>
   <property name="formAlignment"><set>Qt::AlignHCenter|Qt::AlignTop</set></property>
   <property name="horizontalSpacing"><number>16</number></property>
   <property name="verticalSpacing"><number>8</number></property>
   <property name="leftMargin"><number>12</number></property>
   <property name="bottomMargin"><number>4</number></property>
   <item row="0" column="0">
    <widget class="QLabel" name="saldoText"><property name="text"><string>Saldo:</string></property><property name="buddy"><cstring>saldo</cstring></property></widget>
   </item>
   <item row="0" column="1">
    <widget class="QLabel" name="saldo">
     <property name="controlNumber" stdset="0"><number>7</number></property>
     <property name="text"><string>0</string></property>
     <property name="indent"><number>6</number></property>
    </widget>
   </item>
   <item row="1" column="0">
    <widget class="QLabel" name="betragText"><property name="text"><string>&amp;Betrag:</string></property><property name="buddy"><cstring>betrag</cstring></property></widget>
   </item>
   <item row="1" column="1">
    <widget class="QSpinBox" name="betrag">
     <property name="controlNumber" stdset="0"><number>8</number></property>
     <property name="maximum"><number>16777215</number></property>
     <property name="correctionMode"><enum>QAbstractSpinBox::CorrectToPreviousValue</enum></property>
     <property name="displayIntegerBase"><number>10</number></property>
     <property name="prefix"><string></string></property>
    </widget>
   </item>
   <item row="2" column="0" colspan="2">
    <widget class="QLabel" name="hinweis">
     <property name="text"><string>Betrag eingeben und buchen; der Saldo steht oben, in Einheiten der Karte.</string></property>
     <property name="wordWrap"><bool>true</bool></property>
    </widget>
   </item>
   <item row="3" column="1">
    <layout class="QHBoxLayout" name="knoepfe">
     <item><widget class="QPushButton" name="ab"><property name="text"><string>&amp;Ab</string></property><property name="flat"><bool>true</bool></property></widget></item>
     <item><widget class="QPushButton" name="auf"><property name="text"><string>A&amp;uf</string></property><property name="focusPolicy"><enum>Qt::TabFocus</enum></property></widget></item>
    </layout>
   </item>
   <item row="4" column="0">
    <spacer name="platz"><property name="orientation"><enum>Qt::Vertical</enum></property><property name="sizeHint" stdset="0"><size><width>20</width><height>40</height></size></property></spacer>
   </item>
  </layout>
 </widget>
 <resources/>
 <connections/>
</ui>
)";

// A frame, fonts, a palette, a style sheet, size policies and spacers, with
// the file's layout defaults.
const char* const kPainted = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Bunt</class>
 <widget class="QWidget" name="Bunt">
  <property name="windowTitle"><string>Bunt</string></property>
  <property name="font"><font><family>DejaVu Serif</family><pointsize>11</pointsize></font></property>
  <property name="layoutDirection"><enum>Qt::LeftToRight</enum></property>
  <layout class="QVBoxLayout" name="spalte" stretch="0,1,0">
   <item>
    <widget class="QFrame" name="rahmen">
     <property name="sizePolicy"><sizepolicy hsizetype="Expanding" vsizetype="Fixed"><horstretch>2</horstretch><verstretch>0</verstretch></sizepolicy></property>
     <property name="minimumSize"><size><width>0</width><height>60</height></size></property>
     <property name="maximumSize"><size><width>16777215</width><height>90</height></size></property>
     <property name="frameShape"><enum>QFrame::StyledPanel</enum></property>
     <property name="frameShadow"><enum>QFrame::Sunken</enum></property>
     <property name="midLineWidth"><number>1</number></property>
     <property name="palette">
      <palette>
       <active>
        <colorrole role="Window"><brush brushstyle="SolidPattern"><color alpha="255"><red>250</red><green>240</green><blue>200</blue></color></brush></colorrole>
        <colorrole role="WindowText"><brush brushstyle="SolidPattern"><color alpha="255"><red>20</red><green>40</green><blue>120</blue></color></brush></colorrole>
       </active>
       <inactive>
        <colorrole role="Window"><brush brushstyle="SolidPattern"><color alpha="255"><red>250</red><green>240</green><blue>200</blue></color></brush></colorrole>
        <colorrole role="WindowText"><brush brushstyle="SolidPattern"><color alpha="255"><red>20</red><green>40</green><blue>120</blue></color></brush></colorrole>
       </inactive>
       <disabled>
        <colorrole role="WindowText"><brush brushstyle="Dense4Pattern"><color alpha="128"><red>120</red><green>120</green><blue>120</blue></color></brush></colorrole>
       </disabled>
      </palette>
     </property>
     <layout class="QHBoxLayout" name="oben">
      <item>
       <widget class="QLabel" name="saldoText">
        <property name="text"><string>Saldo</string></property>
        <property name="font"><font><family>DejaVu Sans</family><pointsize>13</pointsize><weight>75</weight><italic>true</italic><bold>true</bold><underline>true</underline><strikeout>false</strikeout><kerning>false</kerning><antialiasing>false</antialiasing></font></property>
        <property name="buddy"><cstring>saldo</cstring></property>
       </widget>
      </item>
      <item>
       <widget class="QLabel" name="saldo">
        <property name="controlNumber" stdset="0"><number>7</number></property>
        <property name="sizePolicy"><sizepolicy hsizetype="MinimumExpanding" vsizetype="Preferred"><horstretch>1</horstretch><verstretch>0</verstretch></sizepolicy></property>
        <property name="text"><string>0</string></property>
        <property name="font"><font><pointsize>20</pointsize><strikeout>true</strikeout></font></property>
        <property name="textFormat"><enum>Qt::PlainText</enum></property>
        <property name="accessibleDescription"><string>the balance</string></property>
        <property name="styleSheet"><string/></property>
       </widget>
      </item>
     </layout>
    </widget>
   </item>
   <item>
    <spacer name="mitte"><property name="orientation"><enum>Qt::Vertical</enum></property><property name="sizeType"><enum>QSizePolicy::MinimumExpanding</enum></property><property name="sizeHint" stdset="0"><size><width>20</width><height>30</height></size></property></spacer>
   </item>
   <item>
    <layout class="QHBoxLayout" name="unten">
     <item>
      <widget class="QSpinBox" name="betrag">
       <property name="controlNumber" stdset="0"><number>8</number></property>
       <property name="styleSheet"><string>QSpinBox { background: #ffffe0; border: 2px solid #806000; padding: 2px; }</string></property>
       <property name="maximum"><number>99999</number></property>
      </widget>
     </item>
     <item>
      <widget class="QPushButton" name="ab">
       <property name="controlNumber" stdset="0"><number>4</number></property>
       <property name="callback" stdset="0"><string>Debit</string></property>
       <property name="text"><string>&amp;Abbuchen</string></property>
       <property name="styleSheet"><string notr="true">QPushButton { background-color: rgb(200, 60, 40); color: white; border-radius: 4px; padding: 4px 10px; }</string></property>
       <property name="sizePolicy"><sizepolicy hsizetype="Fixed" vsizetype="Fixed"><horstretch>0</horstretch><verstretch>0</verstretch></sizepolicy></property>
      </widget>
     </item>
     <item>
      <spacer name="rechts"><property name="orientation"><enum>Qt::Horizontal</enum></property><property name="sizeHint" stdset="0"><size><width>40</width><height>20</height></size></property></spacer>
     </item>
    </layout>
   </item>
  </layout>
 </widget>
 <layoutdefault spacing="4" margin="7"/>
 <resources/>
 <connections/>
</ui>
)";

// Widgets placed by their geometry in a plain widget, raised in an order.
const char* const kPlaced = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Frei</class>
 <widget class="QWidget" name="Frei">
  <property name="geometry"><rect><x>0</x><y>0</y><width>360</width><height>200</height></rect></property>
  <property name="windowTitle"><string>Frei platziert</string></property>
  <widget class="QWidget" name="flaeche" native="true">
   <property name="geometry"><rect><x>10</x><y>10</y><width>340</width><height>180</height></rect></property>
   <widget class="QLabel" name="saldo">
    <property name="geometry"><rect><x>20</x><y>20</y><width>200</width><height>40</height></rect></property>
    <property name="controlNumber" stdset="0"><number>7</number></property>
    <property name="frameShape"><enum>QFrame::WinPanel</enum></property>
    <property name="text"><string>0</string></property>
   </widget>
   <widget class="QLabel" name="ueber">
    <property name="geometry"><rect><x>40</x><y>30</y><width>200</width><height>40</height></rect></property>
    <property name="margin"><number>4</number></property>
    <property name="text"><string>Darueber</string></property>
    <property name="font"><font><weight>25</weight></font></property>
   </widget>
   <widget class="QSpinBox" name="betrag">
    <property name="geometry"><rect><x>20</x><y>90</y><width>140</width><height>30</height></rect></property>
    <property name="controlNumber" stdset="0"><number>8</number></property>
   </widget>
   <widget class="QPushButton" name="ab">
    <property name="geometry"><rect><x>180</x><y>90</y><width>100</width><height>30</height></rect></property>
    <property name="text"><string>&amp;Ab</string></property>
   </widget>
   <zorder>ueber</zorder>
   <zorder>saldo</zorder>
  </widget>
 </widget>
 <resources/>
 <connections/>
</ui>
)";

// One parameter of the oracle test: a complete panel file in text and the name its run is reported
// under.
struct Panel {
  const char* name;
  std::string text;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside Panel.
// Without it a failure would print the parameter as raw bytes instead of its name.
void PrintTo(const Panel& p, std::ostream* os) { *os << p.name; }

// The tool's own panel comes first, then one for each family of features: grid spans, form rows,
// painting and fonts, and placing without a layout. A feature the builder learns needs a panel
// here that uses it, since the oracle compares only what these texts contain.
std::vector<Panel> RestyledPanels() {
  return {{"TheToolsOwn", SourcePanel()}, {"Kasse", kKasse},
          {"GridWithSpans", kGrid},       {"Form", kForm},
          {"Painted", kPainted},          {"PlacedByGeometry", kPlaced}};
}

// ---- The oracle and the comparisons --------------------------------------------

std::unique_ptr<QWidget> LoadWithQt(const std::string& text) {
  // QBuffer keeps a pointer to this array and does not copy it, so the array has to outlive the
  // buffer and the load.
  QByteArray bytes = QByteArray::fromStdString(text);
  QBuffer file(&bytes);
  file.open(QIODevice::ReadOnly);
  // No Designer plugins: the panel is built of Qt's own widgets.
  const QStringList paths = QCoreApplication::libraryPaths();
  // QUiLoader takes its plugin directories from the library paths when it is constructed, so the
  // paths are empty for just that line. They are put back before the load, because Qt looks up its
  // other plugins, image formats for instance, along the same paths.
  QCoreApplication::setLibraryPaths({});
  QUiLoader loader;
  QCoreApplication::setLibraryPaths(paths);
  // The widget is loaded without a parent, so the unique_ptr is its sole owner. A file the loader
  // cannot read gives null, which the callers assert against before they compare anything.
  return std::unique_ptr<QWidget>(loader.load(&file));
}

// The builder's side of the comparison, with the same text as LoadWithQt gets. A refusal is a null
// result; why may be left null by a caller that does not want the reason.
std::unique_ptr<QWidget> Build(const std::string& text, QString* why = nullptr) {
  return BuildPanel(QByteArray::fromStdString(text), why);
}

// The window and every widget in it, in tree order.
std::vector<QWidget*> Widgets(QWidget* top) {
  // findChildren leaves out the object it is called on, so the window is put in by hand as entry
  // 0. The comparisons pair two trees by index and depend on this order being the same on both
  // sides.
  std::vector<QWidget*> all{top};
  // The search is recursive and takes in the widgets Qt makes for itself, such as the line edit
  // inside a spin box, so those are compared as well.
  for (QWidget* w : top->findChildren<QWidget*>()) all.push_back(w);
  return all;
}

// Layouts are objects in the same tree, so the search finds the window's own layout, layouts
// nested in it and layouts inside child widgets. LayoutDifferences pairs two of these lists by
// index.
std::vector<QLayout*> Layouts(QWidget* top) {
  std::vector<QLayout*> all;
  for (QLayout* l : top->findChildren<QLayout*>()) all.push_back(l);
  return all;
}

// Serves the failure messages alone; whether two values are equal is decided before it is called.
// A type that has no text form and no branch here, such as a palette, shows just its type name, so
// both halves of a message can read alike although the values differ.
std::string Describe(const QVariant& v) {
  // Strings, numbers and booleans all convert, and are printed as their text without a type name.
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

// Class and object name, as in QLabel "saldo". An object without a name gives an empty pair of
// quotes, which the oracle test looks for when it leaves unnamed widgets out of its size check.
std::string Named(const QObject* o) {
  return std::string(o->metaObject()->className()) + " \"" + Std(o->objectName()) + "\"";
}

using Differences = std::vector<std::string>;

// Compares the two trees as flat lists of class and name, in the order findChildren gives.
// Parentage is not compared as such: two trees that nest differently but list alike pass here and
// are left to the geometry and the image. The result has at most one entry for widgets and one for
// layouts, however many objects differ.
Differences TreeDifferences(QWidget* ours, QWidget* theirs) {
  Differences d;
  // Generic because it is used for a list of widgets and for a list of layouts; both convert to
  // QObject for the name.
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
// These are set at run time and are not declared by any Qt class, so indexOfProperty would not
// find them. They are read with QObject::property instead, which gives an invalid value where
// nothing was set, so two widgets that both lack the marking compare equal.
const char* const kDynamic[] = {"controlNumber", "callback", "closeControl"};

// Walks both trees in step and collects a line for each property, marking or buddy that differs,
// plus one for the tab order. It goes on after a difference, so one failure shows all that is
// wrong with a panel.
Differences PropertyDifferences(QWidget* ours, QWidget* theirs) {
  Differences d;
  const std::vector<QWidget*> a = Widgets(ours), b = Widgets(theirs);
  // With unequal lists the pairs would be shifted and the index could run past the end of the
  // shorter one, so nothing further is compared.
  if (a.size() != b.size()) return {"the widgets differ in number"};
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (const char* name : kCompared) {
      const int ia = a[i]->metaObject()->indexOfProperty(name);
      const int ib = b[i]->metaObject()->indexOfProperty(name);
      // The one list of names serves all widget classes, so most widgets lack some of them: a spin
      // box has no wordWrap, a label no maximum. A name neither side knows is no difference.
      if (ia < 0 && ib < 0) continue;
      // Reached when the paired widgets are of different classes. The read below needs a valid
      // index on both sides, so this pair is reported and left.
      if (ia < 0 || ib < 0) {
        d.push_back(Named(a[i]) + ": " + name + " on one side only");
        continue;
      }
      // Each side is read through its own meta-object with its own index; the two indexes agree
      // only when the classes do.
      const QVariant va = a[i]->metaObject()->property(ia).read(a[i]);
      const QVariant vb = b[i]->metaObject()->property(ib).read(b[i]);
      if (va != vb) {
        d.push_back(Named(a[i]) + ": " + name + " is " + Describe(va) + ", Qt's " + Describe(vb));
      }
    }
    for (const char* name : kDynamic) {
      // A value set on one side alone counts as different, since an invalid QVariant does not
      // equal a valid one.
      if (a[i]->property(name) != b[i]->property(name)) {
        d.push_back(Named(a[i]) + ": " + name + " is " + Describe(a[i]->property(name)) +
                    ", Qt's " + Describe(b[i]->property(name)));
      }
    }
    // A label's buddy is not a declared property, so the loop over names cannot reach it. The cast
    // gives null for other widgets, and they are passed over.
    const auto* la = qobject_cast<QLabel*>(a[i]);
    const auto* lb = qobject_cast<QLabel*>(b[i]);
    if (la && lb) {
      // The buddies are two objects in two trees, so they are matched by name and not by pointer.
      // The placeholder keeps a label without a buddy apart from one whose buddy has an empty
      // name.
      const QString ba = la->buddy() ? la->buddy()->objectName() : QStringLiteral("(none)");
      const QString bb = lb->buddy() ? lb->buddy()->objectName() : QStringLiteral("(none)");
      if (ba != bb) d.push_back(Named(a[i]) + ": buddy " + Std(ba) + ", Qt's " + Std(bb));
    }
  }
  // The tab order, from the window around.
  const auto chain = [](QWidget* top) {
    // Follows Qt's focus chain, a ring that leads from the window through its widgets and back. It
    // holds widgets that take no focus too, so a label out of its place shows up like a button
    // would.
    std::vector<std::string> names;
    QWidget* w = top;
    // The bound ends the walk if the ring never comes back to the window; a panel with more than
    // 200 widgets would be compared only as far as that.
    for (int i = 0; i < 200; ++i) {
      names.push_back(Std(w->objectName()));
      w = w->nextInFocusChain();
      if (w == top) break;
    }
    return names;
  };
  // The chains are compared whole, so any number of misplaced widgets adds exactly one line. The
  // comparison's own test counts on that when it expects one more difference than before.
  if (chain(ours) != chain(theirs)) d.push_back("the tab order differs");
  return d;
}

// One layout item as text. An item is a widget, a layout or a spacer, and the two getters that do
// not apply return null. Widgets and layouts are told by name; a spacer has no object name to
// compare, so its size hint and policies stand for it.
std::string Item(QLayoutItem* item) {
  // A null item gets a word of its own, because the calls below would go through the null pointer.
  if (!item) return "nothing";
  std::ostringstream out;
  if (item->widget()) out << "widget " << Std(item->widget()->objectName());
  if (item->layout()) out << "layout " << Std(item->layout()->objectName());
  if (QSpacerItem* s = item->spacerItem()) {
    out << "spacer " << s->sizeHint().width() << "x" << s->sizeHint().height() << " policy "
        << s->sizePolicy().horizontalPolicy() << "," << s->sizePolicy().verticalPolicy();
  }
  // The alignment is printed as the number of its flags, 0 for an item that sets none.
  out << " aligned " << item->alignment();
  return out.str();
}

// Turns each layout into one text and compares the texts of each pair. A layout therefore gives
// one difference however many of its settings are off, and the message carries both descriptions
// in full, so the setting has to be found by reading them against each other.
Differences LayoutDifferences(QWidget* ours, QWidget* theirs) {
  Differences d;
  const std::vector<QLayout*> a = Layouts(ours), b = Layouts(theirs);
  // Pairing by index needs lists of equal length, as in PropertyDifferences.
  if (a.size() != b.size()) return {"the layouts differ in number"};
  const auto describe = [](QLayout* l) {
    std::ostringstream out;
    // For the kGrid panel this reads 20,15,5,25: left, top, right, bottom, in the order the text
    // below prints them.
    const QMargins m = l->contentsMargins();
    // A grid or form reports -1 as its spacing when the horizontal and vertical ones differ. In
    // kGrid they are 9 and 14, so this number says nothing there, and both are printed separately
    // in the branches further down.
    out << "margins " << m.left() << "," << m.top() << "," << m.right() << "," << m.bottom()
        << " spacing " << l->spacing() << " constraint " << l->sizeConstraint() << " items "
        << l->count();
    for (int i = 0; i < l->count(); ++i) out << "\n  " << Item(l->itemAt(i));
    // Stretch belongs to the box layout and not to the item, so Item cannot print it. The row
    // untenReihe in kGrid, with stretch 1,0,2, ends in stretch 1 stretch 0 stretch 2.
    if (auto* box = qobject_cast<QBoxLayout*>(l)) {
      for (int i = 0; i < box->count(); ++i) out << " stretch " << box->stretch(i);
    }
    if (auto* grid = qobject_cast<QGridLayout*>(l)) {
      out << " spacings " << grid->horizontalSpacing() << "," << grid->verticalSpacing();
      // Rows are counted by the grid, empty ones included, so a minimum height or a stretch on a
      // row without items is seen too. In kGrid row 0 reads 0/30 and row 1 reads 1/0: stretch
      // first, then the minimum height.
      for (int r = 0; r < grid->rowCount(); ++r) {
        out << " row " << r << ":" << grid->rowStretch(r) << "/" << grid->rowMinimumHeight(r);
      }
      // The same for columns: the middle column of kGrid reads 2/150, from columnstretch 1,2,1 and
      // columnminimumwidth 0,150,0.
      for (int c = 0; c < grid->columnCount(); ++c) {
        out << " column " << c << ":" << grid->columnStretch(c) << "/"
            << grid->columnMinimumWidth(c);
      }
      for (int i = 0; i < grid->count(); ++i) {
        int row, column, rows, columns;
        // Gives the cell and the span of item i, which the item itself does not know. The label
        // guthaben in kGrid, at row 0 and column 2 with a rowspan of 2, is printed as 0,2 2x1.
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        out << " at " << row << "," << column << " " << rows << "x" << columns;
      }
    }
    // A form has no stretches to print, but policies and two alignments of its own. The
    // enumerators and flags go out as numbers, which is enough to tell two forms apart.
    if (auto* form = qobject_cast<QFormLayout*>(l)) {
      out << " spacings " << form->horizontalSpacing() << "," << form->verticalSpacing()
          << " growth " << form->fieldGrowthPolicy() << " wrap " << form->rowWrapPolicy()
          << " labels " << form->labelAlignment() << " form " << form->formAlignment();
      for (int i = 0; i < form->count(); ++i) {
        int row;
        QFormLayout::ItemRole role;
        // The role says whether an item is a label, a field or spans the row, printed as 0, 1 or
        // 2. The label hinweis in kForm, in row 2 with a colspan of 2, is the spanning kind and
        // reads 2,2.
        form->getItemPosition(i, &row, &role);
        out << " at " << row << "," << role;
      }
    }
    return out.str();
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string da = describe(a[i]), db = describe(b[i]);
    // Both texts go into the message, with Qt's on a line of its own, since a layout's description
    // runs over several lines.
    if (da != db) d.push_back(Named(a[i]) + ": " + da + "\n  Qt's: " + db);
  }
  return d;
}

// A window as it is laid out and drawn at one size, shown alone.
struct Shown {
  // Name and rectangle of each widget, in the order of Widgets. A child's rectangle is relative to
  // its parent, while the first entry, the window's, is its place on the screen, so a window that
  // came up elsewhere would count as a difference.
  std::vector<std::pair<std::string, QRect>> geometries;
  // Taken with the window shown, and compared beside the rectangles: two windows forced to one
  // size could otherwise look alike although they ask for different room.
  QSize sizeHint, minimumSizeHint;
  // The window's content, without the frame a window manager draws, in 32-bit ARGB.
  QImage image;
};

// Shows one window at the given size, records it and hides it again. The oracle test calls it for
// one panel after the other with the same size, so both are drawn under the same conditions and
// never stand on the screen together.
Shown ShowAlone(QWidget* top, QSize size) {
  top->resize(size);
  top->show();
  // An ASSERT could not be used here, because it returns without a value and this function returns
  // one. On a timeout the test is marked as failed and the recording still goes on.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(top));
  // Works off events still queued after the window came up, so that layout requests take effect
  // before the rectangles are read.
  QCoreApplication::processEvents();
  Shown shown;
  for (QWidget* w : Widgets(top)) shown.geometries.emplace_back(Named(w), w->geometry());
  shown.sizeHint = top->sizeHint();
  shown.minimumSizeHint = top->minimumSizeHint();
  // One fixed format on both sides, so that pixel values compare directly and the comparison's own
  // test can change a single one with setPixel.
  shown.image = top->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  top->hide();
  // Lets the hiding take effect before the caller shows the next window.
  QCoreApplication::processEvents();
  return shown;
}

// The same form as Describe gives a rectangle, x,y and then width x height, for the messages about
// places.
std::string Rect(const QRect& r) {
  std::ostringstream out;
  out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  return out.str();
}

// Compares two recordings widget by widget and then the window's two size hints. The image is left
// to ImageDifferences.
Differences GeometryDifferences(const Shown& ours, const Shown& theirs) {
  Differences d;
  if (ours.geometries.size() != theirs.geometries.size()) return {"the widgets differ in number"};
  for (std::size_t i = 0; i < ours.geometries.size(); ++i) {
    // The pair compares name and rectangle at once, so a widget under another name is reported
    // even where it lies in the same place.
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

// Exact comparison without a tolerance. Differing pixels are counted and give one line in all,
// with the position of the first, counted row by row from the top left, as the place to start
// looking.
Differences ImageDifferences(const QImage& ours, const QImage& theirs) {
  // Pixels are read from both images with the coordinates of the first, which are valid in the
  // second only when the sizes agree.
  if (ours.size() != theirs.size()) return {"the images differ in size"};
  int pixels = 0;
  QPoint first;
  for (int y = 0; y < ours.height(); ++y) {
    for (int x = 0; x < ours.width(); ++x) {
      if (ours.pixel(x, y) != theirs.pixel(x, y)) {
        // The increment comes after the test, so the position is stored for the first differing
        // pixel alone while the count goes on.
        if (pixels++ == 0) first = QPoint(x, y);
      }
    }
  }
  if (pixels == 0) return {};
  return {std::to_string(pixels) + " pixels differ, the first at " + std::to_string(first.x()) +
          "," + std::to_string(first.y())};
}

// The number of different colours in an image. A window filled with one colour gives 1, so the
// oracle test takes anything above 1 as proof that something was drawn; two blank images would
// otherwise compare as equal.
int Colours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

// No differences give the empty string, so a test compares with "" and a failure prints the lines
// themselves instead of a count.
std::string Joined(const Differences& d) {
  std::string all;
  for (const std::string& line : d) all += line + "\n";
  return all;
}

// Both windows get this size, taken from Qt's widget so that an error in our size hint cannot
// hide. Each side is at least 420 by 260, and the extra 37 and 23 leave room beyond the hint for
// stretches and size policies to share out. A hint of 300x400 becomes 457x423; a window without a
// layout has an invalid hint and gets 457x283.
QSize CommonSize(QWidget* theirs) {
  return theirs->sizeHint().expandedTo(QSize(420, 260)) + QSize(37, 23);
}

class PanelBuilderOracleTest : public testing::TestWithParam<Panel> {
 protected:
  // A flash time of 0 stops the text cursor from blinking. The two windows are drawn at different
  // moments, and a cursor caught on in one image and off in the other would count as differing
  // pixels.
  static void SetUpTestSuite() { QApplication::setCursorFlashTime(0); }
};

// Goes from structure to looks: names first, then properties, layouts, places and pixels. The
// checks after the two ASSERTs are EXPECTs, so one run reports at every level, and a difference in
// the image can be traced to the property that caused it.
TEST_P(PanelBuilderOracleTest, BuildsWhatQtsLoaderBuilds) {
  QString why;
  std::unique_ptr<QWidget> ours = Build(GetParam().text, &why);
  // The later calls go through both pointers, so a refusal by either side has to end the test
  // here, with the builder's reason as the message.
  ASSERT_NE(ours, nullptr) << Std(why);
  std::unique_ptr<QWidget> theirs = LoadWithQt(GetParam().text);
  ASSERT_NE(theirs, nullptr) << "Qt's loader refuses it too";

  // These three read the trees as they were built. They come before ShowAlone, which resizes and
  // shows the windows and so changes geometry, one of the compared properties.
  EXPECT_EQ(Joined(TreeDifferences(ours.get(), theirs.get())), "");
  EXPECT_EQ(Joined(PropertyDifferences(ours.get(), theirs.get())), "");
  EXPECT_EQ(Joined(LayoutDifferences(ours.get(), theirs.get())), "");

  // Worked out once, before either window is resized, and used for both.
  const QSize size = CommonSize(theirs.get());
  const Shown shownOurs = ShowAlone(ours.get(), size);
  const Shown shownTheirs = ShowAlone(theirs.get(), size);
  EXPECT_EQ(Joined(GeometryDifferences(shownOurs, shownTheirs)), "");
  EXPECT_EQ(Joined(ImageDifferences(shownOurs.image, shownTheirs.image)), "");

  // What makes the comparison able to fail: a drawn window, and widgets
  // that take room.
  EXPECT_GT(Colours(shownOurs.image), 1) << "a blank window";
  // The image is as large as the window only at a device pixel ratio of 1, so the test depends on
  // being run without scaling. It fails as well if a panel's own limits kept it from taking the
  // size.
  EXPECT_EQ(shownOurs.image.size(), size);
  for (const auto& [name, rect] : shownOurs.geometries) {
    // An empty pair of quotes in the name marks a widget without an object name, which Qt may have
    // made for its own use and given no room. Widgets with a name have to take up some.
    if (name.find("\"\"") == std::string::npos) {
      EXPECT_FALSE(rect.isEmpty()) << name;
    }
  }
  // Objects given to deleteLater are freed when control returns to an event loop, and none runs
  // between tests; processEvents leaves them queued. Sending the events here keeps leftovers of
  // one panel out of the next run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each panel becomes a test of its own, so a panel that differs does not keep the others from
// being compared.
INSTANTIATE_TEST_SUITE_P(Restyled, PanelBuilderOracleTest, testing::ValuesIn(RestyledPanels()),
                         CaseName());

// The comparisons themselves see one property, one pixel and one place.
TEST(PanelComparison, SeesOneChangedTextNameSpacingPlaceAndPixel) {
  // This test does not use the oracle fixture, so it has to stop the cursor's blinking itself
  // before it compares images.
  QApplication::setCursorFlashTime(0);
  std::unique_ptr<QWidget> ours = Build(SourcePanel());
  std::unique_ptr<QWidget> theirs = LoadWithQt(SourcePanel());
  ASSERT_NE(ours, nullptr);
  ASSERT_NE(theirs, nullptr);
  // The starting point has to be no difference at all: the counts below hold only if each one
  // comes from the change just made.
  ASSERT_EQ(Joined(PropertyDifferences(ours.get(), theirs.get())), "");

  auto* balance = ours->findChild<QLabel*>(QStringLiteral("balance"));
  ASSERT_NE(balance, nullptr);
  // The size hints are among the compared properties, so a text that took more room would add
  // differences of its own. With a single digit the text alone changes, and the count is 1.
  balance->setText(QStringLiteral("8"));
  EXPECT_EQ(PropertyDifferences(ours.get(), theirs.get()).size(), 1u);

  const QSize size = CommonSize(theirs.get());
  const Shown shownOurs = ShowAlone(ours.get(), size);
  const Shown shownTheirs = ShowAlone(theirs.get(), size);
  // The same change has to show in the picture as well, which proves that ShowAlone records what
  // is drawn and not an empty surface.
  EXPECT_FALSE(ImageDifferences(shownOurs.image, shownTheirs.image).empty())
      << "another balance drawn alike";

  // Works on a copy, because the untouched image is what it is compared with.
  QImage onePixel = shownTheirs.image.copy();
  // Flips the lowest bit of the red channel: a red of 0xF0 becomes 0xF1. An exclusive or changes
  // the value whatever it was, and the step is the smallest the format can hold, so it shows that
  // the comparison has no tolerance.
  onePixel.setPixel(3, 4, onePixel.pixel(3, 4) ^ 0x00010000);
  EXPECT_EQ(ImageDifferences(onePixel, shownTheirs.image).size(), 1u);

  // Both recordings start out equal and one widget is moved by one pixel, so the single difference
  // can come from nothing else. Index 3 needs a panel of at least four entries, the window counted
  // as entry 0.
  Shown moved = shownTheirs;
  moved.geometries[3].second.translate(1, 0);
  EXPECT_EQ(GeometryDifferences(moved, shownTheirs).size(), 1u);

  // The balance still shows the other digit, so the trees already differ. The count is taken
  // afresh here, and the tab order has to add exactly one to it.
  const std::size_t before = PropertyDifferences(ours.get(), theirs.get()).size();
  // Puts the debit button directly behind the exit button in the focus chain. No property of
  // either widget changes by that, so only the walk along the chain can notice it.
  QWidget::setTabOrder(ours->findChild<QWidget*>(QStringLiteral("exitButton")),
                       ours->findChild<QWidget*>(QStringLiteral("debitButton")));
  EXPECT_EQ(PropertyDifferences(ours.get(), theirs.get()).size(), before + 1) << "the tab order";

  // Comes after the property checks because it changes the names that their messages and the tab
  // order are made of. The list of layouts holds no widget names, so only the list of widgets
  // differs.
  balance->setObjectName(QStringLiteral("balance2"));
  EXPECT_EQ(TreeDifferences(ours.get(), theirs.get()).size(), 1u);

  ours->findChild<QLayout*>(QStringLiteral("balanceRow"))->setSpacing(17);
  EXPECT_EQ(LayoutDifferences(ours.get(), theirs.get()).size(), 1u);

  // The lower end of what the oracle test relies on: an evenly filled image counts as one colour,
  // so its check for more than one can fail.
  QImage blank(10, 10, QImage::Format_ARGB32);
  blank.fill(Qt::white);
  EXPECT_EQ(Colours(blank), 1);
}

// ---- What the builder refuses itself -----------------------------------------

struct Refused {
  // Becomes the name of the test case, so it has to be unique within its table.
  const char* name;
  // The complete file as the builder gets it, mostly a good panel with one thing changed, so that
  // a refusal can be put down to that change.
  std::string content;
};

// Keeps the file's text out of the test report; one of the cases is more than 300 KB long.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// Holds nothing itself. It gives the two tables of refused files one test body in common, so a new
// case is just another entry in either table.
class PanelBuilderRefusesTest : public testing::TestWithParam<Refused> {};

// A refusal has to be a null result and a reason together, since the reason is all an operator
// could be shown. It does not check which reason was given, so a new case should break one rule
// alone, or it may pass for another.
TEST_P(PanelBuilderRefusesTest, RefusesWithAReason) {
  QString why;
  EXPECT_EQ(Build(GetParam().content, &why), nullptr);
  EXPECT_FALSE(why.isEmpty());
  // Builds the same file without a place for the reason. The answer may not depend on whether the
  // caller asked for one, and the null pointer may not be written through.
  EXPECT_EQ(Build(GetParam().content), nullptr) << "refused only when asked why";
}

// The hostile files of panel_test.cpp that the reading itself refuses.
INSTANTIATE_TEST_SUITE_P(
    LoadPanelsTable, PanelBuilderRefusesTest,
    testing::Values(
        Refused{"Empty", ""}, Refused{"NotXml", "Korvan panel\n"},
        Refused{"TruncatedXml", SourcePanel().substr(0, SourcePanel().size() / 2)},
        Refused{"WidgetThatShowsTheKeyFile",
                Inserted("<layout class=\"QVBoxLayout\" name=\"panelLayout\">",
                         "<item><widget class=\"QTextBrowser\" name=\"leak\"><property "
                         "name=\"source\"><url><string>credit.txt</string></url></property>"
                         "</widget></item>")},
        Refused{
            "BalanceHidden",
            Inserted(kBalanceWidget, "<property name=\"visible\"><bool>false</bool></property>")},
        Refused{"EveryDigitTypedDebits",
                Replace(SourcePanel(), "<connections/>",
                        "<connections><connection><sender>amountEntry</sender><signal>"
                        "valueChanged(int)</signal><receiver>debitButton</receiver><slot>click()"
                        "</slot></connection></connections>")},
        Refused{"PixmapFromAFile",
                Inserted(kBalanceWidget,
                         "<property name=\"pixmap\"><pixmap>pipe.png</pixmap></property>")},
        Refused{"IconOnAButton", Inserted(kDebitWidget,
                                          "<property name=\"icon\"><iconset><normaloff>x.png"
                                          "</normaloff></iconset></property>")},
        Refused{"ToolTipThatIsRichText", Inserted(kDebitWidget,
                                                  "<property name=\"toolTip\"><string>&lt;img "
                                                  "src=\"credit.txt\"&gt;</string></property>")},
        Refused{"StyleSheetWithAnImage",
                Inserted(kBalanceWidget,
                         "<property name=\"styleSheet\"><string>background: "
                         "URL(credit.txt)</string></property>")},
        Refused{"StyleSheetThatSetsAProperty",
                Inserted(kDebitWidget,
                         "<property name=\"styleSheet\"><string>"
                         "qproperty-autoRepeat: true</string></property>")},
        Refused{
            "DebitRepeatsWhileHeld",
            Inserted(kDebitWidget, "<property name=\"autoRepeat\"><bool>true</bool></property>")},
        Refused{"DebitOnTheReturnKey",
                Inserted(kDebitWidget,
                         "<property name=\"shortcut\"><string>Return</string></property>")},
        Refused{"NegativeAmounts",
                Replace(SourcePanel(), "<number>0</number>", "<number>-1000</number>")},
        Refused{"AmountsPastTheCardsRange",
                Replace(SourcePanel(), "<number>16777215</number>", "<number>99999999</number>")},
        Refused{"AnotherKindOfEntry",
                Replace(SourcePanel(), "class=\"QSpinBox\"", "class=\"QLineEdit\"")},
        Refused{"Resources", Replace(SourcePanel(), "<resources/>",
                                     "<resources><include location=\"x.qrc\"/></resources>")},
        Refused{"CustomWidget",
                Replace(SourcePanel(), "<tabstops>",
                        "<customwidgets><customwidget><class>Evil</class><extends>QWidget"
                        "</extends><header>evil.h</header></customwidget></customwidgets>"
                        "<tabstops>")},
        Refused{"Include", Replace(SourcePanel(), "<tabstops>",
                                   "<includes><include location=\"global\">evil.h</include>"
                                   "</includes><tabstops>")},
        Refused{"DocumentTypeWithEntities",
                Replace(SourcePanel(), "<ui version",
                        "<!DOCTYPE ui [<!ENTITY a \"aaaa\">]><ui version")},
        Refused{"NestedAHundredThousandDeep", Nested(100000)},
        Refused{"NestedThreeThousandDeep", Nested(3000)},
        Refused{"LargerThanAnyPanel",
                Replace(SourcePanel(), "<tabstops>",
                        "<!--" + std::string(300 * 1024, 'x') + "--><tabstops>")},
        Refused{
            "HandlerWithoutControlNumber",
            Replace(SourcePanel(),
                    "<property name=\"controlNumber\" stdset=\"0\">\n        <number>4</number>",
                    "<property name=\"unused\" stdset=\"0\">\n        <number>4</number>")}),
    CaseName());

// The Kasse panel with its caption put at another place of the grid.
std::string KasseCaptionAt(const std::string& cell) {
  // The replacement covers both attributes at once, so a case can add further ones: row 0, column
  // 10 and colspan 7 would reach over columns 10 to 16. The rest of the file stays as in kKasse,
  // which the oracle test builds successfully.
  return Replace(kKasse, "row=\"0\" column=\"0\"", cell);
}

// Where two readers of one file could disagree, and the bounds of a panel.
INSTANTIATE_TEST_SUITE_P(
    OneReading, PanelBuilderRefusesTest,
    testing::Values(
        Refused{"ClassWithANamespacePrefix",
                Replace(Replace(SourcePanel(), "<ui version=\"4.0\">",
                                "<ui version=\"4.0\" xmlns:x=\"urn:x\">"),
                        kBalanceWidget,
                        "<widget class=\"QLabel\" x:class=\"QTextBrowser\" name=\"balance\">")},
        Refused{"NameWithANamespacePrefix",
                Replace(SourcePanel(), kBalanceWidget,
                        "<widget xmlns:x=\"urn:x\" class=\"QLabel\" x:name=\"balance\">")},
        Refused{"NamespaceDeclaredAlone", Replace(SourcePanel(), "<ui version=\"4.0\">",
                                                  "<ui version=\"4.0\" xmlns:x=\"urn:x\">")},
        Refused{"DefaultNamespace", Replace(SourcePanel(), "<ui version=\"4.0\">",
                                            "<ui xmlns=\"urn:x\" version=\"4.0\">")},
        Refused{"AttributeTwice",
                Replace(SourcePanel(), kBalanceWidget,
                        "<widget class=\"QLabel\" class=\"QTextBrowser\" name=\"balance\">")},
        Refused{"XmlPrefixedAttribute",
                Replace(SourcePanel(), kBalanceWidget,
                        "<widget class=\"QLabel\" xml:lang=\"de\" name=\"balance\">")},
        Refused{"UnknownAttribute",
                Replace(SourcePanel(), kBalanceWidget,
                        "<widget class=\"QLabel\" name=\"balance\" hidden=\"true\">")},
        Refused{"NativeOnALabel",
                Replace(SourcePanel(), kBalanceWidget,
                        "<widget class=\"QLabel\" name=\"balance\" native=\"true\">")},
        Refused{"MaximumAsString",
                Replace(SourcePanel(), "<number>16777215</number>", "<string>99999999</string>")},
        Refused{"MinimumAsString",
                Replace(SourcePanel(), "<number>0</number>", "<string>-1000</string>")},
        Refused{"MaximumThatIsNoNumber",
                Replace(SourcePanel(), "<number>16777215</number>", "<number>1e9</number>")},
        Refused{"UrlStyleSheetInACstring",
                Inserted(kBalanceWidget,
                         "<property name=\"styleSheet\"><cstring>background: "
                         "url(credit.txt)</cstring></property>")},
        Refused{"EscapedStyleSheet", Inserted(kBalanceWidget,
                                              "<property name=\"styleSheet\"><string>background: "
                                              "\\75rl(credit.txt)</string></property>")},
        Refused{"GridRowMinusFive", KasseCaptionAt("row=\"-5\" column=\"0\"")},
        Refused{"GridColumnMinusFive", KasseCaptionAt("row=\"0\" column=\"-5\"")},
        Refused{"GridRowAHundredMillion", KasseCaptionAt("row=\"100000000\" column=\"0\"")},
        Refused{"GridSpanPastTheGrid", KasseCaptionAt("row=\"0\" column=\"10\" colspan=\"7\"")},
        Refused{"RowOnABoxItem",
                Replace(SourcePanel(), "<item>\n      <widget class=\"QLabel\" name=\"balance\">",
                        "<item row=\"0\">\n      <widget class=\"QLabel\" name=\"balance\">")},
        Refused{"HugeMinimumSize",
                Replace(SourcePanel(), "<width>120</width>", "<width>32767</width>")},
        Refused{"HugeGeometry",
                Inserted(kBalanceWidget,
                         "<property name=\"geometry\"><rect><x>0</x><y>0</y><width>32767</width>"
                         "<height>10</height></rect></property>")},
        Refused{
            "SuffixOnTheAmount",
            Inserted(kAmountWidget, "<property name=\"suffix\"><string>000</string></property>")},
        Refused{"PrefixOnTheAmount",
                Inserted(kAmountWidget, "<property name=\"prefix\"><string>1</string></property>")},
        Refused{"HexadecimalAmount",
                Inserted(kAmountWidget,
                         "<property name=\"displayIntegerBase\"><number>16</number></property>")},
        Refused{"HelpCaptionOnTheDebitButton",
                Inserted("<layout class=\"QHBoxLayout\" name=\"sessionRow\">",
                         "<item><widget class=\"QLabel\" name=\"help\"><property name=\"text\">"
                         "<string>&amp;Help</string></property><property name=\"buddy\">"
                         "<cstring>debitButton</cstring></property></widget></item>")},
        Refused{"BuddyNamingNothing",
                Replace(SourcePanel(), "<cstring>balance</cstring>", "<cstring>nothing</cstring>")},
        Refused{"BuddyOnAButton",
                Inserted(kDebitWidget,
                         "<property name=\"buddy\"><cstring>amountEntry</cstring></property>")},
        Refused{"TabStopNamingNothing", Replace(SourcePanel(), "<tabstop>exitButton</tabstop>",
                                                "<tabstop>nothing</tabstop>")},
        Refused{"UnknownEnumKey", Replace(SourcePanel(), "QFrame::StyledPanel", "QFrame::Mystery")},
        Refused{"EnumKeyOfAnotherEnum",
                Replace(SourcePanel(), "QFrame::StyledPanel", "QFrame::Sunken")},
        Refused{"EnumAsANumber", Replace(SourcePanel(), "QFrame::StyledPanel", "6")},
        Refused{"UnknownSetKey", Replace(SourcePanel(), "Qt::AlignRight|Qt::AlignVCenter",
                                         "Qt::AlignRight|Qt::Oops")},
        Refused{"UnknownSizePolicy",
                Replace(SourcePanel(), "hsizetype=\"Expanding\"", "hsizetype=\"Huge\"")},
        Refused{
            "UnknownProperty",
            Inserted(kBalanceWidget, "<property name=\"mystery\"><string>x</string></property>")},
        Refused{"PropertyTheClassDoesNotHave",
                Inserted(kDebitWidget, "<property name=\"wordWrap\"><bool>true</bool></property>")},
        Refused{"ReadOnlyProperty",
                Inserted(kAmountWidget, "<property name=\"text\"><string>5</string></property>")},
        Refused{"KnownPropertyInTheWrongType",
                Replace(SourcePanel(), "<number>3</number>", "<string>3</string>")},
        Refused{"TextAsANumber",
                Replace(SourcePanel(), "<string>Balance</string>", "<number>5</number>")},
        Refused{"ClassPropertyMarkedDynamic",
                Inserted(kBalanceWidget,
                         "<property name=\"text\" stdset=\"0\"><string>5000</string></property>")},
        Refused{"PropertyTwice",
                Inserted(kBalanceWidget, "<property name=\"text\"><string>9</string></property>")},
        Refused{"TwoValues", Replace(SourcePanel(), "<string>Balance</string>",
                                     "<string>Balance</string><string>Saldo</string>")},
        Refused{"UnknownElement", Inserted(kBalanceWidget, "<mystery/>")},
        Refused{"TextBetweenElements", Inserted(kBalanceWidget, "loose text")},
        Refused{"ProcessingInstruction", Inserted(kBalanceWidget, "<?evil stuff?>")},
        Refused{"UndeclaredEntity",
                Replace(SourcePanel(), "<string>Balance</string>", "<string>&evil;</string>")},
        Refused{"BoolThatIsNoBool", Replace(kForm, "<bool>true</bool>", "<bool>yes</bool>")},
        Refused{"StretchThatIsNoList", Replace(kGrid, "stretch=\"1,0,2\"", "stretch=\"1,x,2\"")},
        Refused{"GradientBrush", Replace(kPainted, "brushstyle=\"Dense4Pattern\"",
                                         "brushstyle=\"LinearGradientPattern\"")},
        Refused{"TwoItemsInOnePlaceOfAForm",
                Replace(kForm, "<item row=\"1\" column=\"0\">", "<item row=\"0\" column=\"0\">")},
        Refused{"AFormItemInAThirdColumn",
                Replace(kForm, "<item row=\"1\" column=\"0\">", "<item row=\"1\" column=\"2\">")},
        Refused{"ALayoutInALabel",
                Inserted(kBalanceWidget, "<layout class=\"QVBoxLayout\" name=\"inner\"/>")},
        Refused{"AnotherVersion", Replace(SourcePanel(), "version=\"4.0\"", "version=\"5.0\"")},
        Refused{"SomethingAfterTheEnd", SourcePanel() + "<ui version=\"4.0\"/>"},
        Refused{"NoWindow", "<ui version=\"4.0\"><class>X</class></ui>"},
        Refused{"NotAUiFile", "<html><body/></html>"}),
    CaseName());

// The rest of panel_test.cpp's table is the binding of handlers, which
// LoadPanel checks on what was built: a file that binds wrongly has looks
// only, and builds.
TEST(PanelBuilder, BuildsWhatOnlyTheBindingRefuses) {
  // Name and complete file of each case. They are changes to handler names and control numbers
  // whose form is still right, so reading the file finds nothing wrong with them. Moving such a
  // check into the builder would make this test fail.
  const std::pair<const char*, std::string> cases[] = {
      {"UnknownHandlerName",
       Replace(SourcePanel(), "<string>Uscita</string>", "<string>Esci</string>")},
      {"Control7Missing", Replace(SourcePanel(), kControl7, "<number>17</number>")},
      {"ControlNumberTwice", Replace(SourcePanel(), kControl7, "<number>8</number>")},
      {"DebitBoundToCredit",
       Replace(SourcePanel(), "<string>Debit</string>", "<string>Credit</string>")},
      {"ExitBoundToCredit",
       Replace(SourcePanel(), "<string>Uscita</string>", "<string>Credit</string>")},
      {"ClosingTheWindowCredits",
       Replace(SourcePanel(), "<number>6</number>", "<number>5</number>")},
  };
  // All cases run even if one fails, and the message gives the case and the builder's reason. The
  // reason is declared inside the loop, so it cannot carry over from the case before.
  for (const auto& [name, content] : cases) {
    QString why;
    EXPECT_NE(Build(content, &why), nullptr) << name << ": " << Std(why);
  }
}

// What the tool reads back from the panel it built.
TEST(PanelBuilder, TheToolsPanelCarriesItsMarkingsAndNamesWhereItRefuses) {
  std::unique_ptr<QWidget> panel = Build(SourcePanel());
  ASSERT_NE(panel, nullptr);
  // The marking sits on the window itself. A number element arrives as an integer and a string
  // element as a QString, and the comparisons with QVariant below hold the builder to that.
  EXPECT_EQ(panel->property("closeControl"), QVariant(6));
  auto* debit = panel->findChild<QWidget*>(QStringLiteral("debitButton"));
  ASSERT_NE(debit, nullptr);
  EXPECT_EQ(debit->property("controlNumber"), QVariant(4));
  EXPECT_EQ(debit->property("callback"), QVariant(QStringLiteral("Debit")));
  // This list names just the properties set at run time and not those a class declares, so it
  // shows that the handler's name was stored as a marking on the button.
  EXPECT_TRUE(debit->dynamicPropertyNames().contains("callback"));
  auto* caption = panel->findChild<QLabel*>(QStringLiteral("amountLabel"));
  ASSERT_NE(caption, nullptr);
  // The file gives the buddy as a name. Comparing pointers shows that it was resolved to the
  // widget in this same panel, and not merely kept as text.
  EXPECT_EQ(caption->buddy(), panel->findChild<QWidget*>(QStringLiteral("amountEntry")));

  QString why;
  // The value has the right property but the wrong kind of element. The replacement has no line
  // break, so the lines of the text keep their numbers and the reason can be checked for one.
  EXPECT_EQ(
      Build(Replace(SourcePanel(), "<number>16777215</number>", "<string>99999999</string>"), &why),
      nullptr);
  // The number is the place of the maximum in the text SourcePanel gives. Lines added or removed
  // above it in the panel file move it, and this expectation has to be changed with them.
  EXPECT_TRUE(why.startsWith(QStringLiteral("line 104: "))) << Std(why);
  // The reason has to name the property as well as the line, so that whoever edits a panel can
  // find the spot without knowing the builder.
  EXPECT_TRUE(why.contains(QStringLiteral("maximum"))) << Std(why);
}

}  // namespace
