// Backup files: the byte layout, a device read into a file and files written back to a device,
// against the real core library and simulated devices.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/sim_device.h"
#include "utilitys/files/quvo_bak.h"

using namespace quvo::app;
using namespace quvo::app::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters without the terminating zero, so a caller that needs one has to add it or
// pad.
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Builds the smallest valid file: 27 characters of text, zeros up to offset 63, then one product
// byte at offset 64, 65 bytes in all. The padding also supplies the zero that ends the text at
// offset 27.
Bytes header(std::uint8_t product) {
  Bytes out = text_bytes("Quvo Device Backup File 1.0");
  out.resize(64, 0);
  out.push_back(product);
  return out;
}

// One segment as the file holds it.
Bytes seg(std::uint8_t key, std::uint8_t index, const Bytes& data) {
  // The length is written as four bytes, lowest first, and counts only the data, not the 6-byte
  // head. For example seg(0x10, 1, {9, 8, 7}) gives 10 01 03 00 00 00 09 08 07.
  const auto n = static_cast<std::uint32_t>(data.size());
  Bytes out{key, index, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Joins the parts with no padding or separator, so the offset of a segment is 65 plus the sizes of
// the segments before it.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

// ---- The byte layout ---------------------------------------------------------------------------

TEST(QuvoBakFormat, ParsesOrRejectsWholeFiles) {
  // Both changed bytes lie behind the zero at offset 27, so the header text still reads the same
  // and the file has to be accepted.
  Bytes junk_after_zero = header(7);
  junk_after_zero[40] = 'x';
  junk_after_zero[63] = 0xFF;
  Bytes no_zero = header(7);
  // Offset 27 is the first byte after the text. Filling from there to offset 63 leaves no zero in
  // the header, while the product byte at 64 stays untouched.
  std::fill(no_zero.begin() + 27, no_zero.begin() + 64, 'z');
  Bytes other_header = header(7);
  other_header[26] = '1';  // "... File 1.1"
  Bytes short_file = header(0x34);
  short_file.pop_back();
  // The head claims 0xFFFFFFFF data bytes. Adding the 6 head bytes in 32 bits would wrap to 5,
  // which is less than the 9 bytes present, so a bounds check done that way would let the segment
  // through.
  Bytes wrapped = cat({header(1), Bytes{0x10, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}});

  struct Case {
    const char* name;
    Bytes file;
    std::optional<std::size_t> segments;  // none: rejected
    std::string reason = {};
  };
  // Offsets in the reasons count from the start of the file: a 65-byte header and a 7-byte first
  // segment put the second one at 72. A segment of length 0 is valid, and a key without a section
  // is still counted, since parsing checks the layout only.
  const std::vector<Case> cases = {
      {"65 bytes exactly", header(0x34), 0},
      {"64 bytes", short_file, std::nullopt, "shorter than 65 bytes"},
      {"junk after the header's zero", junk_after_zero, 0},
      {"header without zero", no_zero, std::nullopt, "no end within the first 64 bytes"},
      {"another header text", other_header, std::nullopt, "header text is not"},
      {"empty and full segments", cat({header(1), seg(0x03, 0, {}), seg(0x10, 1, {9, 8, 7})}), 2},
      {"last segment cut short", cat({header(1), seg(0x10, 0, {1}), Bytes{0x10, 1, 5, 0, 0, 0, 1, 2}}), std::nullopt,
       "segment at offset 72 is cut short"},
      {"fewer than 6 bytes left", cat({header(1), seg(0x10, 0, {1}), Bytes{0x10, 1, 0}}), std::nullopt, "cut short"},
      {"n = 0xFFFFFFFF", wrapped, std::nullopt, "segment at offset 65 is cut short"},
      {"unknown key kept", cat({header(1), seg(0x7E, 3, {1, 2, 3}), seg(0x10, 0, {4})}), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QuvoBakParse parsed = QuvoBakFile::parse(c.file);
    // Has to be an assertion, because the lines below dereference the parsed file. A mismatch
    // therefore ends the whole test, and the cases after it do not run.
    ASSERT_EQ(parsed.file.has_value(), c.segments.has_value()) << parsed.reason;
    if (!c.segments) {
      EXPECT_NE(parsed.reason.find(c.reason), std::string::npos) << parsed.reason;
      // The two entry points must agree: what parse rejects with a reason, fromBytes rejects with
      // an empty result.
      EXPECT_FALSE(QuvoBak::fromBytes(c.file).has_value());
      continue;
    }
    EXPECT_EQ(parsed.file->segments.size(), *c.segments);
    EXPECT_EQ(parsed.file->header, "Quvo Device Backup File 1.0");
    EXPECT_EQ(parsed.file->productId, c.file[64]);
    // Writing puts zeros back at offsets 40 and 63, so this one input cannot come back byte for
    // byte.
    if (c.file == junk_after_zero) continue;  // the bytes written always carry the clean header
    EXPECT_EQ(parsed.file->bytes(), c.file) << "bytes(fromBytes(x)) == x";
  }
}

// A segment is parsed from the front of a longer buffer, which is how a file of several segments
// can be walked: length() tells how far to move on.
TEST(QuvoBakFormat, SegmentsKeepTheirHeadAndReadOnlyTheirPrefix) {
  const QuvoBakSegment made(0x17, 2, Bytes{4, 'a', 0});
  EXPECT_EQ(made.bytes(), seg(0x17, 2, {4, 'a', 0}));
  // 6 head bytes plus 3 data bytes.
  EXPECT_EQ(made.length(), 9u);

  // 15 bytes, of which the first segment owns 8. The data check below shows that nothing of the
  // second segment leaks into it.
  const Bytes two = cat({seg(0x11, 5, {1, 2}), seg(0x12, 0, {3})});
  const auto first = QuvoBakSegment::fromBytes(two);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->key(), 0x11);
  EXPECT_EQ(first->index(), 5);
  EXPECT_EQ(Bytes(first->data().begin(), first->data().end()), (Bytes{1, 2}));
  // The head promises 3 data bytes but only 2 follow.
  EXPECT_FALSE(QuvoBakSegment::fromBytes(Bytes{0x11, 0, 3, 0, 0, 0, 1, 2}).has_value());

  QuvoBakFile file;
  // The file has one byte for the product, so 0x1234 is written as 0x34. The header member is
  // ignored on writing, and the fixed text goes out instead.
  file.productId = 0x1234;
  file.header = "anything";
  EXPECT_EQ(file.bytes(), header(0x34));
}

// ---- Devices -----------------------------------------------------------------------------------

namespace {

class QuvoBakDevice : public ::testing::Test {
 protected:
  void SetUp() override { ensureLibrary(); }

  // The section table itself supplies the selection, so a section added there is selected here
  // without a change to the tests.
  static std::vector<std::uint8_t> every_section() {
    std::vector<std::uint8_t> all;
    for (const auto& s : quvoBakSections()) all.push_back(s.api);
    return all;
  }
};

using TextItem = hidsim::FirmwareModel::TextItem;
using Request = hidsim::FirmwareModel::Request;

// Keeps the order in which the firmware model recorded the requests, whatever their index or
// status.
std::vector<Request> requests_of(const SimDevice& dev, std::uint8_t cmd) {
  std::vector<Request> out;
  for (const auto& r : dev.fw->requests())
    if (r.cmd == cmd) out.push_back(r);
  return out;
}

}  // namespace

TEST_F(QuvoBakDevice, BackupOfASmallDeviceIsTheFileByteForByte) {
  SimDevice dev("BAK-FIXTURE", 0x1234);
  const Bytes options{1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes key0{0x10, 0, 1, 1}, key1{0x11, 0, 2, 2, 2};
  const Bytes script(70, 0x5C);
  const Bytes asset{1, 0, 0, 0, 8, 0, 8, 0};
  // 0x11 is announced but not selected below; 0x01 has no section.
  dev.fw->set_record(0x00, 0, device_info_bytes({0x01, 0x20, 0x1A, 0x17, 0x16, 0x11, 0x10, 0x03}));
  dev.fw->set_record(0x03, 0, options);
  dev.fw->set_list(0x10, {key0, key1});
  dev.fw->set_list(0x11, {{9, 9}});
  dev.fw->set_text_list(0x17, {TextItem{2, text_bytes("hi")}});
  dev.fw->set_text_list(0x16, {TextItem{3, {'p', 0, 'w', 0}}});
  dev.fw->set_store(0x1A, 0, script);
  dev.fw->set_store(0x20, 2, asset);

  std::vector<std::uint8_t> selection = every_section();
  std::erase(selection, std::uint8_t{0x11});
  const auto bak = await(QuvoBak::fromDevice(dev.device(), selection));
  ASSERT_TRUE(bak.has_value());
  // The object in memory keeps the full product id; only the written file cuts it to its low byte,
  // 0x34.
  EXPECT_EQ(bak->productId, 0x1234);
  // The segments follow ascending keys although the device announces its list nearly in reverse.
  // The text from list 0x17 is filed under 0x16 and the one from 0x16 under 0x17, each with its
  // encoding as the first data byte. The asset keeps its slot number 2 as its index.
  const Bytes expected = cat({header(0x34), seg(0x03, 0, options), seg(0x10, 0, key0), seg(0x10, 1, key1),
                              seg(0x16, 0, {2, 'h', 'i'}), seg(0x17, 0, {3, 'p', 0, 'w', 0}), seg(0x1A, 0, script),
                              seg(0x20, 2, asset)});
  EXPECT_EQ(bak->bytes(), expected);
  EXPECT_TRUE(requests_of(dev, 0x11).empty()) << "a section not selected is not read";
  for (const auto& r : requests_of(dev, 0x20)) EXPECT_NE(r.index, 0) << "display-asset slot 0 is never read";

  // Nothing chosen: the 65-byte file.
  const auto none = await(QuvoBak::fromDevice(dev.device(), {}));
  // An empty selection is a successful backup without segments, distinct from the empty optional
  // that reports a failure.
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->bytes(), header(0x34));

  // No device information: no backup at all.
  dev.fw->set_record(0x00, 0, device_info_bytes({0x03}), 0x3F);
  // The selection is the one that succeeded above, so the result depends on the device information
  // alone.
  EXPECT_FALSE(await(QuvoBak::fromDevice(dev.device(), selection)).has_value());
}

// The segments are deliberately out of key and index order, so the test also shows that a restore
// follows the order of the file.
TEST_F(QuvoBakDevice, RestoreSendsEachSegmentWithItsSectionsCommand) {
  SimDevice dev("BAK-RESTORE");
  // The lists need entries at the indexes written below. Both texts start with encoding 3, so a
  // change to another encoding can be seen afterwards.
  dev.fw->set_text_list(0x17, {TextItem{3, {}}, TextItem{3, {}}});
  dev.fw->set_text_list(0x16, {TextItem{4, {}}});
  dev.fw->set_list(0x10, {{0}, {0}});
  dev.fw->set_list(0x22, {{0}});
  const auto bak = QuvoBak::fromBytes(cat({header(1), seg(0x16, 1, {2, 0xC4, 0xE3}), seg(0x7E, 0, {1, 2}),
                                           seg(0x17, 0, {4, 'p', 'w', '1', 0}), seg(0x10, 1, {0xAB, 0xCD}),
                                           seg(0x22, 0, {7, 7, 7, 7}), seg(0x16, 0, {3, 'a', 0})}));
  ASSERT_TRUE(bak.has_value());
  int marks = 0;
  const RestoreReport report = await(bak->writeToDevice(dev.device(), {[&] { ++marks; }, {}}));
  EXPECT_EQ(report.end, RestoreReport::End::done);
  // The mark is called once for the whole run, not once for each of the five records.
  EXPECT_EQ(marks, 1);
  // Key 0x16 occurs twice and counts as one section, which with 0x17, 0x10 and 0x22 makes four.
  // The skipped segment counts in neither number.
  EXPECT_EQ(report.message().toStdString(), "Restore done: 5 records of 4 sections written");

  struct Sent {
    std::uint8_t cmd, index, status;
    Bytes payload;
    bool operator==(const Sent&) const = default;
  };
  std::vector<Sent> sent;
  // All commands are taken, not just those of one section, so the exact comparison below would
  // also fail on an extra request or a different order.
  for (const auto& r : dev.fw->requests()) sent.push_back({r.cmd, r.index, r.status, r.payload});
  // Texts are stored under 0x16 and go out as 0x17, passwords the other way round; a text's
  // encoding byte travels in the status field. The unknown key 0x7E is skipped.
  const std::vector<Sent> expected = {{0x17, 1, 2, {0xC4, 0xE3}}, {0x16, 0, 4, {'p', 'w', '1', 0}},
                                      {0x10, 1, 0, {0xAB, 0xCD}}, {0x22, 0, 0, {7, 7, 7, 7}},
                                      {0x17, 0, 3, {'a', 0}}};
  EXPECT_EQ(sent, expected);
  // Entry 1 went from encoding 3 to 2, the first data byte of its segment, and that byte is not
  // part of the stored text.
  EXPECT_EQ(dev.fw->text_list(0x17), (std::vector<TextItem>{{3, {'a', 0}}, {2, {0xC4, 0xE3}}}))
      << "the device keeps each text with the encoding it was sent in";
}

TEST_F(QuvoBakDevice, RestoreSkipsASlotThatDoesNotAnswerAndCountsRefusals) {
  SimDevice dev("BAK-SLOTS");
  dev.fw->set_store(0x1A, 0, Bytes(16, 0));
  dev.fw->set_store(0x1A, 1, Bytes(16, 0));
  // Only slot 1 is silent, and it comes first in the file, so the run has to go on past it to
  // reach slot 0 of the same section.
  dev.fw->set_fault(0x1A, 1, hidsim::FirmwareModel::Fault::silence(-1));
  dev.fw->set_list(0x10, {{0}});  // index 1 answers the list's end status: not accepted
  const Bytes image(100, 0x42);
  const auto bak = QuvoBak::fromBytes(
      cat({header(1), seg(0x1A, 1, image), seg(0x1A, 0, image), seg(0x10, 0, {1}), seg(0x10, 1, {2})}));
  ASSERT_TRUE(bak.has_value());
  const RestoreReport report = await(bak->writeToDevice(dev.device()), 30s);
  EXPECT_EQ(report.message().toStdString(), "Restore done: 3 records of 2 sections written, 1 record not accepted by the device");
  EXPECT_TRUE(dev.fw->page_writes(0x1A, 1).empty()) << "a slot that gave nothing is not written";
  const auto pages = dev.fw->page_writes(0x1A, 0);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.front().first, 0u) << "written from offset 0";
  const Bytes stored = dev.fw->store(0x1A, 0);
  // The store began with 16 bytes, so the restore must have enlarged it. The assertion also keeps
  // the copy of 100 bytes below from running past its end.
  ASSERT_GE(stored.size(), image.size());
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 100), image);
}

