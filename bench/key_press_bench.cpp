// Key presses on a real X server: the time from an Alt+D sent through XTEST
// until (1) the debit arrives at the virtual card and (2) the window has
// drawn the new balance, for korvan itself and for korvan_bare_key_window
// (the same commands with bare SCardTransmit straight from a key-press
// event), pair by pair, the order swapped every pair.
//
//   xvfb-run -a korvan_key_press_bench [pairs]     (default 50)
//
// (1) is read from the card's transcript: each line carries the
// CLOCK_MONOTONIC time it was written at (--transcript-times), the clock this
// program reads just before it sends the key. (2) is the last DAMAGE event of
// the program's window before the window stays quiet for 300 ms, once the
// card has answered the debit's last command (the fetch of the record).
//
// It starts a private pcscd (scripts/pcsc-rig) with one virtual card in each
// of its reader's two slots: korvan takes the first (it holds its connection
// exclusively), the bare window the second. Both programs run once for all
// pairs, side by side; both connect once (Alt+C); before each timed press,
// untimed, the amount is typed (Alt+A, 1: the tool clears it after every
// debit) and Tab moves the focus on to Debit, so that no blinking text cursor
// draws into the quiet time; the bare window ignores those keys. Prints a
// summary, then "row|measure|korvan|bare|ratio" lines for scripts/bench.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/start_child.h"
#include "tests/support/rig_attach.h"

