// The picture storages against a simulated device: loading, adding, removing, clearing and the
// device's refusals, read back byte for byte from the device's side.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "img_codec_support.h"
#include "support/sim_device.h"
#include "utilitys/img_codec/image_assets_codec.h"
#include "utilitys/img_codec/image_list_data.h"
#include "utilitys/streams/memory_stream_async.h"

namespace quvo::app {
namespace {

using namespace std::chrono_literals;
using namespace test;
namespace hidsim = quvo::hidsim;
using Bytes = ImageBytes;

// The simulated device keeps its storages under this command; with it, 1 selects the user storage
// and 0 the built-in one.
constexpr std::uint8_t kCmd = 0x20;

// Transfers of whole storages: a longer default wait.
template <class T>
T await(const Future<T>& future, std::chrono::milliseconds timeout = 20s) {
  // The qualified name is needed: a plain await here would find this function itself and recurse.
  return test::await(future, timeout);
}

// An uncompressed entry of exactly `length` bytes (a multiple of 4, at least 16).
Bytes rawEntry(std::size_t length, std::uint8_t seed) {
  // The length includes the header: 5000 bytes leave (5000 - 12) / 2 = 2494 pixels. A length that
  // is a multiple of 4 needs no padding, which keeps the entry at exactly the size asked for.
  const std::size_t pixels = (length - kDisplayHeaderSize) / 2;
  DisplayEntry entry;
  entry.width = static_cast<std::uint16_t>(pixels);
  entry.height = 1;
  // The cast wraps the pattern at 256. Neighbouring bytes differ by 7, so data written at a
  // shifted address does not compare equal.
  for (std::size_t i = 0; i < 2 * pixels; ++i) entry.body.push_back(static_cast<std::uint8_t>(seed + i * 7));
  return entry.bytes();
}
Bytes bytesOf(const DisplayData& record) {
  const QByteArray raw = record.intoVec();
  return Bytes(raw.begin(), raw.end());
}

// Each test gets its own simulated device, while the picture lists are shared by the whole process
// through getInstance. They are therefore cleared before and after each test, so that no entries
// or write permission carry over.
class ImgCodecList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is static, so each test's device has a serial number of its own.
    sim_ = std::make_unique<SimDevice>("IMG-" + std::to_string(++serial_), 0x0001,
                                       hidsim::descriptors::protocol_22(), nullptr);
    fw_ = sim_->fw.get();
    ImageListData::clearAll();
  }
  void TearDown() override {
    // The lists are cleared while the simulated device still exists, and fw_ is dropped before
    // sim_, which owns the model it points to.
    ImageListData::clearAll();
    fw_ = nullptr;
    sim_.reset();
  }

  QuvoDevice device() const { return sim_->device(); }
  ImageListData& user() { return ImageListData::getInstance(ImageListStorageIndex::user); }
  // Returns a copy, so a test can keep the contents from before a write and compare them with
  // those after it.
  Bytes stored() const { return fw_->store(kCmd, 1); }
  // The English texts are fixed because the tests compare whole messages.
  static l10n::AppL10n texts() { return l10n::AppL10n(std::make_shared<l10n::AppLocalizationsEn>()); }

  // Loads the user storage and waits until it is done.
  void load(ImageListData& list) {
    await(list.init(device()));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(list.status(), ImageListStatus::done);
  }
  // A reload started by the list itself: done, and writable again once the transfer is over.
  bool waitUntilLoaded(ImageListData& list) {
    // The status alone is not enough: writing is allowed again only after the transfer is over,
    // and a change started before that could be turned away.
    return process_events_until(
        [&] { return list.status() == ImageListStatus::done && *ImageListData::canWrite().value(); }, 20s);
  }

  static inline int serial_ = 0;
  std::unique_ptr<SimDevice> sim_;
  hidsim::FirmwareModel* fw_ = nullptr;
};

const RasterImage kRedImage = imageOf(2, 2, {run(0xF800, 4)});
// 30 pixels in two colours: a table of 4 bytes, two runs of 3 and the end marker make a 12-byte
// body, 24 bytes with the header. kRedImage takes 12 + 8 = 20.
const RasterImage kStripes = imageOf(6, 5, {run(0x07E0, 10) + run(0x001F, 20)});

