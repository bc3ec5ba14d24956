// Dismisses the tool's modal message boxes as an operator would (Return) and
// records what they said and what was heard before them. Each box is also
// echoed to standard error as "popup [TITLE] TEXT" (with " +panel" if the
// panel was on screen), then "popup detail DETAIL" and "popup detail lines N"
// (the lines it is shown on) if it has one, then "popup beeps N", so that a
// test of a path that ends the process can match it in the child's output.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct Popup {
  std::string title;
  std::string text;
  std::string detail;   // the line under the text: which file and why, the reason and code
  int detailLines = 0;  // how many lines the box breaks it into
  bool modal = false;
  bool closedByReturn = false;  // Return pressed OK, the default button
  bool panelVisible = false;    // a window titled "Korvan" was on screen meanwhile
  int beeps = 0;                // Beep()s since the box before, or since the catcher began
};

class PopupCatcher {
 public:
  PopupCatcher();
  ~PopupCatcher();
  PopupCatcher(const PopupCatcher&) = delete;
  PopupCatcher& operator=(const PopupCatcher&) = delete;

  const std::vector<Popup>& popups() const;
  // "TITLE: TEXT" of every box so far, joined by "; " (for readable failures).
  std::string Summary() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
