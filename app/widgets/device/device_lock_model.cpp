/*
 * Judges the two password fields, turns the user's choice into request bytes, and sends them,
 * folding every way the request can fail into a plain false.
 */
#include "widgets/device/device_lock_model.h"

#include "bridge/records.h"
#include "l10n/app_l10n.h"
#include "widgets/welcome/device_card_model.h"

namespace quvo::app {

DeviceLockFields deviceLockFields(const l10n::AppL10n& texts, const QString& password, const QString& confirm) {
  DeviceLockFields fields;
  const bool valid = isValidPassword(password);
  // An empty field is not reported as an error, so a freshly opened dialog shows none. With a
  // valid password and an empty confirmation there is no error either, but submitting stays off
  // because the two texts differ.
  if (!password.isEmpty() && !valid) fields.passwordError = texts.device_lock_password_invalid();
  if (!confirm.isEmpty() && confirm != password) fields.confirmError = texts.device_lock_password_not_match();
  fields.submitEnabled = valid && confirm == password;
  return fields;
}

std::optional<std::vector<int>> deviceLockPayload(const DeviceLockResult& result) {
  switch (result.action) {
    case DeviceLockAction::cancel: return std::nullopt;
    case DeviceLockAction::remove: return std::vector<int>{0x04, 0x01, 0x00, 0x00, 0x00, 0x00};
    case DeviceLockAction::submit:
      if (!result.password || result.password->isEmpty()) return std::nullopt;
      return passwordRecordBytes(*result.password);
  }
  return std::nullopt;
}

Future<bool> sendDeviceLock(const QuvoDevice& device, const DeviceLockResult& result) {
  std::optional<std::vector<int>> payload = deviceLockPayload(result);
  if (!payload) return Future<bool>::ready(true);
  Future<bool> outcome;
  try {
    const StringContent content = StringContent::create(RwBytes::create(*payload));
    // Has to follow the line above, which reads these bytes; moved before it, zeros would be sent.
    std::fill(payload->begin(), payload->end(), 0);
    device.lockDevice(content).then([outcome](const Future<std::optional<bool>>& done) {
      try {
        // An answer without a value counts as a refusal; a failed request throws here and ends in
        // the catch below.
        outcome.complete(done.result().value_or(false));
      } catch (...) {
        outcome.complete(false);
      }
    });
  } catch (...) {
    outcome.complete(false);
  }
  return outcome;
}

}  // namespace quvo::app
