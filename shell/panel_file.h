// What a panel file may be: the panel's looks, and nothing else. The file
// lies in a folder the operator may share; the loader would build whatever
// it names (widgets that show files, signal connections, pixmaps from
// anywhere), so the adapter vets the bytes first and hands the loader the
// very bytes it vetted.
#pragma once

#include <QByteArray>
#include <QString>

// Reads the file once into bytes. Refuses (false) a file that is not a
// regular file, one too large to be a panel, and, where file owners exist,
// one that someone other than the operator or root may have put where it is
// or changed (shell/trusted_file.h: the file, every folder on its way, links
// included, and each link).
bool ReadTrustedPanelFile(const QString& path, QByteArray* bytes);

// True when the bytes are a panel made only of the window, labels, frames, a
// number entry, push buttons, layouts and spacers, with properties of looks,
// texts and layout and the tool's own control markings; no connections,
// resources, custom widgets, includes, or anything that loads a file. The
// reading is bounded in depth, so a hostile file is refused, not followed.
bool PanelFileHoldsOnlyLooks(const QByteArray& bytes);
