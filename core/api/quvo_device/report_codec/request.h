#pragma once

// The request engine: one command to a device and its reply.
//
//   register a waiter -> frame the payload -> write the reports (each racing a write timer)
//   -> wait for the reply (deadline counted from the last write)
//
// A request in flight holds no thread: every wait is awaited on the runtime. Requests to one
// device run side by side; replies are matched by (report id, command, index), oldest waiter
// first. Failures are log lines and an empty result; nothing is retried here.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "api/base/values.h"
#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/report_codec/report_decoder.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "api/quvo_device/structures/hid_report_header.h"
#include "api/runtime/runtime.h"

namespace quvo::device {

// How a payload type travels: what it sends and how a reply becomes one. The primary template
// covers byte views and every record of the record model (a record is one view).
template <class T, class = void>
struct PayloadTraits {
  static ReportPayload to_payload(const T& value) {
    if constexpr (std::is_same_v<T, RwBytes>) return ReportPayload::plain(value.into_vec());
    else return ReportPayload::plain(value.bytes().into_vec());
  }
  static T from_reply(std::uint8_t /*status*/, ByteVec payload) {
    return T(RwBytes::from_vec(std::move(payload)));
  }
  // The payload of one item request of an indexed list: nothing.
  static T list_request() { return T(RwBytes()); }
};

template <class T>
struct DeviceResponse {
  HidReportHeader header;
  T payload;

  std::uint8_t status() const;
};

// The reply status of a received header (bits 10-15 of sta_len).
std::uint8_t header_status(const HidReportHeader& header);

// Writes the reports in order; each write races the write timer. The failure carries one of the
// texts "Send report Timeout" and "Send report failed".
rt::Task<Expected<void, HidError>> send_reports(DeviceId uuid, ReportList reports);

// How far one request got: not sent (no decoder, not encodable, a write failed), sent without an
// answer, or answered (with the packet).
struct Delivery {
  enum class Stage { NotSent, Silent, Answered };
  Stage stage = Stage::NotSent;
  std::optional<Packet> packet;
};

// The untyped request, with every failure's log line.
rt::Task<Delivery> deliver_request(DeviceId uuid, std::uint8_t report_id, std::uint8_t echo,
                                   std::uint8_t cmd, std::uint8_t index, ReportPayload payload);

// The same, answering the reply packet or nothing.
rt::Task<std::optional<Packet>> request_packet(DeviceId uuid, std::uint8_t report_id,
                                               std::uint8_t echo, std::uint8_t cmd,
                                               std::uint8_t index, ReportPayload payload);

template <class T>
rt::Task<std::optional<DeviceResponse<T>>> request_with_header(DeviceId uuid, std::uint8_t report_id,
                                                               std::uint8_t echo, std::uint8_t cmd,
                                                               std::uint8_t index, const T& payload) {
  auto packet = co_await request_packet(uuid, report_id, echo, cmd, index,
                                        PayloadTraits<T>::to_payload(payload));
  if (!packet) co_return std::nullopt;
  const std::uint8_t status = packet->status();
  DeviceResponse<T> response{
      HidReportHeader(RwBytes::from_vec(ByteVec(packet->header.begin(), packet->header.end()))),
      PayloadTraits<T>::from_reply(status, std::move(packet->payload))};
  co_return std::optional<DeviceResponse<T>>(std::move(response));
}

// Only the statuses 0, 2 and 3 are a success.
inline bool is_success_status(std::uint8_t status) { return status == 0 || status == 2 || status == 3; }

template <class T>
rt::Task<std::optional<T>> request_checked(DeviceId uuid, std::uint8_t report_id, std::uint8_t echo,
                                           std::uint8_t cmd, std::uint8_t index, const T& payload) {
  // The same request as request_with_header; only the status of the reply's header is looked
  // at, so no header record is made.
  auto packet = co_await request_packet(uuid, report_id, echo, cmd, index,
                                        PayloadTraits<T>::to_payload(payload));
  if (!packet) co_return std::nullopt;
  const std::uint8_t status = packet->status();
  if (!is_success_status(status)) co_return std::nullopt;
  co_return std::optional<T>(PayloadTraits<T>::from_reply(status, std::move(packet->payload)));
}

// Indexed lists: the progress of one list read, shared by every payload type.
class ListRead {
 public:
  explicit ListRead(std::uint8_t cmd) : cmd_(cmd) {}
  // False once the read is over (the closing line is then logged by finish()).
  bool may_continue();
  std::uint8_t index() const { return index_; }
  // Answers true when the item is to be kept.
  bool on_reply(std::optional<std::uint8_t> status);
  void finish(std::size_t items);

 private:
  std::uint8_t cmd_;
  std::uint8_t index_ = 0;
  unsigned failures_ = 0;
  bool done_ = false;
};

inline constexpr unsigned kListMaxFailures = 7;   // more than this in a row ends a list
inline constexpr unsigned kListLastIndex = 254;

template <class T>
rt::Task<std::vector<T>> request_all_index_here(DeviceId uuid, std::uint8_t report_id, std::uint8_t cmd) {
  std::vector<T> items;
  ListRead read(cmd);
  while (read.may_continue()) {
    const T payload = PayloadTraits<T>::list_request();
    auto response =
        co_await request_with_header<T>(uuid, report_id, kEchoHost, cmd, read.index(), payload);
    if (!response) {
      read.on_reply(std::nullopt);
      continue;
    }
    if (read.on_reply(response->status())) items.push_back(std::move(response->payload));
  }
  read.finish(items.size());
  co_return items;
}

template <class T>
rt::Task<std::vector<T>> request_all_index(DeviceId uuid, std::uint8_t report_id, std::uint8_t cmd) {
  return rt::on_shared_runtime(request_all_index_here<T>(uuid, report_id, cmd));
}

template <class T>
std::uint8_t DeviceResponse<T>::status() const {
  return header_status(header);
}

}  // namespace quvo::device

// Texts travel in a form of their own; every user of the engine sees that specialisation.
#include "api/quvo_device/report_codec/string_payload.h"
