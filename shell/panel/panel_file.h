// Reading the panel file: once, from a place no one else can have changed.
// What it may hold is the builder's to say (shell/panel/panel_builder.h).
#pragma once

#include <QByteArray>
#include <QString>

// Reads the file once into bytes. Refuses (false) a file that is not a
// regular file, one too large to be a panel, and, where file owners exist,
// one that someone other than the operator or root may have put where it is
// or changed (shell/trust/trusted_file.h: the file, every folder on its way, links
// included, and each link), with *why, if given, saying why.
bool ReadTrustedPanelFile(const QString& path, QByteArray* bytes, QString* why = nullptr);
