// The byte buffer and transport record functions, called by id through the library's exports
// exactly as the application calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/pools.h"
#include "bounded_wait.h"
#include "captured_log.h"
#include "quvo/boundary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Argument buffers and replies ------------------------------------------------------------

class Args {
 public:
  // Values are appended in the machine's own byte order, with no padding, tags or alignment
  // between them, so u64(7).none() is exactly nine bytes. The expected replies below are written
  // little-endian.
  Args& u8(std::uint8_t v) { return raw(&v, 1); }
  Args& u16(std::uint16_t v) { return raw(&v, 2); }
  Args& i32(std::int32_t v) { return raw(&v, 4); }
  Args& u32(std::uint32_t v) { return raw(&v, 4); }
  Args& u64(std::uint64_t v) { return raw(&v, 8); }
  // An optional argument starts with a flag byte: zero stands alone for an absent value, while a
  // present one is written as u8(1) followed by the value.
  Args& none() { return u8(0); }
  // A lent object: like the application, add the count that the call gives back when it ends.
  Args& ref(quvo::wire::Obj type, std::uint64_t handle) {
    // The count rises while the arguments are being built, not when they are sent, so a buffer
    // made with ref must be sent exactly once. A handle that the callee takes over is passed with
    // u64 instead, which adds no count.
    quvo::bridge::pool(type).increment(handle);
    return u64(handle);
  }
  Args& rw(std::uint64_t h) { return ref(quvo::wire::Obj::RwBytes, h); }
  Args& header(std::uint64_t h) { return ref(quvo::wire::Obj::HidReportHeader, h); }
  Args& broadcast(std::uint64_t h) { return ref(quvo::wire::Obj::BroadCast, h); }
  Args& item(std::uint64_t h) { return ref(quvo::wire::Obj::BroadCastData, h); }
  Args& array(std::uint64_t h) { return ref(quvo::wire::Obj::ByteArray, h); }
  Args& bytes(const Bytes& b) {
    // The length is a four-byte prefix, so an empty list still adds four zero bytes.
    i32(static_cast<std::int32_t>(b.size()));
    return raw(b.data(), b.size());
  }
  Args& text(const std::string& s) { return bytes(Bytes(s.begin(), s.end())); }
  const Bytes& data() const { return data_; }

 private:
  Args& raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    data_.insert(data_.end(), b, b + n);
    return *this;
  }
  Bytes data_;
};

struct Reply {
  // This value stays when the library answers with no bytes at all or when a posted reply does not
  // arrive in time.
  std::uint8_t action = 0xFF;
  Bytes payload;
  // The read position within the payload. Every reader moves it, so values must be taken in the
  // order in which the reply holds them.
  std::size_t pos = 0;

  bool ok() const { return action == QUVO_REPLY_SUCCESS; }
  template <class T>
  T scalar() {
    T v{};
    // Reading past the end records a test failure but does not stop the test: the value is zero
    // and the position still advances, so at_end() stays false afterwards. The copy through memcpy
    // is needed because values in the payload are unaligned.
    EXPECT_LE(pos + sizeof(T), payload.size());
    if (pos + sizeof(T) <= payload.size()) std::memcpy(&v, payload.data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
  }
  bool flag() { return scalar<std::uint8_t>() != 0; }
  Bytes list() {
    const auto n = static_cast<std::size_t>(scalar<std::int32_t>());
    // Both ends are limited to the payload, so a count larger than the bytes left gives a
    // shortened list without a failure here. The position moves by the declared count, which makes
    // at_end() false in that case.
    Bytes out(payload.begin() + static_cast<std::ptrdiff_t>(std::min(pos, payload.size())),
              payload.begin() + static_cast<std::ptrdiff_t>(std::min(pos + n, payload.size())));
    pos += n;
    return out;
  }
  std::string text() {
    const Bytes b = list();
    return std::string(b.begin(), b.end());
  }
  std::uint64_t handle() {
    // An object takes twelve bytes in a reply, the handle and then its size hint. Reading both
    // here leaves the position at the next object, which is what lets a list of objects be read by
    // repeated calls.
    const auto h = scalar<std::uint64_t>();
    EXPECT_EQ(scalar<std::int32_t>(), 80);  // size hint of these types
    return h;
  }
  bool at_end() const { return pos == payload.size(); }
};

std::uint8_t* copy_in(const Bytes& data) {
  // The argument buffer comes from the library's own allocator and is passed on to a dispatch
  // call; the tests do not free it themselves.
  std::uint8_t* vec = core_vec_u8_new(static_cast<std::int32_t>(data.size()));
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!data.empty()) std::memcpy(vec, data.data(), data.size());
  return vec;
}

