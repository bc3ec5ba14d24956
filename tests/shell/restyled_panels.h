// The restyled "Kasse" panel, written as Qt Designer writes it: a grid, a
// frame, a font and a style sheet. One text, so that the builder's test (which
// compares it with Qt's loader) and the panel file's test (which loads it and
// works its buttons) check the same panel.
#pragma once

// The grid has three rows of two columns: caption and balance, amount and a frame with two
// buttons, then connect and end. The caption's buddy names "saldo" before that label appears in
// the text, so a loader can join them only once both exist, and renaming the label breaks the
// link. Control 16 stands both in the window's closeControl and on the "ende" button, so change
// the two together. In the texts, "Ab&amp;buchen" reads as "Ab&buchen" after XML parsing, which
// makes B the shortcut. The XML declaration must follow the opening parenthesis directly, since
// nothing may come before it.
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
