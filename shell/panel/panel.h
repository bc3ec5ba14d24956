// The panel toolkit: the few operations the tool needs, over Qt Widgets.
// Handlers address the loaded panel by its integer handle and controls by the
// numbers the panel file gives them; nothing outside shell/panel/panel_*.cpp sees Qt.
#pragma once

#include <initializer_list>

// Event codes passed to control callbacks.
constexpr int EVENT_COMMIT = 1;  // a button was pressed

// Control attributes.
constexpr int ATTR_DIMMED = 500;  // 1: greyed out and not operable

// Results of the operations: 0 (or a panel handle) on success, negative on failure.
constexpr int UIENoError = 0;
constexpr int UIEFileWasNotFound = -1;   // no panel file of that name where panels are looked up
constexpr int UIEBadPanelFile = -2;      // unreadable, not a panel, or binds what the tool lacks
constexpr int UIEBadPanelResource = -3;  // no panel of that resource number in the file
constexpr int UIEInvalidPanel = -4;
constexpr int UIEInvalidControl = -5;
constexpr int UIEInvalidAttribute = -6;
constexpr int UIENoUserInterface = -7;  // UserInterfaceRuntime not created

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);

struct PanelCallback {
  const char* name;  // as the panel file names it
  CtrlCallbackPtr function;
  const char* text;  // what its button says, with its mnemonic ("&Debit")
};

// What a control the program relies on must be.
enum class ControlKind {
  Any,
  Number,  // shows an integer: a label
  Entry,   // takes the amount: the panel's one number entry
};

struct PanelControl {
  int number;
  ControlKind kind;
};

// Owns the toolkit for the life of the process; create it first thing in main.
class UserInterfaceRuntime {
 public:
  UserInterfaceRuntime(int& argc, char** argv);
  ~UserInterfaceRuntime();
  UserInterfaceRuntime(const UserInterfaceRuntime&) = delete;
  UserInterfaceRuntime& operator=(const UserInterfaceRuntime&) = delete;
};

// What a panel file may bind: the callbacks push buttons name, each on exactly
// one button; the controls the program relies on, each exactly once and of its
// kind; and the callback that closing the window may run (the file's
// "closeControl" must name its button). A file that binds otherwise, or holds
// any other widget that takes input, fails to load.
//
// The file decides how the panel looks; the program decides what each bound
// control says and accepts. Whatever the file gives them, each bound button
// says its callback's text, and is named by it for a screen reader; the entry
// takes 0 to 16,777,215 by typing alone and is named by its caption; the
// Number shows the program's value, and is read by it.
void SetPanelBindings(std::initializer_list<PanelCallback> callbacks,
                      std::initializer_list<PanelControl> requiredControls,
                      const char* closeCallback);

// A bare file name is looked up in the working directory, then beside the
// executable, then in the installed data directory; the first place that
// holds anything of that name is used. The file must hold only the panel's
// looks and lie where only the operator or root can write it
// (shell/panel/panel_file.h), else UIEBadPanelFile. Returns the panel handle.
int LoadPanel(int parentPanel, const char* fileName, int panelResourceId);
// The tool never discards its panel; the tests and the fuzz targets do.
int DiscardPanel(int panel);
int DisplayPanel(int panel);
int RunUserInterface();
int QuitUserInterface(int returnCode);
int GetCtrlVal(int panel, int control, int* value);
int SetCtrlVal(int panel, int control, int value);
// Leaves the control showing no value at all.
int ClearCtrlVal(int panel, int control);
int SetCtrlAttribute(int panel, int control, int attribute, int value);
// The tool only dims; the tests and the fuzz targets read the attribute back.
int GetCtrlAttribute(int panel, int control, int attribute, int* value);
int MessagePopup(const char* title, const char* message);
// The next MessagePopup shows this under its message, as a second line the
// operator reads at once (which file and why, the service's reason and code);
// the box's own text stays the message. Used by one box, then cleared.
void SetPopupDetail(const char* detail);
// Why the latest LoadPanel found no panel or refused it, as standard error
// says it (the file, the line and why); empty after a load that worked.
const char* PanelLoadReason();
void Beep();
// How many times Beep has sounded in this process: tests count the refusals
// an operator hears.
int BeepCount();
