/*
 * Implements the non-template part of the bridge's encoding: decimal device ids, the argument
 * writer, the reply reader and the conversion of callback values. Arguments are appended to a
 * vector allocated by the library. finish() passes that vector on, while destroying an unfinished
 * writer runs the registered undo steps and frees it. Replies are read strictly forwards, each
 * read moving a shared position that the next one starts from. Input of the wrong shape is
 * reported by throwing, so a codec can chain reads without checking results.
 */
#include "bridge/detail/codec.h"

#include <QStringDecoder>

#include <limits>

#include "bridge/core_lib.h"
#include "bridge/detail/handler_port.h"

namespace quvo::app {

// ---- Device ids ----------------------------------------------------------------------------------

std::string u128_to_text(u128 value) { return std::string(DeviceIdText(value).text()); }

// Fills digits_ from its end towards the front, so start_ ends up at the first digit and text()
// needs no reversal or terminator.
DeviceIdText::DeviceIdText(u128 value) : value_(value), start_(sizeof digits_) {
  // Nineteen digits at a time in 64 bits: a 128-bit division by ten for each digit costs more
  // than the rest of a short call.
  constexpr std::uint64_t kChunk = 10'000'000'000'000'000'000ull;
  // While value is still non-zero, a chunk must yield all 19 digits, including its leading zeros;
  // the topmost chunk stops at its last non-zero digit. For 10^19 + 5 the first pass writes 5 and
  // eighteen zeros, the second writes 1, giving 20 digits.
  do {
    std::uint64_t chunk = static_cast<std::uint64_t>(value % kChunk);
    value /= kChunk;
    for (int i = 0; i < 19 && (chunk != 0 || value != 0); ++i) {
      digits_[--start_] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  } while (value != 0);
  // For zero the loop writes no digit, and the text would be empty, which u128_from_text rejects.
  if (start_ == sizeof digits_) digits_[--start_] = '0';
}

// Leading zeros are accepted, so "007" and "7" give the same id.
u128 u128_from_text(std::string_view text) {
  if (text.empty()) throw BridgeFormatError("An empty text is no device id");
  const u128 max = ~static_cast<u128>(0);
  u128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw BridgeFormatError("\"" + std::string(text) + "\" is no device id");
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. The largest id
    // ends in 5: with all its earlier digits read, a final 5 passes and a final 6 is refused.
    if (value > (max - digit) / 10) throw BridgeFormatError("\"" + std::string(text) + "\" is too large for a device id");
    value = value * 10 + digit;
  }
  return value;
}

// ---- Writer --------------------------------------------------------------------------------------

BridgeWriter::BridgeWriter(CoreRuntimeBinding& binding) : binding_(binding) {
  vec_ = binding_.vec_u8_new(8);
  capacity_ = 8;
}

BridgeWriter::~BridgeWriter() {
  if (finished_) return;
  // Undoes the newest step first. Each step has its own try block, since an exception leaving a
  // destructor ends the program and one failing step must not keep the others from running.
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
    }
  }
  if (vec_ != nullptr) {
    try {
      binding_.vec_u8_free(vec_, capacity_);
    } catch (...) {
      // The library lacks the free export: the vector is abandoned.
    }
  }
}

void BridgeWriter::grow(std::int64_t capacity) {
  // The capacity arrives in 64 bits so that doubling a large 32-bit capacity cannot overflow
  // before this check.
  if (capacity > std::numeric_limits<std::int32_t>::max()) throw BridgeStateError("Arguments too large for one call");
  vec_ = binding_.vec_u8_resize(vec_, capacity_, static_cast<std::int32_t>(capacity));
  capacity_ = static_cast<std::int32_t>(capacity);
}

void BridgeWriter::u8(std::uint8_t value) {
  if (finished_) throw BridgeStateError("The argument writer was already finished");
  if (position_ == capacity_) grow(std::int64_t{capacity_} * 2);
  vec_[position_++] = value;
}

void BridgeWriter::append(const void* bytes, std::size_t n) {
  if (finished_) throw BridgeStateError("The argument writer was already finished");
  if (n == 0) return;
  const std::int64_t end = std::int64_t{position_} + static_cast<std::int64_t>(n);
  // Grows even when the data would fill the vector exactly: 4 bytes at position 4 of 8 give
  // capacity 16. A block beyond the doubled size sets the capacity itself: 20 bytes at position 4
  // give 24.
  if (end >= capacity_) grow(std::max<std::int64_t>(std::int64_t{capacity_} * 2, end));
  std::memcpy(vec_ + position_, bytes, n);
  position_ = static_cast<std::int32_t>(end);
}

void BridgeWriter::count(std::size_t n) {
  // Checked before narrowing to 32 bits, where a larger size could turn into a negative or much
  // smaller count.
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw BridgeStateError("A list of " + std::to_string(n) + " items is too long for the bridge");
  }
  scalar<std::int32_t>(static_cast<std::int32_t>(n));
}

