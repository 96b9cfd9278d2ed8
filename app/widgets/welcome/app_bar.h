// The app-bar buttons of the welcome page, repeated by the configuration host: theme mode,
// language and settings; and the translation developer buttons.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace quvo::app {

// The web pages opened in the browser.
inline constexpr const char* kDocumentUrl = "https://www.quvo.example/docs/";
inline constexpr const char* kOldDriverUrl = "https://www.quvo.example/web-driver/";
// The manual's picture that explains the computer screen area of the device options.
inline constexpr const char* kScreenAreaPictureUrl = "https://www.quvo.example/docs/pc-screen-area.png";

// Theme, language and settings buttons; `afterSettings` runs when the settings page closed.
QWidget* buildAppBarActions(QWidget* parent, std::function<void()> afterSettings);
// The text-mode and "Load" buttons (shown while translation development is on), or nothing.
QWidget* buildL10nDevButtons(QWidget* parent);
// The settings page (AppSettingsPage).
QWidget* makeSettingsPage(QWidget* parent);

}  // namespace quvo::app
