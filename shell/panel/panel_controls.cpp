// Control values and attributes. A panel file holds only labels (the balance)
// and a number entry (the amount) as controls with values.
#include <QLabel>
#include <QSpinBox>

#include "shell/panel/panel.h"
#include "shell/panel/panel_state.h"

using panel_state::FindControl;
using panel_state::panels;

QWidget* panel_state::FindControl(int panel, int control, int* error) {
  auto it = panels.find(panel);
  if (it == panels.end()) {
    *error = UIEInvalidPanel;
    return nullptr;
  }
  auto ctrl = it->second.controls.find(control);
  if (ctrl == it->second.controls.end() || ctrl->second.isNull()) {
    *error = UIEInvalidControl;
    return nullptr;
  }
  return ctrl->second.data();
}

int GetCtrlVal(int panel, int control, int* value) {
  int error = UIENoError;
  QWidget* widget = FindControl(panel, control, &error);
  if (!widget) return error;
  if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    // An emptied entry is 0, and says so: the amount sent is the one shown.
    if (spin->cleanText().isEmpty()) spin->setValue(0);
    // Take what the entry shows now, even if the operator pressed a shortcut
    // without leaving the field.
    spin->interpretText();
    *value = spin->value();
    return UIENoError;
  }
  auto* label = qobject_cast<QLabel*>(widget);
  if (!label) return UIEInvalidControl;
  bool ok = false;
  const int parsed = label->text().trimmed().toInt(&ok);
  if (!ok) return UIEInvalidControl;
  *value = parsed;
  return UIENoError;
}

int SetCtrlVal(int panel, int control, int value) {
  int error = UIENoError;
  QWidget* widget = FindControl(panel, control, &error);
  if (!widget) return error;
  if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    spin->setValue(value);
    if (spin->hasFocus()) spin->selectAll();
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(QString::number(value));
  } else {
    return UIEInvalidControl;
  }
  return UIENoError;
}

int ClearCtrlVal(int panel, int control) {
  int error = UIENoError;
  QWidget* widget = FindControl(panel, control, &error);
  if (!widget) return error;
  if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    spin->clear();
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->clear();
  } else {
    return UIEInvalidControl;
  }
  return UIENoError;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
  int error = UIENoError;
  QWidget* widget = FindControl(panel, control, &error);
  if (!widget) return error;
  if (attribute != ATTR_DIMMED) return UIEInvalidAttribute;
  widget->setEnabled(value == 0);
  return UIENoError;
}

// The tool itself only dims; the tests and the fuzz targets read it back.
int GetCtrlAttribute(int panel, int control, int attribute, int* value) {
  int error = UIENoError;
  QWidget* widget = FindControl(panel, control, &error);
  if (!widget) return error;
  if (attribute != ATTR_DIMMED) return UIEInvalidAttribute;
  *value = widget->isEnabled() ? 0 : 1;
  return UIENoError;
}
