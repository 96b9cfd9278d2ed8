/*
 * Asks for a save path and writes bytes to it as a whole or not at all.
 */
#include "widgets/backup_restore/file_save_stand_in.h"

#include <QFileDialog>
#include <QSaveFile>

#include <stdexcept>

namespace quvo::app::file_save_stand_in {

std::optional<QString> chooseSavePath(QWidget* parent, const QString& suggestedName) {
  const QString path = QFileDialog::getSaveFileName(parent, "Save File:", suggestedName);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

void write(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  // The checks stop at the first failure; a short write counts as one, and only commit() replaces
  // the file at the path.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace quvo::app::file_save_stand_in
