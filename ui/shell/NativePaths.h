// File names on Linux are bytes, not text. A path travels through the browser
// as a QString in which every byte that is not part of valid UTF-8 stands as
// the lone code unit U+DC00 + byte, so it turns back into the same bytes.
#pragma once

#include <QByteArray>
#include <QString>

class QFile;
struct stat;

// The bytes as a path: valid UTF-8 decoded, every other byte escaped.
QString PathFromNative(const QByteArray& bytes);
// The bytes a path stands for: the inverse of PathFromNative.
QByteArray NativeFromPath(const QString& path);
// A path as the user reads it: each escaped byte shows as U+FFFD.
QString DisplayPath(const QString& path);

// stat(2) of the path (following links); false when it fails.
bool StatPath(const QString& path, struct stat& info);
// Opens the path for reading into `file`; false when it cannot be opened.
bool OpenPathForReading(QFile& file, const QString& path);
// The current directory, escaped as above.
QString CurrentDirectoryPath();
