/*
 * Makes random 128-bit device ids and writes them as text. An id is drawn as 16 random bytes,
 * stamped with the UUID version and variant bits, and packed with the first byte on top. Both text
 * forms rely on that order, reading the number in four-bit digits.
 */
#include "api/hid/device_id.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace quvo {

namespace {

void fill_random(unsigned char* out, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = getrandom(out + done, length - done, 0);
    if (got < 0) {
      // A signal interrupted the call before it delivered anything; ask again.
      if (errno == EINTR) continue;
      break;
    }
    // A call may return fewer bytes than asked, and the fallback below continues from this count.
    done += static_cast<std::size_t>(got);
  }
  if (done == length) return;
  // Kernels without getrandom: the random device node.
  std::FILE* f = std::fopen("/dev/urandom", "rb");
  if (f == nullptr) throw std::runtime_error("No random source for a device id");
  std::size_t read = std::fread(out + done, 1, length - done, f);
  std::fclose(f);
  if (read != length - done) throw std::runtime_error("No random source for a device id");
}

}  // namespace

DeviceId new_device_id() {
  unsigned char bytes[16];
  fill_random(bytes, sizeof bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10
  DeviceId id = 0;
  for (unsigned char b : bytes) id = (id << 8) | b;
  return id;
}

std::string device_id_hex(DeviceId id) {
  if (id == 0) return "0";
  std::string out;
  while (id != 0) {
    // Digits come out lowest first, so each goes in front: 0x1F0 grows as "0", "F0", "1F0".
    out.insert(out.begin(), "0123456789ABCDEF"[static_cast<unsigned>(id & 0xF)]);
    id >>= 4;
  }
  return out;
}

std::string device_id_text(DeviceId id) {
  std::string out;
  out.reserve(36);
  for (int nibble = 31; nibble >= 0; --nibble) {
    out.push_back("0123456789abcdef"[static_cast<unsigned>((id >> (nibble * 4)) & 0xF)]);
    // Nibble 24 is the eighth digit written, so the first hyphen follows eight digits; the others
    // follow four more each.
    if (nibble == 24 || nibble == 20 || nibble == 16 || nibble == 12) out.push_back('-');
  }
  return out;
}

}  // namespace quvo