Reply call(int id, const Args& args = Args()) {
  const Bytes& data = args.data();
  SyncResult r = core_dispatch_sync(id, copy_in(data), static_cast<std::int32_t>(data.size()),
                                    static_cast<std::int32_t>(data.size()));
  Reply reply;
  // The first byte is the action and the rest is the payload. An empty reply has no first byte to
  // read, so the default action remains.
  if (r.len > 0) {
    reply.action = r.ptr[0];
    reply.payload.assign(r.ptr + 1, r.ptr + r.len);
  }
  // The reply's bytes belong to the library and are gone after this, so they are copied out first.
  core_free_sync_result(r);
  return reply;
}

// A call with an explicit data length (to send a buffer whose length is wrong on purpose).
Reply call_with_len(int id, const Bytes& data, std::int32_t data_len) {
  // Taking raw bytes rather than Args lets a test trim or extend a finished argument buffer before
  // sending it.
  SyncResult r = core_dispatch_sync(id, copy_in(data), static_cast<std::int32_t>(data.size()), data_len);
  Reply reply;
  if (r.len > 0) {
    reply.action = r.ptr[0];
    reply.payload.assign(r.ptr + 1, r.ptr + r.len);
  }
  core_free_sync_result(r);
  return reply;
}

// The host's side of posted replies: copies each message and answers the waiting call.
class PostedReplies {
 public:
  static PostedReplies& instance() {
    // The first use builds the object and so registers the post function; later uses find it in
    // place.
    static PostedReplies replies;
    return replies;
  }
  Reply wait(std::int64_t port) {
    std::unique_lock<std::mutex> held(mutex_);
    // The condition is tested before sleeping, so a reply that arrived before this call is found
    // at once.
    cv_.wait_for(held, std::chrono::seconds(10), [&] { return replies_.count(port) != 0; });
    // After a timeout there is no entry for the port, and indexing creates a default Reply. The
    // caller then sees a call that is not ok() instead of a hang.
    Reply r = replies_[port];
    replies_.erase(port);
    return r;
  }

