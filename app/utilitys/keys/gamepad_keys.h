// The gamepad inputs of the two controller layouts (KeyLayout::gamepadCfgKeys and its relatives)
// and the icons of the Xbox inputs: files under assets/icons/ beside the program, drawn on a key
// as an overlay; a missing file leaves the text label.
#pragma once

#include <QPixmap>
#include <QString>

#include <optional>

#include "utilitys/keys/key_layout.h"

namespace quvo::app {

inline constexpr std::int64_t kGamepadCellType = 240;
inline constexpr int kGamepadInputs = 36;
inline constexpr std::uint8_t kGamepadNoKey = 255;

// The layout of a record's controller type: 2 Xbox, anything else (or none) classic.
bool gamepadIsClassic(std::optional<std::uint8_t> type);

// The folder the asset paths are relative to (the program's folder unless set).
QString gamepadAssetRoot();
void setGamepadAssetRoot(const QString& folder);
// The icon of an asset path (read once, then cached); a null pixmap when the file is missing.
QPixmap gamepadIcon(const QString& asset);

// An icon filling its cell: centred, unscaled, clipped to the cell.
class GamepadIconOverlay : public KeyOverlay {
 public:
  explicit GamepadIconOverlay(QPixmap icon) : icon_(std::move(icon)) {}
  const QPixmap& icon() const { return icon_; }
  void paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme, const KeyCapColors& cap) const override;

 private:
  QPixmap icon_;
};

// The icon overlay of a gamepad input's label: none for the classic controller, a label without
// icon or a missing icon file (the label is shown as text then).
std::shared_ptr<GamepadIconOverlay> gamepadIconOverlayFor(const QString& label, bool classic);

}  // namespace quvo::app
