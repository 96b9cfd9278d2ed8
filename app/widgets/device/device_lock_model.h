// The device lock: the user's choice in the lock dialog, the rule its fields follow and the
// payload of the lock request. The password is a secret: nothing here logs, prints or keeps it.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "bridge/future.h"
#include "bridge/quvo_device.h"

namespace quvo::app {

namespace l10n {
class AppL10n;
}

enum class DeviceLockAction { submit, remove, cancel };

struct DeviceLockResult {
  DeviceLockAction action = DeviceLockAction::cancel;
  std::optional<QString> password;  // only with submit
};

// What the lock dialog shows for its two field texts.
struct DeviceLockFields {
  std::optional<QString> passwordError;  // "Invalid password" while not empty and not valid
  std::optional<QString> confirmError;   // "Not match" while not empty and different
  bool submitEnabled = false;            // a valid password, confirmed
};
DeviceLockFields deviceLockFields(const l10n::AppL10n& texts, const QString& password, const QString& confirm);

// The bytes of the lock request: submit 0x04, the password's characters, 0x00; remove
// 04 01 00 00 00 00. Nothing for cancel or an empty password.
std::optional<std::vector<int>> deviceLockPayload(const DeviceLockResult& result);

// Sends the request for `result` and answers whether the device accepted it (true for nothing to
// send). A refusal by the library (a password too long for its text area) or by the device, and
// no answer, give false.
Future<bool> sendDeviceLock(const QuvoDevice& device, const DeviceLockResult& result);

}  // namespace quvo::app