namespace {

constexpr const char* kName = "key press bench";
constexpr const char* kKey = "0F1E2D3C4B5A6978";
constexpr int kStartBalance = 8000000;                   // far from zero for every debit of 1
constexpr const char* kBareReader = "ACS ACR38U 00 01";  // the second slot
constexpr double kQuietS = 0.3;    // no damage this long: the window is done drawing
constexpr double kDeadlineS = 10;  // for anything to happen

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Everything started, ended in reverse order by Cleanup.
std::vector<pid_t> started;
std::filesystem::path scratch;
bool rigStarted = false;
int otherWindowDraws = 0;  // while a measure ran: a sign that the two disturbed each other
Display* repeatTurnedOff = nullptr;  // the server whose key repeat is off

std::string RigCommand(const char* verb) {
  return std::string("'") + KORVAN_PCSC_RIG + "' " + verb + " --dir '" +
         (scratch / "rig").string() + "'";
}

void Cleanup() {
  if (repeatTurnedOff) {
    XAutoRepeatOn(repeatTurnedOff);
    XSync(repeatTurnedOff, False);
    repeatTurnedOff = nullptr;
  }
  for (auto it = started.rbegin(); it != started.rend(); ++it) {
    kill(*it, SIGTERM);
    int status = 0;
    const double until = Now() + 5;
    while (waitpid(*it, &status, WNOHANG) == 0) {
      if (Now() > until) {
        kill(*it, SIGKILL);
        waitpid(*it, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  started.clear();
  if (rigStarted) std::system((RigCommand("stop") + " >/dev/null").c_str());
  rigStarted = false;
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kName, what.c_str());
  Cleanup();
  std::exit(1);
}

pid_t Start(std::vector<std::string> args, const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = StartProgram(kName, argv.data(), output.c_str()).pid;
  started.push_back(pid);
  return pid;
}

bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// The rigs' port, as the scripts take it. The rig's network is its own, so
// the port is free in it.
std::string port;

// One virtual card in the rig's network, its transcript stamped with times;
// returns once it has attached to its slot.
void StartCard(const char* slot, const std::filesystem::path& transcript) {
  try {
    started.push_back(AttachCard((scratch / "rig").string(),
                                 {KORVAN_VIRTUAL_CARD, "--port", port, "--slot", slot, "--balance",
                                  std::to_string(kStartBalance), "--key", kKey, "--transcript",
                                  transcript.string(), "--transcript-times"},
                                 (scratch / ("card" + std::string(slot) + ".out")).string()));
  } catch (const std::exception& e) {
    Fail("the card in slot " + std::string(slot) + " did not attach: " + e.what());
  }
}

// A card's transcript, read as it grows: "> APDU TIME" and "< RESPONSE TIME".
struct Line {
  char direction;
  std::string hex;
  double time;
};

class Transcript {
 public:
  explicit Transcript(std::filesystem::path path) : path_(std::move(path)) {}

  // The whole lines written since the last call.
  std::vector<Line> ReadNew() {
    std::vector<Line> lines;
    std::ifstream in(path_);
    if (!in) return lines;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string text;
    while (std::getline(in, text) && !in.eof()) {
      offset_ += text.size() + 1;
      char direction = 0;
      char hex[600] = {};
      double time = 0;
      if (std::sscanf(text.c_str(), "%c %599s %lf", &direction, hex, &time) != 3) {
        Fail("a transcript line without a time: " + text);
      }
      lines.push_back({direction, hex, time});
    }
    return lines;
  }

 private:
  std::filesystem::path path_;
  std::size_t offset_ = 0;
};

// The time of the response to the fetch of the record, or 0 while none came.
double FetchAnswered(const std::vector<Line>& lines) {
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].direction == '>' && lines[i].hex.starts_with("80C0") &&
        lines[i + 1].direction == '<') {
      return lines[i + 1].time;
    }
  }
  return 0;
}

struct Program {
  const char* name;
  Window window = 0;
  Transcript transcript;
  long balance = kStartBalance;
};

class XServer {
 public:
  XServer() : display_(XOpenDisplay(nullptr)) {
    if (!display_) Fail("no X display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) Fail("no XTEST");
    if (!XDamageQueryExtension(display_, &damageEvent_, &error)) Fail("no DAMAGE");
    // A held key must stay one press however long a measure takes.
    XAutoRepeatOff(display_);
    repeatTurnedOff = display_;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~XServer() { XCloseDisplay(display_); }

  KeyCode Code(KeySym symbol) { return XKeysymToKeycode(display_, symbol); }

  void Key(KeySym symbol, bool down) { XTestFakeKeyEvent(display_, Code(symbol), down, 0); }

  // Pressed in order, released in reverse, all sent.
  void Chord(std::initializer_list<KeySym> keys) {
    for (KeySym key : keys) Key(key, true);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) Key(*it, false);
    XSync(display_, False);
  }

  void Flush() { XFlush(display_); }

  void Focus(Window window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }

  // Starts a program and returns its top-level window once it is mapped,
  // watched for damage from then on.
  Window StartAndMap(std::vector<std::string> args) {
    const pid_t pid = Start(std::move(args));
    XEvent event;
    const double until = Now() + kDeadlineS;
    do {
      if (!Next(&event, until)) Fail("no window mapped; running: " + std::to_string(Running(pid)));
    } while (event.type != MapNotify || event.xmap.override_redirect);
    XDamageCreate(display_, event.xmap.window, XDamageReportRawRectangles);
    XSync(display_, False);
    return event.xmap.window;
  }

  // Puts `window` beside `left`, so that neither covers the other.
  void PlaceBeside(Window window, Window left) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, left, &attributes);
    XMoveWindow(display_, window, attributes.x + attributes.width + 40, 0);
    XSync(display_, False);
  }

  // The next event, or false once `until` has passed.
  bool Next(XEvent* event, double until) {
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    while (XPending(display_) == 0) {
      const double left = until - Now();
      if (left <= 0) return false;
      poll(&connection, 1, static_cast<int>(left * 1000) + 1);
    }
    XNextEvent(display_, event);
    return true;
  }

  // The window the event damaged, or 0 for any other event.
  Window Damaged(const XEvent& event) const {
    if (event.type != damageEvent_ + XDamageNotify) return 0;
    return reinterpret_cast<const XDamageNotifyEvent&>(event).drawable;
  }

