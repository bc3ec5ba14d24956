// Asks a window to close, as a window manager's close button does (the
// WM_DELETE_WINDOW message of ICCCM): Xvfb runs no window manager.
//
//   close_window WINDOW_ID [KEYSYM...]
//
// Keys given are pressed first (in order, then released in reverse) through
// XTEST, in one burst with the close: the server queues them together, as
// when an operator presses Exit while the window manager's close is on its
// way.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void SendClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
}

void PressKeys(Display* display, const std::vector<KeyCode>& keys) {
  for (KeyCode key : keys) XTestFakeKeyEvent(display, key, True, CurrentTime);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    XTestFakeKeyEvent(display, *key, False, CurrentTime);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: close_window WINDOW_ID [KEYSYM...]\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("close_window: cannot open the display\n", stderr);
    return 1;
  }
  std::vector<KeyCode> keys;
  for (int i = 2; i < argc; ++i) {
    const KeySym sym = XStringToKeysym(argv[i]);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
      std::fprintf(stderr, "close_window: no key %s\n", argv[i]);
      return 2;
    }
    keys.push_back(code);
  }
  PressKeys(display, keys);
  SendClose(display, std::strtoul(argv[1], nullptr, 0));
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