TEST_F(QuvoBakDevice, RestoreRefusesATextWithoutEncodingAndASecondRunGoesOnItsOwn) {
  SimDevice dev("BAK-REFUSE");
  dev.fw->set_list(0x10, {{0}, {0}});
  // The layout is valid, so parsing succeeds, and the refusal comes only from writeToDevice. The
  // good key segment stands first to show that the whole file is checked before anything is sent.
  const auto empty_text = QuvoBak::fromBytes(cat({header(1), seg(0x10, 0, {1}), seg(0x19, 4, {})}));
  ASSERT_TRUE(empty_text.has_value());
  int marks = 0;
  const RestoreReport refused = await(empty_text->writeToDevice(dev.device(), {[&] { ++marks; }, {}}));
  EXPECT_EQ(refused.message().toStdString(), "Restore refused: section Script names, index 4 is empty");
  EXPECT_EQ(marks, 0) << "no unsaved mark";
  EXPECT_EQ(dev.fw->request_count(), 0u) << "nothing sent";

  const auto keys = QuvoBak::fromBytes(cat({header(1), seg(0x10, 0, {1}), seg(0x10, 1, {2})}));
  ASSERT_TRUE(keys.has_value());
  // A second run started while the first one writes is a sequence of its own: both write all.
  const auto first = keys->writeToDevice(dev.device());
  // The first run's future is kept and awaited only after the second, so the two runs overlap.
  const RestoreReport second = await(keys->writeToDevice(dev.device()));
  EXPECT_EQ(second.message().toStdString(), "Restore done: 2 records of 1 section written");
  EXPECT_EQ(await(first).message().toStdString(), "Restore done: 2 records of 1 section written");
  // Two runs of two segments each; the refused restore before them added none.
  EXPECT_EQ(dev.fw->request_count(), 4u);
  EXPECT_EQ(dev.fw->list(0x10), (std::vector<Bytes>{{1}, {2}}));
}

