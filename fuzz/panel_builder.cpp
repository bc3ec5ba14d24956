// fuzz_panel_builder: the fuzzer's bytes are a panel file, built by the
// tool's own builder (BuildPanel), Qt offscreen, then bound with the tool's
// handler table and checked after layout as the tool loads a panel
// (LoadPanelBytes). Checks besides the sanitizers:
// - a refusal says why; a panel built is a window of the six known classes;
// - every caption's buddy is the amount entry or a label with a control
//   number, never a button;
// - the amount entry has no prefix, no suffix, base 10 and a range within
//   0..16,777,215;
// - a panel bound has control 7 a label and 8 its one number entry, taking
//   0..16,777,215 with no step; each handler on one push button that says
//   the handler's words; nothing else that takes input.
#include "shell/panel/panel_builder.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/panel/panel.h"
#include "shell/panel/panel_bind.h"

namespace {

int Handler(int, int, int, void*, int, int) { return 0; }

// The tool's handler table: each callback and its button's words.
struct Word {
  const char* callback;
  const char* text;
};
constexpr Word kWords[] = {
    {"PowerOn", "&Connect"}, {"Debit", "&Debit"}, {"Credit", "C&redit"}, {"Uscita", "E&xit"}};

[[noreturn]] void Violated(const char* what, const QString& detail = {}) {
  std::fprintf(stderr, "fuzz_panel_builder: %s%s%s\n", what, detail.isEmpty() ? "" : ": ",
               qPrintable(detail));
  std::abort();
}

bool Known(const QWidget* w) {
  const QByteArray name = w->metaObject()->className();
  return name == "QWidget" || name == "QLabel" || name == "QFrame" || name == "QGroupBox" ||
         name == "QSpinBox" || name == "QPushButton";
}

// The controls of the panel just bound, the one window the target keeps
// (each case's panel is deleted before the next).
void CheckBound() {
  QWidget* top = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->property("closeControl").isValid()) top = w;
  }
  if (!top) Violated("a bound panel with no window");
  QList<QWidget*> widgets = top->findChildren<QWidget*>();
  int entries = 0;
  for (QWidget* w : widgets) {
    if (qobject_cast<QAbstractSpinBox*>(w)) {
      ++entries;
      auto* spin = qobject_cast<QSpinBox*>(w);
      if (!spin || spin->property("controlNumber") != QVariant(8)) Violated("another entry");
      if (spin->minimum() != 0 || spin->maximum() != 16777215 || spin->singleStep() != 0)
        Violated("the entry's range or step is the file's");
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      const QString callback = button->property("callback").toString();
      bool known = false;
      for (const Word& word : kWords) {
        if (callback == QLatin1String(word.callback)) {
          known = true;
          if (button->text() != QLatin1String(word.text)) Violated("a button says other words");
        }
      }
      if (!known) Violated("a button that runs no handler");
    }
    if (w->property("controlNumber") == QVariant(7) && !qobject_cast<QLabel*>(w))
      Violated("control 7 is no label");
  }
  if (entries != 1) Violated("not one amount entry");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static UserInterfaceRuntime runtime(*argc, *argv);
  SetPanelBindings({{kWords[0].callback, Handler, kWords[0].text},
                    {kWords[1].callback, Handler, kWords[1].text},
                    {kWords[2].callback, Handler, kWords[2].text},
                    {kWords[3].callback, Handler, kWords[3].text}},
                   {{3, ControlKind::Any}, {7, ControlKind::Number}, {8, ControlKind::Entry}},
                   "Uscita");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString why;
  std::unique_ptr<QWidget> panel = BuildPanel(bytes, &why);
  if (!panel) {
    if (why.isEmpty()) Violated("refused without a reason");
  } else {
    if (!why.isEmpty()) Violated("built with a reason to refuse", why);
    if (qstrcmp(panel->metaObject()->className(), "QWidget") != 0)
      Violated("a window not a QWidget");
    for (QWidget* w : panel->findChildren<QWidget*>()) {
      // The entry's own line edit is Qt's, not the file's.
      if (qobject_cast<QSpinBox*>(w->parentWidget())) continue;
      if (!Known(w)) Violated("a widget of another class", w->metaObject()->className());
      if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) {
        QWidget* buddy = label->buddy();
        const bool amount = qobject_cast<QSpinBox*>(buddy) != nullptr;
        const bool balance =
            qobject_cast<QLabel*>(buddy) != nullptr && buddy->property("controlNumber").isValid();
        if (!amount && !balance) Violated("a caption's buddy is neither amount nor balance");
      }
      if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        if (!spin->prefix().isEmpty() || !spin->suffix().isEmpty()) Violated("prefix or suffix");
        if (spin->displayIntegerBase() != 10) Violated("another base");
        if (spin->minimum() < 0 || spin->maximum() > 16777215) Violated("a range past the card's");
      }
      if (qobject_cast<QPushButton*>(w) && w->property("buddy").isValid()) Violated("buddy");
    }
  }
  panel.reset();
  if (!why.isEmpty()) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
  }
  QString refused;
  const int handle = LoadPanelBytes(bytes, &refused);
  if (handle > 0) {
    if (!refused.isEmpty()) Violated("bound with a reason to refuse", refused);
    CheckBound();
    DiscardPanel(handle);
  } else if (refused.isEmpty()) {
    Violated("a binding refused without a reason");
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
