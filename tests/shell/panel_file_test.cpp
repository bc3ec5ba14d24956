// Loading korvan.uir: which panel files the tool takes and which it refuses,
// from where it takes them, and a panel restyled in Qt Designer.
#include "shell/panel/panel_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <ostream>
#include <string>

#include "card/reader.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/shell/panel_texts.h"
#ifndef _WIN32
#include "tests/support/acl.h"
#endif
#include "tests/support/case_names.h"
#ifndef _WIN32
#include "tests/support/other_users.h"
#endif
#include "tests/support/pcsc_double.h"
#include "tests/support/scratch.h"
#include "tests/support/tool_state.h"

namespace {

// One row of the loading tables. The content is the whole text of the file, not a path to one, so
// a row carries all that its run depends on. Rows without a reason check the return value alone;
// with a reason, the row also pins which of the refusals took place, as many different faults
// share the code UIEBadPanelFile.
struct LoadCase {
  const char* name;
  std::string content;           // what korvan.uir holds in the working directory
  // The rows write 1 for a panel that must load, and the test then accepts a handle of any
  // positive number. Zero or less is compared exactly, so an error code has to be the very one
  // named.
  int expected;                  // > 0: a handle
  const char* reason = nullptr;  // what the refusal says, if it matters which
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// LoadCase. Without it a failing row would be printed as the raw bytes of the struct instead of
// its name.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state. Both tables, Meaning and Files, run through the one test body below,
// so a change to that body changes what every row in them proves.
class PanelFileTest : public testing::TestWithParam<LoadCase> {};

// LoadKorvanPanel takes no path, so the file must be written before the call, and the ScratchDir
// must live until the checks are done. The content is the one thing that differs from row to row.
TEST_P(PanelFileTest, LoadsOnlyAPanelThatBindsWhatTheToolNeeds) {
  const LoadCase& c = GetParam();
  ScratchDir dir;
  dir.Write("korvan.uir", c.content);
  // Only the load runs under the capture. GoogleTest allows one capture of standard error at a
  // time, so GetCapturedStderr has to end this one before any later test begins another.
  testing::internal::CaptureStderr();
  const int result = LoadKorvanPanel();
  const std::string said = testing::internal::GetCapturedStderr();
  if (c.expected > 0) {
    // The captured text is streamed into the failure message: a panel refused by mistake then
    // shows the tool's own reason next to the wrong number.
    EXPECT_GT(result, 0) << said;
    // A panel is given back as soon as its row has passed or failed, so the rows that load one
    // don't leave it to the rows after them.
    DiscardPanel(result);
  } else {
    EXPECT_EQ(result, c.expected);
  }
  // Checked apart from the result, and as a part of the output only: the message may say more
  // before or after these words. A null reason skips the check, which matters because HasSubstr
  // could not be built from a null pointer.
  if (c.reason) {
    EXPECT_THAT(said, testing::HasSubstr(c.reason));
  }
}

// The balance row of korvan.uir, where a file might put something beside
// the balance.
const std::string kBalanceItem = "<item>\n      " + kBalanceWidget;
// Serves as a place to find in the panel's text, from the end of the balance's row to the opening
// of the next one. Line breaks and indents are part of the match. Rows that put something before
// it add this same text again after their insertion, as in "<item>...</item>" + kBalanceRowEnd, or
// the XML would lose its closing tags.
const std::string kBalanceRowEnd =
    "    </layout>\n   </item>\n   <item>\n    <layout class=\"QHBoxLayout\" "
    "name=\"transactionRow\">";

// The text goes into the XML as it is, so a caller has to escape characters such as < and &
// itself. What is passed as more lands after the text property and inside the widget, which is the
// place for further properties: Label("fake", "9999", Geometry(0, 0, 400, 30)) is a label with a
// fixed place and size.
std::string Label(const std::string& name, const std::string& text, const std::string& more = "") {
  return "<widget class=\"QLabel\" name=\"" + name + "\">" +
         Property("text", "<string>" + text + "</string>") + more + "</widget>";
}

// For a widget inside the window the position counts from its parent; for the window itself it
// counts on the screen. Geometry(3000, 2000, 300, 200) on the top widget therefore starts 3000
// pixels to the right and 2000 down, and the small size of 300 by 200 leaves the position as the
// only thing to refuse.
std::string Geometry(int x, int y, int width, int height) {
  return Property("geometry", "<rect><x>" + std::to_string(x) + "</x><y>" + std::to_string(y) +
                                  "</y><width>" + std::to_string(width) + "</width><height>" +
                                  std::to_string(height) + "</height></rect>");
}

// Takes 0 to 255 and uses it for all three channels, fully opaque. Colour(239) is the light grey
// #efefef, Colour(0) black.
std::string Colour(int grey) {
  const std::string g = std::to_string(grey);
  return "<color alpha=\"255\"><red>" + g + "</red><green>" + g + "</green><blue>" + g +
         "</blue></color>";
}

// A palette whose text role has this brush style and grey, in the active
// and the inactive group.
std::string TextPalette(const std::string& style, int active, int inactive) {
  // Captures style by reference, which holds because the lambda is used only within this call. The
  // active and the inactive group get the same brush style and may differ in grey.
  const auto role = [&](int grey) {
    return "<colorrole role=\"WindowText\"><brush brushstyle=\"" + style + "\">" + Colour(grey) +
           "</brush></colorrole>";
  };
  // The disabled group stays empty, so it sets no colour of its own. With the greys 239 and 0 the
  // text is black while the window is inactive and light grey once it is active, so a check of one
  // state alone would miss it. With the same grey in both, only the brush style is left to judge.
  return Property("palette", "<palette><active>" + role(active) + "</active><inactive>" +
                                 role(inactive) + "</inactive><disabled/></palette>");
}

// The file says how the panel looks; what a numbered control is, says and
// accepts is the tool's. Panels that a check of each control alone would
// pass, and that send another amount, press another button or show another
// balance than the card's.
INSTANTIATE_TEST_SUITE_P(
    Meaning, PanelFileTest,
    testing::Values(
        // Another amount sent: an entry over the real one, which takes 4000 only.
        LoadCase{
            "ASecondEntryOverTheAmount",
            Replace(Replace(Replace(Inserted("<layout class=\"QHBoxLayout\" "
                                             "name=\"transactionRow\">",
                                             "<item><widget class=\"QSpinBox\" "
                                             "name=\"decoy\"/></item>"),
                                    "<cstring>amountEntry</cstring>", "<cstring>decoy</cstring>"),
                            "<tabstop>amountEntry</tabstop>",
                            "<tabstop>decoy</tabstop><tabstop>amountEntry</tabstop>"),
                    "<number>0</number>", "<number>4000</number>"),
            UIEBadPanelFile, "decoy, a QSpinBox, takes input"},
        LoadCase{"TheAmountIsALabelReadingMinusOne",
                 Replace(Replace(Edited("<number>8</number>", "<number>18</number>"),
                                 "<string>&amp;Amount</string>", "<string>-1</string>"),
                         "name=\"amountLabel\">",
                         "name=\"amountLabel\"><property name=\"controlNumber\" "
                         "stdset=\"0\"><number>8</number></property>"),
                 UIEBadPanelFile, "control 8 is a QLabel, not a number entry"},
        LoadCase{"AButtonThatRunsNothing",
                 Inserted("<layout class=\"QHBoxLayout\" name=\"sessionRow\">",
                          "<item><widget class=\"QPushButton\" name=\"extra\">" +
                              Property("text", "<string>Help</string>") + "</widget></item>"),
                 UIEBadPanelFile, "extra, a QPushButton, takes input"},
        LoadCase{"TheAmountWhiteOnWhiteOnlyWhenFocused",
                 Inserted(kAmountWidget, Property("styleSheet",
                                                  "<string>QSpinBox:focus { color: white; "
                                                  "background: white; }</string>")),
                 UIEBadPanelFile, "changes amountEntry by state (:focus)"},
        LoadCase{"TheAmountsTextFieldHiddenOnFocusByTheWindow",
                 Inserted(kTopWidget, Property("styleSheet",
                                               "<string>QFrame#x, QLineEdit:focus { color: "
                                               "white; }</string>")),
                 UIEBadPanelFile, "changes amountEntry by state"},
        LoadCase{"ButtonsThatChangeOnHover",
                 Inserted(kTopWidget,
                          Property("styleSheet",
                                   "<string>* { color: black; } QPushButton:!hover:enabled { "
                                   "font-size: 2px; }</string>")),
                 UIEBadPanelFile, "by state (:!hover:enabled)"},
        // A caption's key is its own: Alt+D debits, and Alt+A finds one field.
        LoadCase{"ACaptionTakesTheDebitKey",
                 Edited("<string>&amp;Amount</string>", "<string>Amount to &amp;debit</string>"),
                 UIEBadPanelFile, "the caption amountLabel takes Alt+D, a button's key"},
        LoadCase{"TwoCaptionsTakeOneKey",
                 Edited("<string>Balance</string>", "<string>&amp;Amount left</string>"),
                 UIEBadPanelFile, "two captions take Alt+A"},
        // Another balance shown than the card's.
        LoadCase{"ALabelPlacedOverTheBalance",
                 Inserted(kTopWidget, Label("fake", "9999", Geometry(0, 0, 400, 30))),
                 UIEBadPanelFile, "fake lies on balance"},
        LoadCase{"ALabelInTheBalancesGridCell",
                 Replace(kKasse, "<item row=\"1\" column=\"0\">",
                         "<item row=\"0\" column=\"1\">" + Label("fake", "9999") +
                             "</item><item row=\"1\" column=\"0\">"),
                 UIEBadPanelFile, "fake lies on saldo"},
        LoadCase{"TheBalanceInAOnePixelFrame",
                 Replace(Replace(SourcePanel(), kBalanceItem,
                                 "<item><widget class=\"QFrame\" name=\"tiny\">" +
                                     Property("maximumSize",
                                              "<size><width>1</width><height>1</height></size>") +
                                     kBalanceWidget + Geometry(0, 0, 120, 40)),
                         "</widget>\n     </item>\n" + kBalanceRowEnd,
                         "</widget></widget></item><item>" + Label("fake", "9999") + "</item>\n" +
                             kBalanceRowEnd),
                 UIEBadPanelFile, "balance is cut off by tiny"},
        LoadCase{"TheBalanceIsASpinBoxHeldAt9999",
                 WidgetReplaced(SourcePanel(), "balance",
                                "<widget class=\"QSpinBox\" name=\"balance\"><property "
                                "name=\"controlNumber\" stdset=\"0\"><number>7</number>"
                                "</property>" +
                                    Property("minimum", "<number>9999</number>") +
                                    Property("maximum", "<number>9999</number>") + "</widget>"),
                 UIEBadPanelFile, "control 7 is a QSpinBox, not a label"},
        LoadCase{"ThousandsAfterTheBalance",
                 Replace(SourcePanel(), kBalanceRowEnd,
                         "<item>" +
                             Label("zeros", "000",
                                   Property("font",
                                            "<font><pointsize>18</pointsize><bold>true"
                                            "</bold></font>")) +
                             "</item>" + kBalanceRowEnd),
                 UIEBadPanelFile, "zeros holds a digit and stands beside balance"},
        LoadCase{"AOneJustBeforeTheBalance",
                 Replace(SourcePanel(), kBalanceItem,
                         "<item>" + Label("one", "\xd9\xa1") + "</item>" + kBalanceItem),
                 UIEBadPanelFile, "one holds a digit and stands beside balance"},
        LoadCase{"TheBalanceOnAGradient",
                 Inserted(kBalanceWidget,
                          Property("styleSheet",
                                   "<string>background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: "
                                   "0, stop: 0 black, stop: 1 white)</string>")),
                 UIEBadPanelFile, "gradient"},
        LoadCase{"TheBalanceInAFewDots",
                 Inserted(kBalanceWidget, TextPalette("Dense7Pattern", 0, 0)), UIEBadPanelFile,
                 "a brush other than a solid colour"},
        LoadCase{"TheBalanceUnreadableOnlyInAnActiveWindow",
                 Inserted(kBalanceWidget, TextPalette("SolidPattern", 239, 0)), UIEBadPanelFile,
                 "the text of balance stands out from its background by 1.00:1"},
        LoadCase{"AWindowLargerThanTheScreen", Inserted(kTopWidget, Geometry(0, 0, 4000, 3000)),
                 UIEBadPanelFile, "is larger than the screen"},
        LoadCase{"AWindowOffTheScreen", Inserted(kTopWidget, Geometry(3000, 2000, 300, 200)),
                 UIEBadPanelFile, "the window lies off the screen"},
        // What Designer's editors may write, under the same rules.
        LoadCase{"ACaptionInRichText",
                 Edited("<string>Balance</string>",
                        "<string>&lt;html&gt;&lt;body&gt;&lt;img "
                        "src=\"credit.txt\"&gt;&lt;b&gt;Balance&lt;/b&gt;&lt;/body&gt;&lt;/"
                        "html&gt;</string>"),
                 UIEBadPanelFile, "set the label's font or styleSheet property"},
        LoadCase{"AGroupBoxTitleOnTheDebitKey",
                 Replace(SourcePanel(), "  </layout>\n </widget>\n <tabstops>",
                         "  <item><widget class=\"QGroupBox\" name=\"till\">" +
                             Property("title", "<string>&amp;Drawer</string>") +
                             "<layout class=\"QVBoxLayout\" name=\"tillRows\"><item>" +
                             Label("note", "Counter") +
                             "</item></layout></widget></item>\n  </layout>\n </widget>\n "
                             "<tabstops>"),
                 UIEBadPanelFile, "the caption till takes Alt+D, a button's key"},
        LoadCase{"AToolTipWithADigitBesideTheBalance",
                 Replace(SourcePanel(), "<string>Balance</string>",
                         "<string>Balance</string></property><property "
                         "name=\"toolTip\"><string>Till 9999</string>"),
                 UIEBadPanelFile, "balanceLabel holds a digit and stands beside balance"},
        // Today's restyled panel, with the tool's words on its buttons.
        LoadCase{"TheRestyledKasse", kKasse, 1}),
    CaseName());

// Nearly all rows start from the tool's own panel and change one thing, so the change is what gets
// refused; TheToolsOwn shows that the unchanged text loads. LargerThanAnyPanel, for example, adds
// only an XML comment of 300 * 1024 = 307200 letters, which alters nothing but the size. The two
// nesting rows use depths far apart, 3000 and 100000, so that a limit is shown to hold for
// moderate depth as well as extreme. Two rows about callbacks also name the refusal's words.
INSTANTIATE_TEST_SUITE_P(
    Files, PanelFileTest,
    testing::Values(
        LoadCase{"TheToolsOwn", SourcePanel(), 1}, LoadCase{"Empty", "", UIEBadPanelFile},
        LoadCase{"NotXml", "Korvan panel\n", UIEBadPanelFile},
        LoadCase{"TruncatedXml", SourcePanel().substr(0, SourcePanel().size() / 2),
                 UIEBadPanelFile},
        LoadCase{"UnknownHandlerName", Edited("<string>Uscita</string>", "<string>Esci</string>"),
                 UIEBadPanelFile},
        LoadCase{"Control7Missing", Edited(kControl7, "<number>17</number>"), UIEBadPanelFile},
        LoadCase{"ControlNumberTwice", Edited(kControl7, "<number>8</number>"), UIEBadPanelFile},
        // A file may change the panel's looks, nothing more.
        LoadCase{"WidgetThatShowsTheKeyFile",
                 Inserted("<layout class=\"QVBoxLayout\" name=\"panelLayout\">",
                          "<item><widget class=\"QTextBrowser\" name=\"leak\"><property "
                          "name=\"source\"><url><string>credit.txt</string></url></property>"
                          "</widget></item>"),
                 UIEBadPanelFile},
        LoadCase{
            "BalanceHidden",
            Inserted(kBalanceWidget, "<property name=\"visible\"><bool>false</bool></property>"),
            UIEBadPanelFile},
        LoadCase{"DebitBoundToCredit", Edited("<string>Debit</string>", "<string>Credit</string>"),
                 UIEBadPanelFile},
        LoadCase{"ExitBoundToCredit", Edited("<string>Uscita</string>", "<string>Credit</string>"),
                 UIEBadPanelFile, "2 buttons have the callback Credit; it belongs on one"},
        // The property editor's "-" on Exit's callback.
        LoadCase{"ExitWithoutItsCallback",
                 Edited("<property name=\"callback\" stdset=\"0\">\n        "
                        "<string>Uscita</string>\n       </property>",
                        ""),
                 UIEBadPanelFile, "no button has the callback Uscita, which Exit needs"},
        LoadCase{"ClosingTheWindowCredits", Edited("<number>6</number>", "<number>5</number>"),
                 UIEBadPanelFile},
        LoadCase{"EveryDigitTypedDebits",
                 Edited("<connections/>",
                        "<connections><connection><sender>amountEntry</sender><signal>"
                        "valueChanged(int)</signal><receiver>debitButton</receiver><slot>click()"
                        "</slot></connection></connections>"),
                 UIEBadPanelFile},
        LoadCase{"PixmapFromAFile",
                 Inserted(kBalanceWidget,
                          "<property name=\"pixmap\"><pixmap>pipe.png</pixmap></property>"),
                 UIEBadPanelFile},
        LoadCase{"IconOnAButton",
                 Inserted(kDebitWidget,
                          "<property name=\"icon\"><iconset><normaloff>x.png"
                          "</normaloff></iconset></property>"),
                 UIEBadPanelFile},
        LoadCase{"ToolTipThatIsRichText",
                 Inserted(kDebitWidget,
                          "<property name=\"toolTip\"><string>&lt;img "
                          "src=\"credit.txt\"&gt;</string></property>"),
                 UIEBadPanelFile},
        LoadCase{"StyleSheetWithAnImage",
                 Inserted(kBalanceWidget,
                          "<property name=\"styleSheet\"><string>background: "
                          "URL(credit.txt)</string></property>"),
                 UIEBadPanelFile},
        LoadCase{"StyleSheetThatSetsAProperty",
                 Inserted(kDebitWidget,
                          "<property name=\"styleSheet\"><string>"
                          "qproperty-autoRepeat: true</string></property>"),
                 UIEBadPanelFile},
        LoadCase{
            "DebitRepeatsWhileHeld",
            Inserted(kDebitWidget, "<property name=\"autoRepeat\"><bool>true</bool></property>"),
            UIEBadPanelFile},
        LoadCase{"DebitOnTheReturnKey",
                 Inserted(kDebitWidget,
                          "<property name=\"shortcut\"><string>Return</string></property>"),
                 UIEBadPanelFile},
        LoadCase{"NegativeAmounts", Edited("<number>0</number>", "<number>-1000</number>"),
                 UIEBadPanelFile},
        LoadCase{"AmountsPastTheCardsRange",
                 Edited("<number>16777215</number>", "<number>99999999</number>"), UIEBadPanelFile},
        LoadCase{"AnotherKindOfEntry", Edited("class=\"QSpinBox\"", "class=\"QLineEdit\""),
                 UIEBadPanelFile},
        LoadCase{"Resources",
                 Edited("<resources/>", "<resources><include location=\"x.qrc\"/></resources>"),
                 UIEBadPanelFile},
        LoadCase{
            "CustomWidget",
            Edited("<tabstops>",
                   "<customwidgets><customwidget><class>Evil</class><extends>QWidget"
                   "</extends><header>evil.h</header></customwidget></customwidgets><tabstops>"),
            UIEBadPanelFile},
        LoadCase{
            "Include",
            Edited("<tabstops>",
                   "<includes><include location=\"global\">evil.h</include></includes><tabstops>"),
            UIEBadPanelFile},
        LoadCase{"DocumentTypeWithEntities",
                 Edited("<ui version", "<!DOCTYPE ui [<!ENTITY a \"aaaa\">]><ui version"),
                 UIEBadPanelFile},
        LoadCase{"NestedAHundredThousandDeep", Nested(100000), UIEBadPanelFile},
        LoadCase{"NestedThreeThousandDeep", Nested(3000), UIEBadPanelFile},
        LoadCase{"LargerThanAnyPanel",
                 Edited("<tabstops>", "<!--" + std::string(300 * 1024, 'x') + "--><tabstops>"),
                 UIEBadPanelFile},
        LoadCase{
            "HandlerWithoutControlNumber",
            Replace(SourcePanel(),
                    "<property name=\"controlNumber\" stdset=\"0\">\n        <number>4</number>",
                    "<property name=\"unused\" stdset=\"0\">\n        <number>4</number>"),
            UIEBadPanelFile},
        // Closing the window would do nothing at all.
        LoadCase{"NoCloseControl",
                 Replace(SourcePanel(),
                         "<property name=\"closeControl\" stdset=\"0\">\n   <number>6</number>\n  "
                         "</property>",
                         ""),
                 UIEBadPanelFile},
        // Looks that hide what the operator reads.
        LoadCase{"BalanceSizedToNothing",
                 Inserted(kBalanceWidget,
                          "<property name=\"maximumSize\"><size><width>0</width><height>0</height>"
                          "</size></property>"),
                 UIEBadPanelFile},
        LoadCase{"BalanceInItsBackgroundColour",
                 Inserted(kBalanceWidget,
                          "<property name=\"styleSheet\"><string>color: #eeeeee; background: "
                          "#eeeeee;</string></property>"),
                 UIEBadPanelFile},
        LoadCase{"DebitNarrowerThanItsText",
                 Inserted(kDebitWidget,
                          "<property name=\"maximumSize\"><size><width>6</width><height>40</height>"
                          "</size></property>"),
                 UIEBadPanelFile}),
    CaseName());

#ifndef _WIN32
// Looks alone can deceive (a label reading "5000" in the balance's place), so
// a panel file is loaded only from where no one but the operator or root can
// have put it. (By owner and mode: Windows judges its ACLs.)
struct TrustCase {
  // More than a label: the test looks for "Another" and "Acl" in it to decide when to skip. A new
  // case that gives a file or folder to another user needs "Another" in its name, and one that
  // sets an ACL needs "Acl", or it will run where it can't be set up.
  const char* name;
  // Changes the folder or file after both have been made with plain modes. It is a bare function
  // pointer, so the lambdas in the table can't capture anything and must work from the two paths
  // alone.
  void (*make)(const std::filesystem::path& folder, const std::filesystem::path& file);
  // The expected outcome for both ways of reading: a handle from LoadKorvanPanel and true from
  // ReadTrustedPanelFile, or a refusal from both.
  bool loads;
  const char* reason = nullptr;  // of the refusal, on standard error
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

// Kept apart from PanelFileTest because the roles are reversed: here the content is the same in
// each case, and who may write the file or the folders on its way is what changes.
class PanelFileTrustTest : public testing::TestWithParam<TrustCase> {};

// Each case begins with a panel that loads, in a folder of mode 0755 and a file of mode 0644, and
// make then spoils or varies one part of that. The result is checked twice, once through the
// working directory as the tool does it and once by reading the path directly.
TEST_P(PanelFileTrustTest, LoadsOnlyAFileOthersCannotHaveWritten) {
  const TrustCase& c = GetParam();
  // Only root may give a file away, so chown would fail for an ordinary user, the file would keep
  // its owner and the case would test the wrong thing. The ACL cases with "Another" in their names
  // are skipped here too.
  if (geteuid() != 0 && std::string(c.name).find("Another") != std::string::npos) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  ScratchDir dir;
  // One level below the scratch folder, so that a case can make folders beside it ("elsewhere",
  // "open") through folder.parent_path() and still have them under the scratch folder.
  const std::filesystem::path folder = dir.path() / "panel";
  std::filesystem::create_directory(folder);
  // Set outright because a new folder's mode depends on the umask: with a umask of 002 it would be
  // 0775, which its group may write, and cases meant to load could be refused for that.
  chmod(folder.c_str(), 0755);
  const std::filesystem::path file = folder / "korvan.uir";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file. The text is therefore complete on disk before its mode is changed and before make moves
  // or replaces it.
  std::ofstream(file) << SourcePanel();
  // Fixed for the same reason as the folder's mode: under a umask of 002 a new file would come out
  // as 0664.
  chmod(file.c_str(), 0644);
  // Asked only now because the answer depends on the file system that holds the folder, which has
  // to exist first. Where ACLs aren't kept the case could not set up what it is about, so it is
  // skipped rather than failed.
  if (std::string(c.name).find("Acl") != std::string::npos && !AclsKept(folder)) {
    GTEST_SKIP() << "the scratch folder's file system keeps no ACLs";
  }
  // Comes after the two chmod calls, or they would overwrite the modes a case sets, and before the
  // load, which has to see the finished state.
  c.make(folder, file);
  std::filesystem::current_path(folder);  // where the tool looks first
  testing::internal::CaptureStderr();
  const int result = LoadKorvanPanel();
  const std::string said = testing::internal::GetCapturedStderr();
  if (c.reason) {
    EXPECT_THAT(said, testing::HasSubstr(c.reason));
  }
  // The panel's text is valid in each case, so a case that should load gets a real handle, which
  // has to be given back as in the test above.
  if (c.loads) {
    EXPECT_GT(result, 0);
    DiscardPanel(result);
  } else {
    EXPECT_EQ(result, UIEBadPanelFile);
  }
  // What the file holds is the tool's own panel: a refusal is the reading's,
  // and an empty named pipe, read, would pass for an empty file.
  QByteArray bytes;
  // Reads by path and without building a panel, so the answer depends on the reading alone. Only
  // the yes or no is compared; the bytes are not looked at.
  EXPECT_EQ(ReadTrustedPanelFile(QString::fromStdString(file.string()), &bytes), c.loads);
}

// The panel file moved to a folder of the operator's beside `folder`, and a
// link of the operator's to it made in its place.
std::filesystem::path LinkToAPanelElsewhere(const std::filesystem::path& folder,
                                            const std::filesystem::path& file,
                                            const std::filesystem::path& target = {}) {
  // A folder of its own, beside the link's, lets a case widen the rights on one of the two and
  // leave the other alone: ALinkInAFolderAllMayWrite opens the link's folder,
  // ALinkToAFolderAllMayWrite this one.
  const std::filesystem::path elsewhere = folder.parent_path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  // Starts out writable by its owner only, whatever the umask, so that a refusal can come only
  // from what the case changes afterwards.
  chmod(elsewhere.c_str(), 0755);
  // The move has to come first: create_symlink throws if something already stands at that name.
  // The file keeps its owner and its mode 0644 through the rename.
  std::filesystem::rename(file, elsewhere / "korvan.uir");
  // With no target given the link names the moved file by the path built above. A given target is
  // stored as written, and if it is relative the system resolves it from the folder that holds the
  // link, not from the working directory.
  std::filesystem::create_symlink(target.empty() ? elsewhere / "korvan.uir" : target, file);
  // Returned so that a case can change the rights of the target's folder without building its path
  // again.
  return elsewhere;
}

// Four cases load and mark the border for the others: the plain file, an ACL that only lets
// another user read, a sticky folder, and a link of the operator's. The modes 01777 and 0777
// differ by the sticky bit alone; with it, a user can't rename or remove what belongs to someone
// else, even in a folder all may write, and so can't put another file in its place.
INSTANTIATE_TEST_SUITE_P(
    Files, PanelFileTrustTest,
    testing::Values(
        TrustCase{"TheOperatorsOwn", [](const auto&, const auto&) {}, true},
        // An ACL's mask shows where the group's bits were: 664 of root's own group.
        TrustCase{"AnAclLetsAnotherUserWriteIt",
                  [](const auto&, const auto& file) {
                    // A named user's rights are the entry cut down by the mask, here rw- and rw-,
                    // so nobody may write. The file's mode then reads 0664, with the mask in the
                    // group's place, although the group itself has r-- only. The expected words
                    // therefore name the entry and not the group.
                    SetAcl(file, "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::r--");
                  },
                  false, "the file has an ACL entry user:nobody that may write it"},
        TrustCase{"AnAclLetsAnotherUserWriteItsFolder",
                  [](const auto& folder, const auto&) {
                    // The file itself stays at 0644, but whoever may write its folder can rename
                    // it and put another in its place. The entry rwx under the mask rwx grants
                    // that right in full.
                    SetAcl(folder, "u::rwx,u:nobody:rwx,g::r-x,m::rwx,o::r-x");
                  },
                  false, "a folder on its way has an ACL entry user:nobody that may write it"},
        TrustCase{"AnAclLetsAnotherUserReadIt",
                  [](const auto&, const auto& file) {
                    // Shows that having an ACL is no reason to refuse. Neither the entry r-- nor
                    // the mask r-- holds the right to write, so the owner is still the only one
                    // who can change the file.
                    SetAcl(file, "u::rw-,u:nobody:r--,g::r--,m::r--,o::r--");
                  },
                  true},
        TrustCase{"InAStickyFolderAllMayWrite",
                  [](const auto& folder, const auto&) { chmod(folder.c_str(), 01777); }, true},
        TrustCase{
            "OwnedByAnotherUser",
            [](const auto&, const auto& file) { (void)!chown(file.c_str(), NobodysId(), -1); },
            false},
        TrustCase{
            "InAFolderOfAnotherUser",
            [](const auto& folder, const auto&) { (void)!chown(folder.c_str(), NobodysId(), -1); },
            false},
        TrustCase{"WritableByAll", [](const auto&, const auto& file) { chmod(file.c_str(), 0666); },
                  false},
        TrustCase{"WritableByASharedGroup",
                  [](const auto&, const auto& file) {
                    (void)!chown(file.c_str(), -1, ASharedGroup());
                    // 0664 is 0644 with the group's write bit added. The group set just before is
                    // the one that gains by it.
                    chmod(file.c_str(), 0664);
                  },
                  false},
        TrustCase{"InAFolderAllMayWrite",
                  [](const auto& folder, const auto&) { chmod(folder.c_str(), 0777); }, false},
        TrustCase{"ANamedPipe",
                  [](const auto&, const auto& file) {
                    // mkfifo fails if the name is taken, so the regular file has to go first.
                    std::filesystem::remove(file);
                    // Mode 0600 gives others no rights at all, so the kind of file is the only
                    // thing to refuse. Nothing ever writes to this pipe: a plain blocking open for
                    // reading would wait without end, so a regression here can show as a hanging
                    // test.
                    mkfifo(file.c_str(), 0600);
                  },
                  false},
        // A link counts by every folder on its way, the one that holds its
        // name included, and by who made it.
        TrustCase{"ALinkOfTheOperatorsToAPanelElsewhere",
                  [](const auto& folder, const auto& file) { LinkToAPanelElsewhere(folder, file); },
                  true},
        TrustCase{"ALinkInAFolderAllMayWrite",
                  [](const auto& folder, const auto& file) {
                    // The panel lies in a folder with mode 0755 and its file is unchanged, so
                    // following the link and judging only its target would find nothing wrong.
                    LinkToAPanelElsewhere(folder, file);
                    // Without the sticky bit, anyone may now remove the link and make another with
                    // the same name that leads elsewhere.
                    chmod(folder.c_str(), 0777);
                  },
                  false},
        TrustCase{"ALinkToAFolderAllMayWrite",
                  [](const auto& folder, const auto& file) {
                    // The other side of the case above: the link's folder stays at 0755 and the
                    // folder of the file it names is opened to all. The path returned lives until
                    // the end of the statement, long enough for c_str().
                    chmod(LinkToAPanelElsewhere(folder, file).c_str(), 0777);
                  },
                  false},
        // Whoever may write "open" decides where "sub" leads.
        TrustCase{"ALinkWhoseWayPassesAFolderAllMayWrite",
                  [](const auto& folder, const auto& file) {
                    const std::filesystem::path open = folder.parent_path() / "open";
                    // Both folders must exist, since the system walks through "open" and "sub" one
                    // by one when it follows the link, even though the ".." parts lead out again.
                    std::filesystem::create_directories(open / "sub");
                    // Set by chmod because create_directories is subject to the umask, which
                    // commonly takes the write right from others.
                    chmod(open.c_str(), 0777);
                    // Closed to others again, so that "open" is the one folder on the way that all
                    // may write.
                    chmod((open / "sub").c_str(), 0755);
                    // From the link's folder the way goes up to the scratch folder, into open,
                    // into sub, back up twice and into elsewhere, so it ends at the same file as a
                    // direct link. Shortening the text to ../elsewhere/korvan.uir before looking
                    // would drop "open" from the way, and the case would load.
                    LinkToAPanelElsewhere(folder, file, "../open/sub/../../elsewhere/korvan.uir");
                  },
                  false},
        TrustCase{"ALinkOfAnotherUserInAStickyFolder",
                  [](const auto& folder, const auto& file) {
                    // The link is made as the operator's and then given away by lchown, which
                    // changes the link itself; chown would follow it and give away the panel
                    // instead.
                    LinkToAPanelElsewhere(folder, file);
                    (void)!lchown(file.c_str(), NobodysId(), -1);
                    // The sticky bit that makes InAStickyFolderAllMayWrite acceptable doesn't help
                    // here. It keeps others from replacing what isn't theirs, but this link
                    // belongs to another user, who may replace it at will.
                    chmod(folder.c_str(), 01777);
                  },
                  false}),
    CaseName());

#endif

// Restyled in Qt Designer: other texts, sizes, fonts and a grid instead of
// rows. It loads, and its buttons run the tool's handlers.
TEST(PanelFileLooks, ARestyledPanelLoadsAndWorks) {
  const std::string restyled = kKasse;
  // Contains passes on any matching call in the double's record, so a Connect from an earlier test
  // could stand in for the one expected here. The record and the link to the card are put back to
  // their start first.
  pcsc_double::Reset();
  ResetCardLink();
  ScratchDir dir;
  dir.Write("korvan.uir", restyled);
  // Not a local variable, unlike the panel numbers in the other tests: handle is shared with the
  // tool, so code that runs on a click can work on this same panel.
  handle = LoadKorvanPanel();
  ASSERT_GT(handle, 0);
  // Has to come before the search below, which takes visible windows only.
  DisplayPanel(handle);
  QWidget* top = nullptr;
  // Searched by title among all windows of the application, as the handle is a number and gives no
  // widget. The check for visibility passes over a window of the same title that was discarded or
  // never shown.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == QLatin1String("Kasse")) top = w;
  }
  ASSERT_NE(top, nullptr);
  // "verbinden" is the name the restyled file gives this button. Further down the same button is
  // reached as kConnectControl: the names are free to change in a file, the control numbers are
  // not.
  QPushButton* connect = top->findChild<QPushButton*>("verbinden");
  ASSERT_NE(connect, nullptr);
  // click() runs the connected handler before it returns, so the calls can be checked on the next
  // line without an event loop. On a disabled button it would do nothing, and the check would
  // fail.
  connect->click();
  EXPECT_THAT(pcsc_double::Calls(), testing::Contains(pcsc_double::Call::Connect));
  // Starts at the value that fails, so a GetCtrlAttribute that left it untouched could not pass
  // for a dimmed button. A result of 1 shows that the click also changed the panel, not just that
  // it reached the card reader.
  int dimmed = 0;
  GetCtrlAttribute(handle, kConnectControl, ATTR_DIMMED, &dimmed);
  EXPECT_EQ(dimmed, 1);
  // Written and read back through the control number, to show that the number still leads to a
  // working entry in the new layout.
  EXPECT_EQ(SetCtrlVal(handle, kAmountControl, 250), UIENoError);
  int amount = 0;
  GetCtrlVal(handle, kAmountControl, &amount);
  EXPECT_EQ(amount, 250);
  DiscardPanel(handle);
  // Objects deleted through deleteLater go only when their event is handled, and no event loop
  // runs here. Sending those events for all receivers (nullptr) clears such windows now, so that
  // later tests which search the top-level windows don't come upon them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A label's text is shown as it stands: rich text could fetch an image or a
// link and pass for another control. (A caption that reads as rich text is
// refused with its reason: the Meaning table.)
TEST(PanelFileLooks, LabelsShowTheirTextAsPlainText) {
  ScratchDir dir;
  // In the XML &lt;b stands for <b, so the caption reads "Balance <b": it holds a piece of markup
  // but no complete tag, and the panel is expected to load. The full markup in ACaptionInRichText
  // is refused instead.
  dir.Write("korvan.uir", Edited("<string>Balance</string>", "<string>Balance &lt;b</string>"));
  const int panel = LoadKorvanPanel();
  ASSERT_GT(panel, 0);
  QWidget* top = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // This panel is never displayed, so the search wants the hidden window, the reverse of the
    // test above.
    if (w->windowTitle() == QLatin1String("Korvan") && !w->isVisible()) top = w;
  }
  ASSERT_NE(top, nullptr);
  for (QLabel* label : top->findChildren<QLabel*>()) {
    // A QLabel starts out with Qt::AutoText, which decides by the text whether to treat it as
    // markup. Plain text therefore has to be set on each label, and the failure message names the
    // one where it wasn't.
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  DiscardPanel(panel);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Two ways to fail before any content is read, each with a code of its own, so that a caller can
// tell a wrong resource number from a missing file.
TEST(PanelFileLookup, OnlyPanelResourceOneExists) {
  EXPECT_EQ(LoadPanel(0, "korvan.uir", 2), UIEBadPanelResource);
  ScratchDir dir;
  // The folder exists and the resource number is the valid one, which leaves the missing file as
  // the only cause.
  EXPECT_EQ(LoadPanel(0, (dir.path() / "absent.uir").string().c_str(), 1), UIEFileWasNotFound);
}

}  // namespace