BridgeWriter::Finished BridgeWriter::finish() {
  if (finished_) throw BridgeStateError("The argument writer was already finished");
  finished_ = true;
  // From here the encoded handles belong to the call, so the undo steps are dropped without being
  // run; running them later would give back the same counts twice.
  undo_.clear();
  Finished out{vec_, capacity_, position_};
  vec_ = nullptr;
  return out;
}

// ---- Reader --------------------------------------------------------------------------------------

const std::uint8_t* BridgeReader::take(std::size_t n) {
  // Compares with what remains instead of adding n to position_, which could wrap for a huge n.
  // position_ never passes the size, so the subtraction cannot underflow, and a refused read
  // leaves it unmoved.
  if (n > bytes_.size() - position_) {
    throw BridgeRangeError("Reply too short: " + std::to_string(n) + " bytes wanted at offset " +
                            std::to_string(position_) + " of " + std::to_string(bytes_.size()));
  }
  const std::uint8_t* at = bytes_.data() + position_;
  position_ += n;
  return at;
}

std::size_t BridgeReader::count() {
  // Kept for the error text, as reading the count moves position_ on by four bytes.
  const std::size_t at = position_;
  const auto n = scalar<std::int32_t>();
  if (n < 0) {
    throw BridgeRangeError("A negative count (" + std::to_string(n) + ") at offset " + std::to_string(at) +
                           " of the reply");
  }
  return static_cast<std::size_t>(n);
}

QString AppCodec<wire::Text>::read(BridgeReader& r) {
  const std::size_t n = r.count();
  const auto* at = reinterpret_cast<const char*>(r.take(n));
  // A leading byte-order mark is a character of the text like any other (the decoder would drop it).
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  // decode() returns a lazy result that is converted only on assignment to a QString, so
  // hasError() means something only after this line. Being stateless, the decoder also reports a
  // sequence cut off at the end as an error.
  QString text = decoder.decode(QByteArrayView(at, static_cast<qsizetype>(n)));
  if (decoder.hasError()) throw BridgeFormatError("A text of the reply is not valid UTF-8");
  return text;
}

// ---- Callback arguments --------------------------------------------------------------------------

namespace {
[[noreturn]] void wrong_argument(const char* wanted, const HostValue& v) {
  throw BridgeFormatError(std::string("Expected ") + wanted + " as a callback argument, got " + v.describe());
}
}  // namespace

bool HostArgument<bool>::from(const HostValue& v) {
  if (v.kind != QUVO_HOST_FLAG) wrong_argument("a flag", v);
  return v.flag;
}

double HostArgument<double>::from(const HostValue& v) {
  if (v.kind == QUVO_HOST_DOUBLE) return v.f64;
  // Integers are accepted as numbers too; beyond 2^53 in magnitude the conversion may round.
  if (v.is_integer()) return static_cast<double>(v.integer);
  wrong_argument("a number", v);
}

std::uint8_t HostArgument<std::uint8_t>::from(const HostValue& v) {
  if (!v.is_integer() || v.integer < 0 || v.integer > 255) wrong_argument("an 8-bit number", v);
  return static_cast<std::uint8_t>(v.integer);
}

u128 HostArgument<u128>::from(const HostValue& v) {
  if (v.kind != QUVO_HOST_TEXT) wrong_argument("a device id", v);
  return u128_from_text(v.text);
}

QString HostArgument<QString>::from(const HostValue& v) {
  if (v.kind != QUVO_HOST_TEXT) wrong_argument("a text", v);
  return QString::fromUtf8(v.text);
}

QByteArray HostArgument<QByteArray>::from(const HostValue& v) {
  if (!v.is_bytes()) wrong_argument("a byte list", v);
  if (!v.bytes || v.bytes->size() == 0) return {};
  // This constructor copies the bytes, so the result does not depend on how long the posted buffer
  // lives.
  return QByteArray(reinterpret_cast<const char*>(v.bytes->data()), static_cast<qsizetype>(v.bytes->size()));
}

std::pair<std::uint64_t, std::int32_t> host_object_argument(const HostValue& v) {
  // The size is tested before the elements are accessed, so a shorter list is refused instead of
  // read past its end.
  if (v.kind != QUVO_HOST_LIST || v.list.size() != 2 || !v.list[0].is_integer() || !v.list[1].is_integer()) {
    wrong_argument("a library object [handle, size hint]", v);
  }
  return {static_cast<std::uint64_t>(v.list[0].integer), static_cast<std::int32_t>(v.list[1].integer)};
}

std::uint64_t encode_host_function(BridgeWriter& w, const HostFunction& f) {
  CoreRuntimeBinding& binding = w.binding();
  // Looked up before the invoker is allocated: api() throws until init() has succeeded, and
  // nothing would then own the new object.
  HandlerPortManager& ports = CoreLib::instance().api().handler_ports();
  const std::int64_t port = ports.port();
  auto* invoker = new HostInvoker(f.body);  // owned by the persistent handles the library makes
  const std::uintptr_t handle = binding.host_object_encode(invoker, port);
  // A call that is never sent gives the reference back: decoding consumes it.
  w.on_abandon([&binding, handle] { binding.host_object_decode(handle); });
  return static_cast<std::uint64_t>(handle);
}

}  // namespace quvo::app
