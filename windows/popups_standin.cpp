// The catcher of message boxes over the Qt-free panel: each box MessagePopup
// opens is recorded and echoed as tests/support/popups.cpp echoes it, and
// closed as Return closes it. Nothing is on screen, so no panel is visible.
#include <cstdio>

#include "shell/panel/panel.h"
#include "tests/support/popups.h"
#include "windows/popup_sink.h"

struct PopupCatcher::Impl {
  std::vector<Popup> popups;
  int beepsSeen = BeepCount();
};

namespace {
// What the listening catcher keeps; null when none listens.
std::vector<Popup>* caught = nullptr;
int* beepsSeen = nullptr;
}  // namespace

PopupCatcher::PopupCatcher() : impl_(std::make_unique<Impl>()) {
  caught = &impl_->popups;
  beepsSeen = &impl_->beepsSeen;
  PopupSink = [](const char* title, const char* message) {
    Popup popup;
    popup.title = title;
    popup.text = message;
    popup.detail = PendingPopupDetail();
    popup.modal = true;
    popup.closedByReturn = true;
    popup.beeps = BeepCount() - *beepsSeen;
    *beepsSeen = BeepCount();
    std::fprintf(stderr, "popup [%s] %s\n", title, message);
    if (!popup.detail.empty()) std::fprintf(stderr, "popup detail %s\n", popup.detail.c_str());
    std::fprintf(stderr, "popup beeps %d\n", popup.beeps);
    std::fflush(stderr);
    caught->push_back(popup);
  };
}

PopupCatcher::~PopupCatcher() {
  if (caught == &impl_->popups) {
    caught = nullptr;
    beepsSeen = nullptr;
    PopupSink = nullptr;
  }
}

const std::vector<Popup>& PopupCatcher::popups() const { return impl_->popups; }
