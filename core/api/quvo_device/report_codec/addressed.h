#pragma once

// The addressed transfer of scripts (command 0x1A) and display assets (command 0x20): a store per
// (command, slot), probed for its length, read in [u32 address][data] packets and written in
// whole 4096-byte pages.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/runtime/runtime.h"
#include <variant>

namespace quvo::device {

inline constexpr std::uint32_t kPageSize = 4096;
// A probed length above this is refused by the whole read.
inline constexpr std::uint32_t kMaxAddressableLength = 16u << 20;

// The application's progress function: the fraction of packets done; completes once the
// application has answered (its answer is not used).
using ProgressFn = std::function<rt::Task<void>(float)>;

// The store's length; 0 for an empty store, a wrong answer or no answer.
rt::Task<std::uint32_t> get_address_len(DeviceId uuid, std::uint8_t cmd, std::uint8_t slot);

// One packet at an address: the answer's whole payload ([address][data]), or nothing.
rt::Task<std::optional<RwBytes>> get_with_addr(DeviceId uuid, std::uint8_t cmd, std::uint8_t slot,
                                               std::uint32_t address);

// The whole store: (probed length, its bytes), nothing for an empty store or a read that did not
// get every byte, or a failure text ("Data addr not match", "Can not get address for data_packet").
using AddressableRead = std::optional<std::pair<std::uint32_t, RwBytes>>;
using AddressableReadResult = std::variant<AddressableRead, std::string>;  // value or failure text
rt::Task<AddressableReadResult> read_addressable_data(DeviceId uuid, std::uint8_t cmd,
                                                                        std::uint8_t slot);

// Writes `data` from the page of `offset` to the end of the data, in whole pages. True when every
// packet was accepted.
rt::Task<bool> set_addressable_data(DeviceId uuid, std::uint8_t cmd, std::uint8_t slot, RwBytes data,
                                    std::uint64_t offset, ProgressFn progress);

}  // namespace quvo::device
