// Where the Qt-free MessagePopup hands its box: to the tests' catcher while
// one is listening (windows/popups_standin.cpp); with none, the box closes unseen.
#pragma once

extern void (*PopupSink)(const char* title, const char* message);
// What the box being handed shows under its message (SetPopupDetail).
const char* PendingPopupDetail();
