// The start-up probe's way out: the tool itself runs until the operator ends
// it, so the probe ends its loop once the panel's window has been drawn.
#pragma once

#include <QObject>
#include <QString>

class QEvent;

// Watches every widget of the application while it lives. On the first paint
// of the top-level window titled windowTitle once that window is exposed on
// its screen, it posts QuitUserInterface(returnCode) on a zero timer: a
// window's top widget is painted first and its children in the same pass, so
// the quit runs once the whole window has been drawn. Paints of the window
// before it is exposed (a grab() of it while hidden, as the loading's checks
// make) do not count: on a real X server the window is exposed only a while
// after it was shown.
class QuitAfterFirstPaint : public QObject {
 public:
  QuitAfterFirstPaint(QString windowTitle, int returnCode);
  ~QuitAfterFirstPaint() override;
  QuitAfterFirstPaint(const QuitAfterFirstPaint&) = delete;
  QuitAfterFirstPaint& operator=(const QuitAfterFirstPaint&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString windowTitle_;
  int returnCode_;
  bool posted_ = false;
};
