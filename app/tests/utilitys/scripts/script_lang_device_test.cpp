// The save action and the script reads against the real library and a simulated device: the
// slot holds the image, quick saves never mix their packets, an unanswered packet is reported,
// a program too long writes nothing, and a saved program reads back into the same bytes.
#include <QApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>

#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "bridge/quvo_device.h"
#include "firmware_model.h"
#include "hidsim_control.h"
#include "utilitys/scripts/assembler.h"
#include "utilitys/scripts/save_action.h"
#include "utilitys/scripts/script_context.h"

#include "qstring_print.h"
#include "script_sim_device.h"

namespace quvo::app::scripts {
namespace {

using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

// Runs saves and reads through SaveAction and a QuvoDevice, then checks the result in the
// simulated firmware's own store and request log. ScriptContext and SaveAction are singletons that
// carry state from one test to the next, so each test that saves calls load() first: it sets the
// device, slot and slot size and drops the program accepted earlier. save() then assembles,
// accepts and invokes, and returns the image the slot should end up with. Sending goes on after
// that, so a test calls waitIdle() before it looks at the store.
class ScriptLangDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptSimDevice& d = ScriptSimDevice::get("SCRIPT-0001");
    fw = d.fw.get();
    dev.emplace(d.id);
  }

  // What the editor does when it shows a slot: read it, take its length, forget the program.
  Bytes load(int slot) {
    // A failed read returns empty bytes and leaves the context on its previous slot.
    auto read = await(dev->getScript(static_cast<std::uint8_t>(slot)));
    if (!read) return {};
    const QByteArray bytes = std::get<1>(*read).intoVec();
    ScriptContext& ctx = ScriptContext::get();
    ctx.device = dev;
    ctx.scriptIndex = slot;
    ctx.slotSize = bytes.size();
    ctx.slotLoaded();
    return Bytes(bytes.begin(), bytes.end());
  }

  // Assembles, accepts and saves; answers the image the slot should hold.
  Bytes save(const QStringList& source) {
    ScriptContext& ctx = ScriptContext::get();
    const AssembleResult r = Assembler::assemble(source);
    EXPECT_TRUE(r.messages.empty());
    ctx.accept(r.instrs, r.blocks());
    SaveAction::instance().invoke();
    // The slot size is dereferenced, so load() must have succeeded before. A program that doesn't
    // fit gives empty bytes here.
    return ScriptImage::layout(r.code(), r.blocks(), *ctx.slotSize).value_or(Bytes{});
  }

  void waitIdle(int slot) {
    ASSERT_TRUE(process_events_until([&] { return !SaveAction::instance().isTransferring(*dev, slot); }, 30s));
  }

  // Counts the requests with command 0x1A for this slot; each comparison adds 0 or 1.
  std::size_t requestsTo(int slot) const {
    std::size_t n = 0;
    for (const auto& rq : fw->requests()) n += rq.cmd == 0x1A && rq.index == slot;
    return n;
  }

  hidsim::FirmwareModel* fw = nullptr;
  std::optional<QuvoDevice> dev;
};

TEST_F(ScriptLangDevice, SavedProgramReadsBackAsTheSameBytes) {
  fw->set_script_slot(0, 1024);
  ASSERT_EQ(load(0), Bytes(1024, 0)) << "the probe answers the slot size";
  QSignalSpy configChanged(&SaveAction::instance(), &SaveAction::configChanged);
  const Bytes image = save({".msg: \"Hi 你好\"", ".start:", "PRESS_GK hidkey_A", "SLEEP 20", "RELEASE_GK hidkey_A",
                            "MOV16 R0 msg", "DJNZ R1 start", "JMP done", "NOP", ".done:", "EXIT"});
  ASSERT_EQ(image.size(), 1020u);
  // Checked before waitIdle(), so the new image and the signal must not depend on the transfer
  // having finished.
  EXPECT_EQ(ScriptContext::get().hexes.value(), image);
  EXPECT_EQ(configChanged.count(), 1);
  waitIdle(0);
  Bytes stored = fw->store(0x1A, 0);
  ASSERT_EQ(stored.size(), 1024u);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 1020), image);
  // The image is four bytes shorter than the slot, and those last four stay zero.
  EXPECT_EQ(Bytes(stored.begin() + 1020, stored.end()), Bytes(4, 0));

  Bytes read = load(0);
  ASSERT_EQ(read, stored);
  MemoryStream stream(read, false);
  auto [instrs, dbs] = Assembler::parseBytes(stream);
  ASSERT_FALSE(instrs.empty());
  // The source ends in EXIT; the END read after it is the zero fill, so it is dropped before
  // listing.
  EXPECT_EQ(instrs.back().opcode(), 0);
  instrs.pop_back();
  for (bool labels : {true, false}) {
    const QString listing = Assembler::disassemble(instrs, dbs, labels);
    const AssembleResult again = Assembler::assemble(listing.split(QLatin1Char('\n')));
    ASSERT_TRUE(again.messages.empty()) << listing.toStdString();
    EXPECT_EQ(ScriptImage::layout(again.code(), again.blocks(), 1024), image) << listing.toStdString();
  }
}