TEST_F(ImgCodecList, LoadsTheEntriesOfEachStorage) {
  fw_->set_display_assets(1, entryOf(kRedImage) + entryOf(kStripes));
  fw_->set_display_assets(0, entryOf(kStripes));
  load(user());
  EXPECT_EQ(user().capacity(), hidsim::FirmwareModel::kDisplayAreaSize);
  ASSERT_EQ(user().images().value()->size(), 2u);
  EXPECT_EQ(bytesOf(user().images().value()->at(0)->data), entryOf(kRedImage));
  EXPECT_EQ(bytesOf(user().images().value()->at(1)->data), entryOf(kStripes));
  EXPECT_EQ(pixelsOf(user().images().value()->at(1)->image.frames[0].image), pixelsOf(kStripes.frames[0].image));
  EXPECT_FALSE(QImage::fromData(user().images().value()->at(0)->preview, "PNG").isNull());
  // The used length counts headers and padding as well: 20 + 24 = 44 bytes.
  EXPECT_EQ(user().usedLen(), entryOf(kRedImage).size() + entryOf(kStripes).size());
  EXPECT_TRUE(*ImageListData::canWrite().value());
  EXPECT_FALSE(user().loading().value().has_value());

  auto& builtin = ImageListData::getInstance(ImageListStorageIndex::builtin);
  load(builtin);
  ASSERT_EQ(builtin.images().value()->size(), 1u);
  EXPECT_EQ(bytesOf(builtin.images().value()->at(0)->data), entryOf(kStripes));
}

TEST_F(ImgCodecList, StorageWithoutImagesListsNothingAndAllowsWriting) {
  // These four bytes yield no entry. The load still ends as done, so an empty storage can receive
  // its first picture.
  fw_->set_display_assets(1, Bytes{7, 1, 0, 0});
  load(user());
  EXPECT_TRUE(user().images().value()->empty());
  EXPECT_TRUE(*ImageListData::canWrite().value());
}

TEST_F(ImgCodecList, AddWritesFromThePageOfTheFirstNewByte) {
  // 5000 bytes end inside the second 4096-byte page, so the new entry begins in the middle of a
  // page that already holds data.
  const Bytes first = rawEntry(5000, 3);
  fw_->set_display_assets(1, first);
  load(user());
  ASSERT_EQ(user().usedLen(), 5000u);
  const Bytes before = stored();

  // An empty result means success; otherwise it holds the message for the user.
  const auto added = await(user().add(*ImageAssetsCodec::encodeDisplayData(kStripes), texts()));
  EXPECT_FALSE(added.has_value()) << added->toStdString();
  const auto writes = fw_->page_writes(kCmd, 1);
  ASSERT_FALSE(writes.empty());
  // The page of byte 5000 starts at 4096, so the write repeats the last 904 bytes of the first
  // entry before the new one. The comparison of the first 5000 bytes below shows that they kept
  // their values.
  EXPECT_EQ(writes.front().first, 4096u);
  for (const auto& [address, chunk] : writes) EXPECT_GE(address, 4096u);
  const Bytes after = stored();
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 5000, after.begin()));
  const Bytes entry = entryOf(kStripes);
  EXPECT_TRUE(std::equal(entry.begin(), entry.end(), after.begin() + 5000));
  EXPECT_EQ(user().images().value()->size(), 2u);
  EXPECT_DOUBLE_EQ(*user().images().value()->back()->progress->value(), 1.0);
  EXPECT_TRUE(*ImageListData::canWrite().value());
}

TEST_F(ImgCodecList, AddFillsTheStorageExactlyAndRefusesMore) {
  const Bytes entry = entryOf(kRedImage);  // 20 bytes
  // The area is cut to one page of 4096 bytes: 4076 are taken and the 20 left are exactly one more
  // kRedImage.
  fw_->set_display_assets(1, rawEntry(4096 - entry.size(), 9), 4096);
  load(user());
  EXPECT_FALSE(await(user().add(*ImageAssetsCodec::encodeDisplayData(kRedImage), texts())).has_value());
  const Bytes full = stored();
  EXPECT_TRUE(std::equal(entry.begin(), entry.end(), full.end() - 20));

  // The number of writes is noted first to show that the refusal comes before anything is sent to
  // the device.
  const std::size_t writes = fw_->page_writes(kCmd, 1).size();
  const auto refused = await(user().add(*ImageAssetsCodec::encodeDisplayData(kRedImage), texts()));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, "Not enough space: need 20 bytes, but only 0 bytes left");
  EXPECT_EQ(fw_->page_writes(kCmd, 1).size(), writes);
  EXPECT_EQ(user().images().value()->size(), 2u);
  EXPECT_TRUE(*ImageListData::canWrite().value());
}

TEST_F(ImgCodecList, RemovingTheFirstEntryWritesTheRestFromTheStart) {
  fw_->set_display_assets(1, entryOf(kRedImage) + entryOf(kStripes));
  load(user());
  EXPECT_TRUE(await(user().remove(0)));
  const auto writes = fw_->page_writes(kCmd, 1);
  ASSERT_FALSE(writes.empty());
  // Everything behind the removed entry moves forward, so with the first one gone the write starts
  // at address 0.
  EXPECT_EQ(writes.front().first, 0u);
  const Bytes entry = entryOf(kStripes);
  const Bytes now = stored();
  EXPECT_TRUE(std::equal(entry.begin(), entry.end(), now.begin()));
  // The byte after the last entry must be 0. The old second entry reached from 20 to 44, so
  // without this its remains from byte 24 on would follow the moved entry.
  EXPECT_EQ(now[entry.size()], 0);
  ASSERT_EQ(user().images().value()->size(), 1u);
  // One entry is left, so index 1 is just past the end; this and a negative index give false.
  EXPECT_FALSE(await(user().remove(1)));
  EXPECT_FALSE(await(user().remove(-1)));
}

