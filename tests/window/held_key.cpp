// Holds a key down with its modifier as a slow machine delivers it: the
// keyboard's auto-repeat sends each repeat as a release and a press of the
// same time, and here the press comes a while after its release, as when the
// X server or the client is slow to hand it on. The events go straight to
// the window (XSendEvent) with the time and state they would have had.
//
//   held_key WINDOW_ID MODIFIER_KEYSYM KEYSYM REPEATS GAP_MS
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

Display* display = nullptr;
Window window = 0;

void Send(int type, KeyCode code, unsigned state, Time time) {
  XEvent event{};
  event.xkey.type = type;
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.subwindow = None;
  event.xkey.time = time;
  event.xkey.x = event.xkey.y = event.xkey.x_root = event.xkey.y_root = 1;
  event.xkey.state = state;
  event.xkey.keycode = code;
  event.xkey.same_screen = True;
  XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
  XFlush(display);
}

void Sleep(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

KeyCode Code(const char* name) {
  const KeySym sym = XStringToKeysym(name);
  return sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: held_key WINDOW_ID MODIFIER_KEYSYM KEYSYM REPEATS GAP_MS\n", stderr);
    return 2;
  }
  display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("held_key: cannot open the display\n", stderr);
    return 1;
  }
  window = std::strtoul(argv[1], nullptr, 0);
  const KeyCode modifier = Code(argv[2]);
  const KeyCode key = Code(argv[3]);
  if (modifier == 0 || key == 0) {
    std::fputs("held_key: no such key\n", stderr);
    return 2;
  }
  const int repeats = std::atoi(argv[4]);
  const long gap = std::atol(argv[5]);
  // Times as the server would stamp them, 1 ms apart at first, then a repeat
  // every 40 ms; each repeat's release and press share one.
  Time time = 100000;
  Send(KeyPress, modifier, 0, time);
  Send(KeyPress, key, Mod1Mask, ++time);
  Sleep(100);
  for (int i = 0; i < repeats; ++i) {
    time += 40;
    Send(KeyRelease, key, Mod1Mask, time);
    Sleep(gap);
    Send(KeyPress, key, Mod1Mask, time);
    Sleep(40);
  }
  Send(KeyRelease, key, Mod1Mask, time + 40);
  Send(KeyRelease, modifier, Mod1Mask, time + 41);
  XCloseDisplay(display);
  return 0;
}
