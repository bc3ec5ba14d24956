// Prints "bell" for every bell the X server rings, until it is killed: a second
// X client hears what the operator would, through the keyboard extension's
// bell notifications (the server sends them whether or not a speaker sounds).
#include <X11/XKBlib.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("bell_watch: cannot open the display\n", stderr);
    return 1;
  }
  int opcode = 0, xkbEvent = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &xkbEvent, &error, &major, &minor)) {
    std::fputs("bell_watch: the X server has no keyboard extension\n", stderr);
    return 1;
  }
  XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(display, False);
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == xkbEvent &&
        reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbBellNotify) {
      std::puts("bell");
      std::fflush(stdout);
    }
  }
}
