/*
 * A 2 ms timer looks for an active modal message box, so it fires in the box's nested event loop
 * while the code that opened it is blocked. A tick that finds one reads it, echoes it, closes it
 * and then stores the record. Beeps are counted as differences from the previous box's reading.
 */
#include "tests/support/popups.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "shell/panel/panel.h"

struct PopupCatcher::Impl {
  std::vector<Popup> popups;
  int beepsSeen = BeepCount();
  QTimer timer;
};

PopupCatcher::PopupCatcher() : impl_(std::make_unique<Impl>()) {
  impl_->timer.setInterval(2);
  // The raw pointer cannot dangle: the timer belongs to Impl, so the connection ends with it.
  QObject::connect(&impl_->timer, &QTimer::timeout, [impl = impl_.get()] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    Popup popup;
    popup.title = box->windowTitle().toStdString();
    popup.text = box->text().toStdString();
    popup.detail = box->informativeText().toStdString();
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      const int spacing = label->fontMetrics().lineSpacing();
      // Half a line is added to round to the nearest count: spacing 16 and height 47 give 55 / 16
      // = 3.
      popup.detailLines = (label->contentsRect().height() + spacing / 2) / spacing;
    }
    popup.modal = box->isModal();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle() == QLatin1String("Korvan"))
        popup.panelVisible = true;
    }
    popup.beeps = BeepCount() - impl->beepsSeen;
    impl->beepsSeen = BeepCount();
    std::fprintf(stderr, "popup [%s] %s%s\n", popup.title.c_str(), popup.text.c_str(),
                 popup.panelVisible ? " +panel" : "");
    if (!popup.detail.empty()) {
      std::fprintf(stderr, "popup detail %s\npopup detail lines %d\n", popup.detail.c_str(),
                   popup.detailLines);
    }
    std::fprintf(stderr, "popup beeps %d\n", popup.beeps);
    std::fflush(stderr);
    QTest::keyClick(box, Qt::Key_Return);
    popup.closedByReturn = !box->isVisible();
    // Ends the box even when Return did not, so the blocked caller resumes.
    if (!popup.closedByReturn) box->done(0);
    impl->popups.push_back(popup);
  });
  impl_->timer.start();
}

PopupCatcher::~PopupCatcher() = default;

const std::vector<Popup>& PopupCatcher::popups() const { return impl_->popups; }