  // Returns once no window has been damaged for kQuietS.
  void WaitQuiet() {
    const double until = Now() + kDeadlineS;
    double quietFrom = Now();
    XEvent event;
    while (Next(&event, quietFrom + kQuietS)) {
      if (Damaged(event)) quietFrom = Now();
      if (Now() > until) Fail("the windows never stopped drawing");
    }
  }

 private:
  Display* display_;
  int damageEvent_ = 0;
};

// Connect (Alt+C), until the card has answered the account's fetch and the
// window has drawn what it showed.
void Connect(XServer& server, Program& program) {
  server.Focus(program.window);
  server.Chord({XK_Alt_L, XK_c});
  std::vector<Line> lines;
  for (const double until = Now() + kDeadlineS; FetchAnswered(lines) == 0;) {
    if (Now() > until) Fail(std::string(program.name) + " did not connect");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (Line& line : program.transcript.ReadNew()) lines.push_back(std::move(line));
  }
  server.WaitQuiet();
}

struct Sample {
  double commandMs;        // key press to the debit at the card
  double drawnMs;          // key press to the last damage
  double firstDrawMs;      // key press to the first damage
  double afterAnswerMs;    // key press to the first damage after the fetch's answer
  double answerToDrawnMs;  // the fetch's answer to the last damage
};

// One timed debit of 1 by Alt+D, the amount typed and everything quiet first.
Sample Press(XServer& server, Program& program) {
  server.Focus(program.window);
  server.Chord({XK_Alt_L, XK_a});
  server.Chord({XK_1});
  server.Chord({XK_Tab});
  server.Key(XK_Alt_L, true);
  server.WaitQuiet();
  if (!program.transcript.ReadNew().empty()) Fail("the card got a command before the press");

  const double pressed = Now();
  server.Key(XK_d, true);
  server.Flush();

  std::vector<double> damages;  // of this window, in order
  double lastDamage = 0, answered = 0;
  std::vector<Line> lines;
  XEvent event;
  const double until = pressed + kDeadlineS;
  // Damage is timed as it is read; the transcript carries its own times and
  // is read only once the window has been quiet, so as not to compete with
  // the program for the machine while it works.
  for (double wake = pressed + kQuietS;;) {
    if (server.Next(&event, std::min(wake, until))) {
      const Window damaged = server.Damaged(event);
      if (damaged == program.window) {
        lastDamage = Now();
        damages.push_back(lastDamage);
        wake = lastDamage + kQuietS;
      } else if (damaged) {
        ++otherWindowDraws;
      }
      continue;
    }
    if (Now() > until) Fail(std::string(program.name) + ": no debit answered and drawn in time");
    for (Line& line : program.transcript.ReadNew()) lines.push_back(std::move(line));
    if (answered == 0) answered = FetchAnswered(lines);
    if (answered > 0 && lastDamage > answered) break;
    wake = Now() + 0.02;
  }
  server.Key(XK_d, false);
  server.Key(XK_Alt_L, false);
  server.Flush();

  // The debit first, then the inquiry and the fetch; the record holds the
  // balance one lower.
  if (lines.size() != 6 || lines[0].direction != '>' || !lines[0].hex.starts_with("80E6") ||
      lines[0].time < pressed) {
    Fail(std::string(program.name) + ": not one debit, inquiry and fetch after the press");
  }
  --program.balance;
  const long balance = std::stol(lines[5].hex.substr(10, 6), nullptr, 16);
  if (balance != program.balance) {
    Fail(std::string(program.name) + ": the card shows " + std::to_string(balance) + ", not " +
         std::to_string(program.balance));
  }
  const double afterAnswer = *std::upper_bound(damages.begin(), damages.end(), answered);
  return {(lines[0].time - pressed) * 1000, (lastDamage - pressed) * 1000,
          (damages.front() - pressed) * 1000, (afterAnswer - pressed) * 1000,
          (lastDamage - answered) * 1000};
}

struct Measure {
  Measure(const char* label, const char* row) : label(label), row(row) {}

