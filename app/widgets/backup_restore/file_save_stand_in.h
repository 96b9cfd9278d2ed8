// A stand-in for the common FileSave helper until it is shared: the save dialog and a write
// through QSaveFile, so a failed write leaves an existing file at the path whole.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

namespace quvo::app::file_save_stand_in {

// The save dialog titled "Save File:" with the suggested name; nothing when cancelled.
std::optional<QString> chooseSavePath(QWidget* parent, const QString& suggestedName);

// Writes the bytes to the path; throws std::runtime_error with the reason when it cannot.
void write(const QString& path, const QByteArray& bytes);

}  // namespace quvo::app::file_save_stand_in
