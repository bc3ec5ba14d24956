// fuzz_panel_builder: the fuzzer's bytes are a panel file, built by the
// tool's own builder (BuildPanel), Qt offscreen. Checks besides the
// sanitizers:
// - a refusal says why; a panel built is a window of the five known classes;
// - every caption's buddy is the amount entry or a label with a control
//   number, never a button;
// - the amount entry has no prefix, no suffix, base 10 and a range within
//   0..16,777,215.
#include "shell/panel_builder.h"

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

namespace {

[[noreturn]] void Violated(const char* what, const QString& detail = {}) {
  std::fprintf(stderr, "fuzz_panel_builder: %s%s%s\n", what, detail.isEmpty() ? "" : ": ",
               qPrintable(detail));
  std::abort();
}

bool Known(const QWidget* w) {
  const QByteArray name = w->metaObject()->className();
  return name == "QWidget" || name == "QLabel" || name == "QFrame" || name == "QSpinBox" ||
         name == "QPushButton";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(*argc, *argv);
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
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