 private:
  PostedReplies() { core_store_post_function(&PostedReplies::post); }
  static bool post(std::int64_t port, QuvoHostValue* message) {
    Bytes bytes;
    // The two message forms differ in ownership. Bytes read from handed_over must be copied before
    // release is called, since that call gives them back; bytes read from copied are not released
    // here.
    if (message->kind == 8) {
      const auto& h = message->value.handed_over;
      bytes.assign(h.bytes, h.bytes + h.length);
      h.release(nullptr, h.release_record);
    } else if (message->kind == 7) {
      const auto& c = message->value.copied;
      if (c.length > 0) bytes.assign(c.bytes, c.bytes + c.length);
    }
    // A message of another kind, or one without bytes, is still stored as a default Reply, so the
    // waiting call wakes up rather than running into its timeout.
    Reply reply;
    if (!bytes.empty()) {
      reply.action = bytes[0];
      reply.payload.assign(bytes.begin() + 1, bytes.end());
    }
    PostedReplies& self = instance();
    {
      // The library may post from a thread other than the one waiting, so the map is changed under
      // the lock that wait() holds while it looks for its port.
      std::lock_guard<std::mutex> held(self.mutex_);
      self.replies_[port] = reply;
    }
    // Waiters share one condition variable but look for different ports, so all are woken and each
    // checks for its own.
    self.cv_.notify_all();
    return true;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::int64_t, Reply> replies_;
};

Reply call_posted(int id, const Args& args = Args()) {
  // A fresh port for every call keeps replies apart, the first being 1001. The counter is a plain
  // static, so two threads must not call this at the same time.
  static std::int64_t next_port = 1000;
  // This has to come before the dispatch: the post function must be registered by the time the
  // library has a reply to deliver.
  PostedReplies& replies = PostedReplies::instance();
  const std::int64_t port = ++next_port;
  const Bytes& data = args.data();
  core_dispatch_primary(id, port, copy_in(data), static_cast<std::int32_t>(data.size()),
                        static_cast<std::int32_t>(data.size()));
  return replies.wait(port);
}

// ---- Ids -------------------------------------------------------------------------------------

enum : int {
  // These are the row numbers passed to the dispatch exports. They must agree with the library's
  // own numbering, or a test reaches a different function.
  kBroadCastDataGetBytes = 91, kBroadCastDataData = 93, kBroadCastDataLen = 94, kBroadCastDataSkip = 95,
  kBroadCastDataType = 96, kBroadCastDataTypeStr = 97,
  kBroadCastData = 100, kBroadCastEmpty = 102, kBroadCastIntoVec = 103, kBroadCastNew = 104,
  kByteArrayGetBytes = 105, kByteArraySetBytes = 106, kByteArrayData = 107, kByteArrayDeepClone = 108,
  kByteArrayEmpty = 109, kByteArrayIntoVec = 110, kByteArrayNew = 111,
  kHeaderGetBytes = 208, kHeaderCrc = 211, kHeaderEmpty = 214, kHeaderIndex = 215, kHeaderIntoVec = 216,
  kHeaderLen = 217, kHeaderNew = 218, kHeaderReportId = 219, kHeaderStatus = 220,
  kRwDeepClone = 415, kRwFromStr = 416, kRwI16 = 417, kRwIntoVec = 418, kRwLen = 419, kRwNew = 420,
  kRwReadU16 = 422, kRwReadU8 = 424, kRwRefAt = 425, kRwStr = 426, kRwU16 = 427, kRwU32 = 428,
  kRwU8 = 429, kRwVec = 430,
};

// The new view starts with a single count, held by the caller until into_vec consumes the handle
// or a record takes it over.
std::uint64_t new_rw(const Bytes& b) {
  Reply r = call(kRwNew, Args().bytes(b));
  EXPECT_TRUE(r.ok());
  return r.handle();
}

std::uint64_t new_record(int new_id, const Bytes& b) {
  // The view is passed with u64, not rw: the record takes over its only count, and an added one
  // would make the view shared and the call fail.
  Reply r = call(new_id, Args().u64(new_rw(b)));
  // The streamed text is evaluated only if the check fails. On success the read position is
  // therefore still at the start for handle().
  EXPECT_TRUE(r.ok()) << r.text();
  return r.handle();
}

// The record functions' into_vec borrows its record; RwBytes_into_vec takes the view over.
Bytes into_vec(int id, std::uint64_t handle) {
  Args args;
  switch (id) {
    case kRwIntoVec: args.u64(handle); break;
    case kHeaderIntoVec: args.header(handle); break;
    case kBroadCastIntoVec: args.broadcast(handle); break;
    // Every id not named above is treated as a byte array, so another record type needs its own
    // case to have the count added in the right pool.
    default: args.array(handle); break;
  }
  Reply r = call(id, args);
  EXPECT_TRUE(r.ok());
  return r.list();
}

// A call that fails with a panic reply; answers its text.
std::string panic_text(Reply r) {
  EXPECT_EQ(r.action, QUVO_REPLY_PANIC);
  return r.text();
}

// ---- RwBytes ---------------------------------------------------------------------------------

TEST(RwBytesRows, TypedAccessorsAnswerAgainstTheBufferEnd) {
  const std::uint64_t h = new_rw(Bytes(8, 0));
  // Two bytes at position 7 would end at 9 in a buffer of 8, so the answer is a lone absent flag.
  // At position 6 they end exactly at 8 and fit.
  Reply at7 = call(kRwU16, Args().rw(h).u64(7).none());
  ASSERT_TRUE(at7.ok());
  EXPECT_EQ(at7.payload, Bytes{0});  // absent
  Reply at6 = call(kRwU16, Args().rw(h).u64(6).u8(1).u16(0xBEEF));
  EXPECT_EQ(at6.payload, (Bytes{1, 0xEF, 0xBE}));
  EXPECT_EQ(call(kRwReadU8, Args().rw(h).u64(7)).payload, (Bytes{1, 0xBE}));
  // A write that does not fit changes nothing: four bytes at 5 would end at 9, and byte 5 is still
  // zero in the final contents.
  EXPECT_EQ(call(kRwU32, Args().rw(h).u64(5).u8(1).u32(1)).payload, Bytes{0});
  EXPECT_EQ(call(kRwU32, Args().rw(h).u64(1).u8(1).u32(0x01020304)).payload, (Bytes{1, 4, 3, 2, 1}));
  // The flag byte 2 counts as present, like any non-zero flag.
  EXPECT_EQ(call(kRwI16, Args().rw(h).u64(0).u8(2).u16(0xFFFE)).payload, (Bytes{1, 0xFE, 0xFF}));
  EXPECT_EQ(call(kRwU8, Args().rw(h).u64(8).u8(1).u8(9)).payload, Bytes{0});
  // The writes overlap. The 32-bit one put 4, 3, 2, 1 at positions 1 to 4, then the 16-bit one at
  // 0 replaced the 4 with 0xFF.
  EXPECT_EQ(into_vec(kRwIntoVec, h), (Bytes{0xFE, 0xFF, 3, 2, 1, 0, 0xEF, 0xBE}));
}

TEST(RwBytesRows, TextsAndByteLists) {
  quvo::test::CapturedLog log;
  Reply made = call(kRwFromStr, Args().i32(1).text("A"));
  ASSERT_TRUE(made.ok());
  const std::uint64_t a = made.handle();
  EXPECT_EQ(call(kRwLen, Args().rw(a)).payload, (Bytes{4, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(into_vec(kRwIntoVec, a), (Bytes{0x41, 0x00, 0x00, 0x00}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"from_str: [41, 00, 00, 00]"});
  for (std::int32_t bad : {3, -1}) {
    EXPECT_EQ(panic_text(call(kRwFromStr, Args().i32(bad).text("A"))),
              "internal error: entered unreachable code: Invalid variant for Encoding: " + std::to_string(bad));
  }
  EXPECT_EQ(log.lines().size(), 1u);  // nothing encoded or logged for a bad variant

  // [handle][encoding byte][k][flag]: the encoding byte comes before the position.
  const std::uint64_t h = new_rw({0xEE, 0x48, 0x00, 0x69, 0x00, 0x00, 0x00});
  // This encoding byte is not numbered like from_str's variant: 3 is decoded here but rejected
  // there. Decoding starts at position 1, an odd offset, and the closing zero unit is not part of
  // the text.
  Reply text = call(kRwStr, Args().rw(h).u8(3).u64(1).none());
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(text.flag());
  EXPECT_EQ(text.text(), "Hi");
  // An encoding byte of 5 answers absent, whereas a bad variant given to from_str ends in a panic
  // reply.
  EXPECT_EQ(call(kRwStr, Args().rw(h).u8(5).u64(1).u8(1).text("x")).payload, Bytes{0});
  EXPECT_EQ(call(kRwStr, Args().rw(h).u8(4).u64(5).u8(1).text("x")).payload, (Bytes{1, 1, 0, 0, 0, 'x'}));

  // [handle][k][flag n][n][flag value][value]
  EXPECT_EQ(call(kRwVec, Args().rw(h).u64(4).none().none()).payload, (Bytes{1, 3, 0, 0, 0, 0x00, 'x', 0x00}));
  // The count limits what is stored, not what is answered. Three bytes are given and all three
  // come back, but only 1 and 2 reach the buffer, whose byte 2 is still 0x00 in the final check.
  EXPECT_EQ(call(kRwVec, Args().rw(h).u64(0).u8(1).u64(2).u8(1).bytes({1, 2, 3})).payload,
            (Bytes{1, 3, 0, 0, 0, 1, 2, 3}));
  // Four bytes would fit the buffer, but the value has only three, so the call answers absent and
  // writes nothing.
  EXPECT_EQ(call(kRwVec, Args().rw(h).u64(0).u8(1).u64(4).u8(1).bytes({1, 2, 3})).payload, Bytes{0});
  EXPECT_EQ(into_vec(kRwIntoVec, h), (Bytes{1, 2, 0x00, 0x69, 0x00, 'x', 0x00}));
}

TEST(RwBytesRows, SubViewsCopiesAndConsumedHandles) {
  quvo::test::CapturedLog log;
  const std::uint64_t h = new_rw(Bytes(6, 0));
  // The view covers positions 2 to 5 of its parent, since 2 + 4 is exactly the length 6. One byte
  // more is refused and logged.
  Reply sub = call(kRwRefAt, Args().rw(h).u64(2).u64(4));
  ASSERT_TRUE(sub.ok());
  ASSERT_TRUE(sub.flag());
  const std::uint64_t s = sub.handle();
  EXPECT_EQ(call(kRwLen, Args().rw(s)).scalar<std::uint64_t>(), 4u);
  EXPECT_EQ(call(kRwRefAt, Args().rw(h).u64(2).u64(5)).payload, Bytes{0});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Index out of bounds for bytes: 2 + 5 > 6"});

  Reply copy = call(kRwDeepClone, Args().rw(s));
  const std::uint64_t c = copy.handle();
  // Position 0 of the view is position 2 of the parent, which is where the read below finds the 7.
  call(kRwU8, Args().rw(s).u64(0).u8(1).u8(7));                // seen by the parent
  call(kRwU8, Args().rw(c).u64(1).u8(1).u8(9));                // not seen: another buffer
  EXPECT_EQ(call(kRwReadU16, Args().rw(h).u64(2)).payload, (Bytes{1, 7, 0}));

  // into_vec consumes its handle: a later call with it fails, the other views live on.
  EXPECT_EQ(into_vec(kRwIntoVec, s), (Bytes{7, 0, 0, 0}));
  EXPECT_EQ(call(kRwLen, Args().u64(s)).action, QUVO_REPLY_PANIC);
  EXPECT_EQ(into_vec(kRwIntoVec, c), (Bytes{0, 9, 0, 0}));
  // Consuming the sub-view copied its bytes out without removing them: the parent still has all
  // six, including the 7 written through the view. The 9 written to the clone does not appear.
  EXPECT_EQ(into_vec(kRwIntoVec, h), (Bytes{0, 0, 7, 0, 0, 0}));
}

// ---- Records ---------------------------------------------------------------------------------

TEST(HeaderRows, FieldsOfAReportHeader) {
  const std::uint64_t h = new_record(kHeaderNew, {0x21, 0x13, 0x25, 0x13, 0x04, 0x00, 0x00, 0x00});
  EXPECT_EQ(call(kHeaderCrc, Args().header(h).none()).payload, (Bytes{1, 0x25, 0x13}));
  EXPECT_EQ(call(kHeaderLen, Args().header(h).none()).payload, (Bytes{1, 4, 0}));
  EXPECT_EQ(call(kHeaderStatus, Args().header(h).none()).payload, (Bytes{1, 0}));
  EXPECT_EQ(call(kHeaderStatus, Args().header(h).u8(1).u8(1)).payload, (Bytes{1, 1}));
  // Length and status share the 16-bit word at position 4, and setting one keeps the other. Status
  // 1 contributes 0x0400 and length 60 is 0x3C, which together make 0x043C.
  EXPECT_EQ(call(kHeaderLen, Args().header(h).u8(1).u16(60)).payload, (Bytes{1, 60, 0}));
  Reply view = call(kHeaderGetBytes, Args().header(h));
  const std::uint64_t v = view.handle();
  EXPECT_EQ(call(kRwReadU16, Args().rw(v).u64(4)).payload, (Bytes{1, 0x3C, 0x04}));  // sta_len 0x043C
  EXPECT_EQ(into_vec(kHeaderIntoVec, h), (Bytes{0x21, 0x13, 0x25, 0x13, 0x3C, 0x04, 0x00, 0x00}));
}

TEST(HeaderRows, FailuresReleaseTheLockAndChangeNoCount) {
  // Five bytes end in the middle of the word at positions 4 and 5, so neither the length nor the
  // status can be read or written.
  const std::uint64_t h = new_record(kHeaderNew, {1, 2, 3, 4, 5});
  auto& pool = quvo::bridge::pool(quvo::wire::Obj::HidReportHeader);
  EXPECT_EQ(panic_text(call(kHeaderLen, Args().header(h).none())), "sta_len not found in HidReportHeader");
  EXPECT_EQ(panic_text(call(kHeaderStatus, Args().header(h).u8(1).u8(3))), "sta_len not found in HidReportHeader");
  EXPECT_EQ(pool.count_of(h), 1);
  // The index field answers absent on this short buffer, where length and status fail with a panic
  // reply.
  EXPECT_EQ(call(kHeaderIndex, Args().header(h).u8(1).u8(9)).payload, Bytes{0});

  // A buffer one byte short or one byte too long fails; the record is unchanged and usable.
  const Bytes write_id = Args().u64(h).u8(1).u8(0x77).data();
  pool.increment(h);  // the count a lent call gives back, also when it fails
  EXPECT_EQ(call_with_len(kHeaderReportId, Bytes(write_id.begin(), write_id.end() - 1), 9).action, QUVO_REPLY_PANIC);
  Bytes longer = write_id;
  pool.increment(h);
  longer.push_back(0);
  EXPECT_EQ(call_with_len(kHeaderReportId, longer, 11).action, QUVO_REPLY_PANIC);
  // The id is still the record's first byte, 1, so neither malformed request wrote its 0x77.
  EXPECT_EQ(call(kHeaderReportId, Args().header(h).none()).payload, (Bytes{1, 1}));
  EXPECT_EQ(pool.count_of(h), 1);

  // An owned view that is still shared is refused and stays for its other holder.
  const std::uint64_t rw = new_rw(Bytes(8, 0));
  // This makes two counts. The refused call below uses up one of them, which leaves one for the
  // lent length call and then for the record that takes the view over.
  core_arc_increment_RwBytes(reinterpret_cast<const void*>(rw));
  EXPECT_EQ(call(kHeaderNew, Args().u64(rw)).action, QUVO_REPLY_PANIC);
  EXPECT_TRUE(call(kRwLen, Args().rw(rw)).ok());
  EXPECT_TRUE(call(kHeaderNew, Args().u64(rw)).ok());  // now the only count: taken over

  // A released record's handle fails.
  core_arc_decrement_HidReportHeader(reinterpret_cast<const void*>(h));
  EXPECT_EQ(call(kHeaderReportId, Args().u64(h).none()).action, QUVO_REPLY_PANIC);
}

TEST(HeaderRows, FieldAccessorsTakeTheWriteLockEvenToRead) {
  const std::uint64_t h = new_record(kHeaderNew, Bytes(8, 0));
  auto object = quvo::bridge::pool(quvo::wire::Obj::HidReportHeader).look_up(h);
  // The test itself holds the read lock from here until release(), standing in for another reader
  // of the record.
  auto reader = object->lock().lock_read();
  EXPECT_TRUE(call(kHeaderGetBytes, Args().header(h)).ok());  // a reader: proceeds
  // The field call must run on a thread of its own, because it waits for the lock held by this
  // one. The async policy guarantees that thread; a deferred call would not report a timeout
  // below.
  auto field = std::async(std::launch::async, [&] { return call(kHeaderReportId, Args().header(h).none()); });
  // A thread that is merely slow to start also times out here, so a loaded machine cannot make
  // this check fail.
  EXPECT_EQ(field.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  reader.release();
  EXPECT_EQ(quvo::test::ready_within(field, "the field read after the reader left").payload, (Bytes{1, 0}));
}

TEST(BroadCastRows, SplitsPayloadsIntoItems) {
  quvo::test::CapturedLog log;
  // The payload splits into the pairs 02 01 and 10 05, and the zero pair after them ends the list
  // without becoming an item.
  const std::uint64_t b = new_record(kBroadCastNew, {0x02, 0x01, 0x10, 0x05, 0x00, 0x00});
  Reply items = call(kBroadCastData, Args().broadcast(b));
  ASSERT_TRUE(items.ok());
  ASSERT_TRUE(items.flag());  // an optional list, always present
  ASSERT_EQ(items.scalar<std::int32_t>(), 2);
  // The two initializers run from left to right, so the handles are taken in the order of the
  // items.
  const std::uint64_t first = items.handle(), second = items.handle();
  EXPECT_EQ(call(kBroadCastDataType, Args().item(first).none()).payload, (Bytes{1, 0x02}));
  EXPECT_EQ(call(kBroadCastDataTypeStr, Args().item(second)).text(), "BRD_TYPE_KB_KEY_PRESS");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"BroadCast::data: end"});

  // An item's view shares the broadcast's buffer.
  Reply item_view = call(kBroadCastDataGetBytes, Args().item(second));
  // Position 1 of the second item is position 2 + 1 = 3 of the broadcast, where 0x99 shows up
  // below.
  call(kRwU8, Args().rw(item_view.handle()).u64(1).u8(1).u8(0x99));
  EXPECT_EQ(into_vec(kBroadCastIntoVec, b), (Bytes{0x02, 0x01, 0x10, 0x99, 0x00, 0x00}));

  log.clear();
  // An item starting with 0xE1 has a length byte that counts itself and the data: 3 means two data
  // bytes, and the type byte makes the item 4 long. The 02 01 behind it is not returned as a
  // second item.
  const std::uint64_t ex = new_record(kBroadCastNew, {0xE1, 0x03, 0xAA, 0xBB, 0x02, 0x01});
  Reply one = call(kBroadCastData, Args().broadcast(ex));
  ASSERT_TRUE(one.flag());
  ASSERT_EQ(one.scalar<std::int32_t>(), 1);
  const std::uint64_t item = one.handle();
  EXPECT_EQ(call(kBroadCastDataLen, Args().item(item)).payload, (Bytes{1, 4}));
  EXPECT_EQ(call(kBroadCastDataSkip, Args().item(item)).payload, (Bytes{1, 1}));
  EXPECT_EQ(call(kBroadCastDataData, Args().item(item).none()).payload, (Bytes{1, 2, 0, 0, 0, 0xAA, 0xBB}));

  const std::uint64_t lone = new_record(kBroadCastNew, {0x10});
  // One byte is too short for a pair, yet the list is present and empty, a set flag and a zero
  // count, rather than absent.
  EXPECT_EQ(call(kBroadCastData, Args().broadcast(lone)).payload, (Bytes{1, 0, 0, 0, 0}));
  // The log was cleared before the 0xE1 payload was split, so this exact list also shows that
  // splitting it logged nothing, not even the end line.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Index out of bounds for bytes: 0 + 2 > 1",
                                                   "BroadCast::data: ref bytes is None"}));
}

