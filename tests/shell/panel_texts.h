// Panel files for the builder's test (which compares what it builds with Qt's
// loader) and the panel file's test (which loads them and works their
// buttons), written once so that both check the same panels: the tool's own,
// edited copies of it, and the restyled "Kasse".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch.h"

// The tool's own panel file, as the source tree holds it.
inline std::string SourcePanel() { return ReadFile(KORVAN_SOURCE_PANEL); }

// text with its first `from` made `to`; a test whose `from` is gone fails.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "the panel file no longer contains " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The panel file with `what` put in right after the first `after`.
inline std::string Inserted(const std::string& after, const std::string& what) {
  return Replace(SourcePanel(), after, after + what);
}

inline const std::string kBalanceWidget = "<widget class=\"QLabel\" name=\"balance\">";
inline const std::string kDebitWidget = "<widget class=\"QPushButton\" name=\"debitButton\">";

inline const std::string kControl7 = "<number>7</number>";

// A panel of frames nested depth deep, for the bound on nesting.
inline std::string Nested(int depth) {
  std::string text = "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"w\">";
  for (int i = 0; i < depth; ++i) text += "<widget class=\"QFrame\">";
  for (int i = 0; i < depth; ++i) text += "</widget>";
  return text + "</widget></ui>";
}

// The restyled panel: a grid, a frame, a font and a style sheet, written as
// Qt Designer writes it.
inline constexpr const char* kKasse = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Kasse</class>
 <widget class="QWidget" name="Kasse">
  <property name="windowTitle"><string>Kasse</string></property>
  <property name="closeControl" stdset="0"><number>16</number></property>
  <property name="styleSheet"><string>QPushButton { padding: 6px; color: #202020; }</string></property>
  <layout class="QGridLayout" name="grid">
   <property name="horizontalSpacing"><number>12</number></property>
   <item row="0" column="0"><widget class="QLabel" name="caption">
    <property name="text"><string>Saldo</string></property>
    <property name="buddy"><cstring>saldo</cstring></property></widget></item>
   <item row="0" column="1"><widget class="QLabel" name="saldo">
    <property name="controlNumber" stdset="0"><number>7</number></property>
    <property name="font"><font><family>DejaVu Sans</family><pointsize>24</pointsize></font></property>
    <property name="text"><string>0</string></property></widget></item>
   <item row="1" column="0"><widget class="QSpinBox" name="betrag">
    <property name="controlNumber" stdset="0"><number>8</number></property>
    <property name="maximum"><number>100000</number></property>
    <property name="minimumSize"><size><width>200</width><height>40</height></size></property></widget></item>
   <item row="1" column="1"><widget class="QFrame" name="buttons">
    <property name="frameShape"><enum>QFrame::Box</enum></property>
    <layout class="QHBoxLayout" name="row">
     <item><widget class="QPushButton" name="ab"><property name="controlNumber" stdset="0"><number>14</number></property>
      <property name="callback" stdset="0"><string>Debit</string></property><property name="text"><string>Ab&amp;buchen</string></property></widget></item>
     <item><widget class="QPushButton" name="auf"><property name="controlNumber" stdset="0"><number>15</number></property>
      <property name="callback" stdset="0"><string>Credit</string></property><property name="text"><string>Auf&amp;laden</string></property></widget></item>
     <item><spacer name="gap"><property name="orientation"><enum>Qt::Horizontal</enum></property></spacer></item>
    </layout></widget></item>
   <item row="2" column="0"><widget class="QPushButton" name="verbinden"><property name="controlNumber" stdset="0"><number>3</number></property>
    <property name="callback" stdset="0"><string>PowerOn</string></property><property name="text"><string>&amp;Verbinden</string></property></widget></item>
   <item row="2" column="1"><widget class="QPushButton" name="ende"><property name="controlNumber" stdset="0"><number>16</number></property>
    <property name="callback" stdset="0"><string>Uscita</string></property><property name="text"><string>&amp;Ende</string></property></widget></item>
  </layout>
 </widget>
 <resources/>
 <connections/>
</ui>
)";