TEST_F(ScriptLangDevice, QuickSavesLeaveTheLastImageWhole) {
  // The 0xEE fill makes any byte the save failed to write stand out from the zeros of an image.
  fw->set_script_slot(1, 64, Bytes(64, 0xEE));
  load(1);
  fw->clear_requests();
  QSignalSpy failed(&SaveAction::instance(), &SaveAction::saveFailed);
  const Bytes first = save({"SLEEP 1"});
  save({"SLEEP 2", "NOP"});  // replaced by the third before it is sent
  const Bytes third = save({".d: 9 8 7", "SLEEP 3", "NOP", "NOP"});
  EXPECT_EQ(ScriptContext::get().hexes.value(), third);
  waitIdle(1);
  EXPECT_EQ(failed.count(), 0);
  const Bytes stored = fw->store(0x1A, 1);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 60), third);

  // Two whole transfers, one after the other: addresses rise from 0 to the page end twice.
  const auto writes = fw->page_writes(0x1A, 1);
  // A packet at address 0 opens a transfer. Exactly two openings show that the second save sent
  // nothing of its own.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].first == 0) starts.push_back(i);
    else EXPECT_GT(writes[i].first, writes[i - 1].first) << "packets of two images interleaved at " << i;
  }
  ASSERT_EQ(starts.size(), 2u);
  // The opening bytes tell the images apart: the first program starts with SLEEP 1, the third with
  // SLEEP 3.
  EXPECT_EQ(Bytes(writes[0].second.begin(), writes[0].second.begin() + 4), Bytes(first.begin(), first.begin() + 4));
  EXPECT_EQ(writes.back().first + writes.back().second.size(), 4096u);
}

TEST_F(ScriptLangDevice, NothingIsWrittenWithoutAProgramOrWhenItIsTooLong) {
  fw->set_script_slot(3, 64);
  load(3);
  fw->clear_requests();
  // A marker value: neither refused save may replace it.
  ScriptContext::get().hexes.set(Bytes{1, 2, 3});
  SaveAction::instance().invoke();  // nothing accepted for this slot yet
  QStringList lines;
  // Each SLEEP takes two bytes, so 30 of them make 60, one more than the 59 that fit.
  for (int i = 0; i < 30; ++i) lines.push_back("SLEEP 1");
  save(lines);  // C + D = 60 > 64 - 5
  // The condition is never true, so this waits the full 200 ms and gives a stray packet time to
  // show up.
  process_events_until([] { return false; }, 200ms);
  EXPECT_EQ(requestsTo(3), 0u);
  EXPECT_EQ(ScriptContext::get().hexes.value(), (Bytes{1, 2, 3}));
}

TEST_F(ScriptLangDevice, UnansweredPacketRaisesSaveFailed) {
  fw->set_script_slot(2, 1024);
  load(2);
  // Ten requests pass before one goes unanswered, so the failure falls inside a running transfer.
  hidsim::FirmwareModel::Fault fault;
  fault.skip_requests = 10;
  fault.silent = 1;
  fw->set_fault(0x1A, 2, fault);
  QSignalSpy failed(&SaveAction::instance(), &SaveAction::saveFailed);
  save({"NOP"});
  ASSERT_TRUE(process_events_until([&] { return failed.count() > 0; }, 30s));
  // The signal's first argument is the slot number.
  EXPECT_EQ(failed.takeFirst().at(0).toInt(), 2);
  waitIdle(2);
  fw->clear_faults();
}

TEST_F(ScriptLangDevice, ReadThatStopsGivesNoScript) {
  fw->set_script_slot(4, 1024);
  fw->set_read_chunk(52);
  // 520 is ten whole chunks of 52, so the read breaks off between chunks, about halfway through
  // the slot. The result must be no value, not a shortened script.
  fw->set_read_stop(0x1A, 4, 520);
  EXPECT_FALSE(await(dev->getScript(4), 30s).has_value());
  fw->set_read_chunk(1000);
}

TEST_F(ScriptLangDevice, ScriptNamesAreListedAndWritten) {
  auto name = [](const char* text) {
    Bytes area(32, 0);
    // Each character fills the low byte of a two-byte unit: "one" lands at offsets 0, 2 and 4, and
    // the rest of the 32 bytes stays zero.
    for (std::size_t i = 0; text[i]; ++i) area[2 * i] = static_cast<std::uint8_t>(text[i]);
    return hidsim::FirmwareModel::Reply{3, area};
  };
  fw->set_script_names({name("one"), name("two")});
  const auto names = await(dev->getScriptNames());
  ASSERT_EQ(names.size(), 2u);
  // Writes the first name over the second, so entry 1 must change from "two" to "one" while the
  // list keeps its length.
  auto renamed = await(dev->setScriptName(1, names[0].deepClone()));
  EXPECT_TRUE(renamed.has_value());
  const auto stored = fw->script_names();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].payload, name("one").payload);
  EXPECT_EQ(stored[1].status, 3);
}

}  // namespace
}  // namespace quvo::app::scripts