// Five segments against a device that leaves after three requests, so at least two are still
// waiting when it goes.
TEST_F(QuvoBakDevice, RestoreStopsAtTheFirstSegmentAfterTheDeviceLeft) {
  SimDevice dev("BAK-UNPLUG");
  dev.fw->set_list(0x10, {{0}, {0}, {0}, {0}, {0}});
  const auto bak = QuvoBak::fromBytes(cat({header(1), seg(0x10, 0, {1}), seg(0x10, 1, {2}), seg(0x10, 2, {3}),
                                           seg(0x10, 3, {4}), seg(0x10, 4, {5})}));
  ASSERT_TRUE(bak.has_value());
  dev.fw->unplug_after_requests(3);
  const hidsim::DeviceId sim = dev.sim;
  // The second callback tells the run whether the device is still there. It asks the simulator
  // directly, so the answer does not depend on when the library announces the departure. The mark
  // callback is left empty, which is allowed.
  const RestoreReport report =
      await(bak->writeToDevice(dev.device(), {{}, [sim] { return hidsim::is_plugged(sim); }}), 30s);
  EXPECT_EQ(report.message().toStdString(), "Restore stopped at Keys: 3 records of 1 section written, 1 record not accepted by the device, the device left");
  const auto sent = dev.fw->requests();
  // An assertion, since back() needs a request to look at. Indexes 0, 1 and 2 were sent; 3 and 4
  // never reached the device.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.back().index, 2) << "nothing sent after the departure";
}
