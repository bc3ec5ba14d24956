// Panel files for the builder's test (which compares what it builds with Qt's
// loader) and the panel file's test (which loads them and works their
// buttons), written once so that both check the same panels: the tool's own,
// edited copies of it, and the restyled "Kasse".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/scratch.h"

// The tool's own panel file, as the source tree holds it.
inline std::string SourcePanel() { return ReadFile(KORVAN_SOURCE_PANEL); }

// One of the tests' own panels in tests/shell/panels, Designer files as an
// operator might be handed them (the fuzzer starts from them too).
inline std::string TestPanel(const std::string& name) {
  const std::string path = std::string(KORVAN_TEST_PANELS) + "/" + name;
  std::string text = ReadFile(path);
  if (text.empty()) {
    // Read before any test runs: an empty panel would pass for a refused one.
    std::fprintf(stderr, "the test panel %s cannot be read\n", path.c_str());
    std::abort();
  }
  return text;
}

// text with its first `from` made `to`; a test whose `from` is gone fails.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "the panel file no longer contains " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The panel file with its first `from` made `to`.
inline std::string Edited(const std::string& from, const std::string& to) {
  return Replace(SourcePanel(), from, to);
}

// The panel file with `what` put in right after the first `after`.
inline std::string Inserted(const std::string& after, const std::string& what) {
  return Edited(after, after + what);
}

inline const std::string kBalanceWidget = "<widget class=\"QLabel\" name=\"balance\">";
inline const std::string kDebitWidget = "<widget class=\"QPushButton\" name=\"debitButton\">";
inline const std::string kAmountWidget = "<widget class=\"QSpinBox\" name=\"amountEntry\">";
inline const std::string kTopWidget = "<widget class=\"QWidget\" name=\"KorvanPanel\">";

// text with the whole widget named `name`, up to its own </widget>, made `to`.
inline std::string WidgetReplaced(std::string text, const std::string& name,
                                  const std::string& to) {
  const auto at = text.rfind("<widget ", text.find("name=\"" + name + "\""));
  EXPECT_NE(at, std::string::npos) << "the panel file has no widget " << name;
  if (at == std::string::npos) return text;
  std::size_t pos = at + 1;
  for (int depth = 1; depth > 0;) {
    const auto open = text.find("<widget ", pos);
    const auto close = text.find("</widget>", pos);
    if (close == std::string::npos) return text;
    if (open < close) {
      ++depth;
      pos = open + 1;
    } else {
      --depth;
      pos = close + 1;
    }
  }
  text.replace(at, pos - 1 + std::string("</widget>").size() - at, to);
  return text;
}

// A property as Designer writes it.
inline std::string Property(const std::string& name, const std::string& value) {
  return "<property name=\"" + name + "\">" + value + "</property>";
}

inline const std::string kControl7 = "<number>7</number>";

// A panel of frames nested depth deep, for the bound on nesting.
inline std::string Nested(int depth) {
  std::string text = "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"w\">";
  for (int i = 0; i < depth; ++i) text += "<widget class=\"QFrame\">";
  for (int i = 0; i < depth; ++i) text += "</widget>";
  return text + "</widget></ui>";
}

// The restyled panel: a grid, a frame, a font and a style sheet.
inline const std::string kKasse = TestPanel("kasse.uir");