  const char* label;  // in the summary
  const char* row;    // in the table of scripts/bench, or nullptr
  std::vector<double> korvan, bare, ratios;

  void Add(double k, double b) {
    korvan.push_back(k);
    bare.push_back(b);
    ratios.push_back(k / b);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 50;
  if (pairs < 1) Fail("pairs must be 1 or more");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("KORVAN_READER");  // korvan takes the first reader of its family: slot 0

  std::string pattern = (std::filesystem::temp_directory_path() / "korvan-keys-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("no scratch folder");
  scratch = pattern;
  // The tool reads its key from credit.txt in its working directory, and
  // only from a file no one else can read; korvan.uir is found beside it.
  std::ofstream(scratch / "credit.txt") << kKey << "\n";
  chmod((scratch / "credit.txt").c_str(), 0600);
  std::filesystem::current_path(scratch);

  try {
    port = std::to_string(RigDefaultPort());
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  if (std::system((RigCommand("start") + " --port " + port + " >/dev/null").c_str()) != 0) {
    Fail("the private pcscd did not start");
  }
  rigStarted = true;
  setenv("PCSCLITE_CSOCK_NAME", (scratch / "rig" / "run" / "pcscd.comm").c_str(), 1);
  StartCard("0", scratch / "korvan.transcript");
  StartCard("1", scratch / "bare.transcript");

  XServer server;
  Program korvan{"korvan", 0, Transcript(scratch / "korvan.transcript")};
  Program bare{"bare window", 0, Transcript(scratch / "bare.transcript")};
  korvan.window = server.StartAndMap({KORVAN_TOOL});
  bare.window = server.StartAndMap({KORVAN_BARE_KEY_WINDOW, kBareReader});
  server.PlaceBeside(bare.window, korvan.window);
  server.WaitQuiet();
  Connect(server, korvan);
  Connect(server, bare);
  Press(server, korvan);  // one of each first, untimed
  Press(server, bare);

  Measure command{"key press to the debit at the card",
                  "Key press to first command at the card, ms: korvan / bare Qt window"};
  Measure drawn{"key press to the new balance drawn",
                "Key press to new balance drawn, ms: korvan / bare Qt window"};
  Measure firstDraw{"key press to the first damage", nullptr};
  Measure afterAnswer{"key press to the first damage after the answer", nullptr};
  Measure answerToDrawn{"the fetch's answer to the last damage", nullptr};
  for (int i = 0; i < pairs; ++i) {
    Sample k{}, b{};
    if (i % 2 == 0) {
      k = Press(server, korvan);
      b = Press(server, bare);
    } else {
      b = Press(server, bare);
      k = Press(server, korvan);
    }
    command.Add(k.commandMs, b.commandMs);
    drawn.Add(k.drawnMs, b.drawnMs);
    firstDraw.Add(k.firstDrawMs, b.firstDrawMs);
    afterAnswer.Add(k.afterAnswerMs, b.afterAnswerMs);
    answerToDrawn.Add(k.answerToDrawnMs, b.answerToDrawnMs);
  }
  Cleanup();

  std::printf("key press bench: %d pairs of debits by Alt+D through XTEST, medians, ms\n", pairs);
  std::printf("  %-48s %9s %9s %7s\n", "", "korvan", "bare", "ratio");
  const Measure* measures[] = {&command, &drawn, &firstDraw, &afterAnswer, &answerToDrawn};
  for (const Measure* m : measures) {
    std::printf("  %-48s %9.3f %9.3f %7.3f\n", m->label, Median(m->korvan), Median(m->bare),
                Median(m->ratios));
  }
  std::printf("  the other window drew %d times while a press was timed\n", otherWindowDraws);
  for (const Measure* m : measures) {
    if (!m->row) continue;
    std::printf("row|%s|%.3f|%.3f|%.3f\n", m->row, Median(m->korvan), Median(m->bare),
                Median(m->ratios));
  }
  return 0;
}
