// A panel built from bytes and bound as LoadPanel binds the file it finds:
// the panel fuzz target's way past the file's lookup and trust, to the
// binding and the checks after layout. The tool itself loads files only.
#pragma once

#include <QByteArray>
#include <QString>

// The panel handle, or UIEBadPanelFile with *why saying why.
int LoadPanelBytes(const QByteArray& bytes, QString* why);