TEST_F(ImgCodecList, FailedWritesReloadWhatTheDeviceHolds) {
  fw_->set_display_assets(1, entryOf(kRedImage));
  load(user());
  fw_->fail_display_assets_write(1);
  const auto added = await(user().add(*ImageAssetsCodec::encodeDisplayData(kStripes), texts()));
  EXPECT_EQ(added, std::optional<QString>("Write failed"));
  // After a failed write the list reads the device again by itself, and the failed call returns
  // before that is over. Checking without this wait could see the list in between.
  ASSERT_TRUE(waitUntilLoaded(user()));
  ASSERT_EQ(user().images().value()->size(), 1u);
  EXPECT_EQ(bytesOf(user().images().value()->at(0)->data), entryOf(kRedImage));

  // The fault is set again for the removal, which must bring the picture back through the same
  // reload.
  fw_->fail_display_assets_write(1);
  EXPECT_FALSE(await(user().remove(0)));
  ASSERT_TRUE(waitUntilLoaded(user()));
  EXPECT_EQ(user().images().value()->size(), 1u);
  EXPECT_TRUE(*ImageListData::canWrite().value());
}

TEST_F(ImgCodecList, ClearCutsOffALoadStillRunning) {
  // Small packets stretch the load over many requests, which leaves time to clear the list in the
  // middle of it.
  fw_->set_read_chunk(16);
  fw_->set_display_assets(1, entryOf(kRedImage) + entryOf(kStripes));
  // From the third request on (probe, first packet, ...) the device answers late.
  hidsim::FirmwareModel::Fault late;
  late.delay = 200ms;
  // The first two requests are answered at once and the later ones after 200 ms, so the third is
  // still open when clear() is called.
  late.skip_requests = 2;
  fw_->set_fault(kCmd, 1, late);
  const auto loaded = user().init(device());
  ASSERT_TRUE(process_events_until([&] { return fw_->request_count() >= 3; }, 10s));
  ASSERT_EQ(user().status(), ImageListStatus::initing);
  user().clear();
  // clear() finishes the caller's future at once, while the transfer underneath runs on until its
  // next packets are answered. That is why lastTransfer() is waited for separately.
  EXPECT_TRUE(loaded.isFinished());
  // The device's packets still arrive; the load is answered "stop" and changes nothing.
  ASSERT_TRUE(process_events_until([&] { return user().lastTransfer().isFinished(); }, 20s));
  EXPECT_EQ(user().status(), ImageListStatus::uninited);
  EXPECT_TRUE(user().images().value()->empty());
  // A cleared list has a capacity of 1, not 0, and stays closed for writing until it is loaded
  // again.
  EXPECT_EQ(user().capacity(), 1u);
  EXPECT_FALSE(*ImageListData::canWrite().value());
  EXPECT_LT(fw_->request_count(), 12u);  // far from the whole area
}

TEST_F(ImgCodecList, AStreamThatStopsKeepsTheEntriesBeforeIt) {
  // The entries take 20 and 24 bytes, so the packets must be small for the break to fall inside
  // the second one.
  fw_->set_read_chunk(16);
  const Bytes first = entryOf(kRedImage);
  fw_->set_display_assets(1, first + entryOf(kStripes));
  // The fourth request (probe and three packets) answers another address: the library stops
  // reading in the middle of the second entry.
  hidsim::FirmwareModel::Fault moved;
  moved.wrong_address = 0x100;
  moved.skip_requests = 3;
  fw_->set_fault(kCmd, 1, moved);
  // The broken stream still ends the load as done, since load() asserts that status; only whole()
  // and canWrite() tell that part of the storage is unknown.
  load(user());
  ASSERT_EQ(user().images().value()->size(), 1u);
  EXPECT_EQ(bytesOf(user().images().value()->at(0)->data), first);
  // Only part of the storage arrived: nothing may be written after that part.
  EXPECT_FALSE(user().whole());
  EXPECT_FALSE(*ImageListData::canWrite().value());
}

// Units go up in steps of 1024, with two decimals from KB on: 1536 / 1024 gives 1.50. The last
// value, 3 * 2^30, is above the range of a signed 32-bit integer.
TEST(ImgCodecListText, BytesToString) {
  EXPECT_EQ(ImageListData::bytesToString(1023), "1023 bytes");
  EXPECT_EQ(ImageListData::bytesToString(1024), "1.00 KB");
  EXPECT_EQ(ImageListData::bytesToString(1536), "1.50 KB");
  EXPECT_EQ(ImageListData::bytesToString(1048576), "1.00 MB");
  EXPECT_EQ(ImageListData::bytesToString(1073741824ull * 3), "3.00 GB");
}

}  // namespace
}  // namespace quvo::app