TEST(ByteArrayRows, DataAndViews) {
  const std::uint64_t whole = new_rw({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Reply window = call(kRwRefAt, Args().rw(whole).u64(2).u64(4));
  // The reply is optional, so its flag byte must be read past before the handle, or handle() would
  // start one byte too early.
  window.flag();
  const std::uint64_t a = call(kByteArrayNew, Args().u64(window.handle())).handle();
  // Reading the data is not bound by the window of four: it runs from the window's start to the
  // end of the underlying buffer, 10 - 2 = 8 bytes. into_vec keeps to the window.
  EXPECT_EQ(call(kByteArrayData, Args().array(a).none()).payload, (Bytes{1, 8, 0, 0, 0, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(into_vec(kByteArrayIntoVec, a), (Bytes{2, 3, 4, 5}));
  // Nine bytes from position 2 would end at 11, past the ten of the underlying buffer, so nothing
  // is written.
  EXPECT_EQ(call(kByteArrayData, Args().array(a).u8(1).bytes(Bytes(9, 1))).payload, Bytes{0});

  const std::uint64_t copy = call(kByteArrayDeepClone, Args().array(a)).handle();
  // The clone has a buffer of its own, so this write leaves position 2 of the first buffer at 2.
  call(kByteArrayData, Args().array(copy).u8(1).bytes({0xCC}));
  EXPECT_EQ(call(kRwReadU8, Args().rw(whole).u64(2)).payload, (Bytes{1, 2}));
  EXPECT_EQ(into_vec(kByteArrayIntoVec, copy), (Bytes{0xCC, 3, 4, 5}));

  const std::uint64_t other = new_rw({9, 9});
  // The array is lent but the new view is handed over, so the two handles are passed differently,
  // and the second is unusable afterwards.
  EXPECT_TRUE(call(kByteArraySetBytes, Args().array(a).u64(other)).ok());
  EXPECT_EQ(into_vec(kByteArrayIntoVec, a), (Bytes{9, 9}));
  EXPECT_EQ(call(kRwLen, Args().u64(other)).action, QUVO_REPLY_PANIC);  // taken over
  const std::uint64_t view = call(kByteArrayGetBytes, Args().array(a)).handle();
  EXPECT_EQ(into_vec(kRwIntoVec, view), (Bytes{9, 9}));
}

TEST(EmptyRows, RunOnTheWorkerPool) {
  for (int id : {kBroadCastEmpty, kByteArrayEmpty, kHeaderEmpty}) {
    SCOPED_TRACE(id);
    Reply made = call_posted(id);
    ASSERT_TRUE(made.ok());
    const std::uint64_t h = made.handle();
    // Each record type has its own into_vec row, which must match the type of the handle just
    // made.
    const int into = id == kBroadCastEmpty ? kBroadCastIntoVec : id == kByteArrayEmpty ? kByteArrayIntoVec : kHeaderIntoVec;
    EXPECT_EQ(into_vec(into, h), Bytes{});
  }
  const std::uint64_t header = call_posted(kHeaderEmpty).handle();
  // An empty header treats its fields as the short one does: a one-byte field answers absent,
  // while the length fails with a panic reply.
  EXPECT_EQ(call(kHeaderReportId, Args().header(header).u8(1).u8(1)).payload, Bytes{0});
  EXPECT_EQ(panic_text(call(kHeaderLen, Args().header(header).none())), "sta_len not found in HidReportHeader");
  const std::uint64_t array = call_posted(kByteArrayEmpty).handle();
  // Reading an empty array succeeds with a present list of no bytes, but writing even one byte is
  // refused because there is no room for it.
  EXPECT_EQ(call(kByteArrayData, Args().array(array).none()).payload, (Bytes{1, 0, 0, 0, 0}));
  EXPECT_EQ(call(kByteArrayData, Args().array(array).u8(1).bytes({1})).payload, Bytes{0});
}

}  // namespace
