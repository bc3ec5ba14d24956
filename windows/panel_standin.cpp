// The panel toolkit without Qt, for the Windows build of the card link and
// the handlers: one panel whose three controls hold plain values, nothing on
// screen, and message boxes that close at once. The tool's own report.cpp
// runs over it, so ReportFatal still ends the process with status 1.
#include <map>
#include <optional>
#include <string>

#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "windows/popup_sink.h"

namespace {

constexpr int kPanel = 1;  // LoadPanel's one handle

struct Control {
  std::optional<int> value;  // empty: cleared
  int dimmed = 0;
};

struct Panel {
  bool loaded = false;
  std::map<int, Control> controls;
  int quitCode = 0;
  int beeps = 0;
};

Panel& P() {
  static Panel panel;
  return panel;
}

// The control, or nullptr with the error the toolkit would give.
Control* Find(int panel, int control, int* error) {
  if (panel != kPanel || !P().loaded) {
    *error = UIEInvalidPanel;
    return nullptr;
  }
  auto it = P().controls.find(control);
  if (it == P().controls.end()) {
    *error = UIEInvalidControl;
    return nullptr;
  }
  return &it->second;
}

// The control, when the attribute is the one the panel has: dimmed.
Control* FindDimmable(int panel, int control, int attribute, int* error) {
  Control* c = Find(panel, control, error);
  if (c && attribute != ATTR_DIMMED) {
    *error = UIEInvalidAttribute;
    return nullptr;
  }
  return c;
}

}  // namespace

void (*PopupSink)(const char* title, const char* message) = nullptr;

UserInterfaceRuntime::UserInterfaceRuntime(int&, char**) {}
UserInterfaceRuntime::~UserInterfaceRuntime() = default;

void SetPanelBindings(std::initializer_list<PanelCallback>, std::initializer_list<PanelControl>,
                      const char*) {}

// The panel file is not read: this panel has the controls korvan.uir numbers,
// as it loads them.
int LoadPanel(int, const char*, int) {
  P().loaded = true;
  P().controls = {{kConnectControl, {0}}, {kBalanceControl, {0}}, {kAmountControl, {0}}};
  return kPanel;
}

int DiscardPanel(int panel) {
  if (panel != kPanel || !P().loaded) return UIEInvalidPanel;
  P().loaded = false;
  P().controls.clear();
  return UIENoError;
}

int DisplayPanel(int panel) { return panel == kPanel && P().loaded ? UIENoError : UIEInvalidPanel; }

// There is no event loop to run: the result is what the last QuitUserInterface asked for.
int RunUserInterface() { return P().quitCode; }

int QuitUserInterface(int returnCode) {
  P().quitCode = returnCode;
  return UIENoError;
}

int GetCtrlVal(int panel, int control, int* value) {
  int error = UIENoError;
  Control* c = Find(panel, control, &error);
  if (!c) return error;
  if (!c->value) return UIEInvalidControl;  // as a cleared balance reads: no number
  *value = *c->value;
  return UIENoError;
}

int SetCtrlVal(int panel, int control, int value) {
  int error = UIENoError;
  Control* c = Find(panel, control, &error);
  if (!c) return error;
  c->value = value;
  return UIENoError;
}

int ClearCtrlVal(int panel, int control) {
  int error = UIENoError;
  Control* c = Find(panel, control, &error);
  if (!c) return error;
  c->value.reset();
  return UIENoError;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
  int error = UIENoError;
  Control* c = FindDimmable(panel, control, attribute, &error);
  if (c) c->dimmed = value ? 1 : 0;
  return error;
}

int GetCtrlAttribute(int panel, int control, int attribute, int* value) {
  int error = UIENoError;
  Control* c = FindDimmable(panel, control, attribute, &error);
  if (c) *value = c->dimmed;
  return error;
}

namespace {
std::string popupDetail;
}  // namespace

void SetPopupDetail(const char* detail) { popupDetail = detail ? detail : ""; }
const char* PendingPopupDetail() { return popupDetail.c_str(); }
// The stand-in loads no file, so it refuses none.
const char* PanelLoadReason() { return ""; }

int MessagePopup(const char* title, const char* message) {
  if (PopupSink) PopupSink(title, message);
  popupDetail.clear();
  return UIENoError;
}

void Beep() { ++P().beeps; }
int BeepCount() { return P().beeps; }
