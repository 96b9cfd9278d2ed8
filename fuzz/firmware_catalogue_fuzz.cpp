// Reads arbitrary bytes as a product's firmware catalogue and as bootloader replies: the parser
// either gives a catalogue or refuses it with its format error, a catalogue fit for an upgrade
// only makes request frames within the 64-byte report, and the reply readers stay inside the reply.
// fuzz-sources: app/utilitys/firmware/firmware_config.cpp app/utilitys/firmware/bootloader_frame.cpp
// fuzz-pkg: Qt6Core
// fuzz-flags: -fPIC
//
// Input: the catalogue's bytes; the same bytes cut into 64-byte frames are the replies.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "utilitys/firmware/bootloader_frame.h"
#include "utilitys/firmware/firmware_config.h"

using namespace quvo::app::firmware;

using quvo::fuzz::check;

namespace {

// A request as the bootloader reads it: id, command, length n, n payload bytes, checksum.
void checkRequest(const QByteArray& frame, bool withChecksum = true) {
  check(frame.size() <= frame::kMaxFrame);
  check(frame.size() >= 3 && frame::byteAt(frame, 0) == frame::kReportId);
  const int n = frame::byteAt(frame, 2);
  check(frame.size() == 3 + n + (withChecksum ? 1 : 0));
  if (withChecksum) check(frame::checksumOk(frame));
}

void readReply(const QByteArray& reply) {
  check(frame::status(reply) == (reply.size() > 1 ? frame::byteAt(reply, 1) : -1));
  (void)frame::status(reply, true);
  (void)frame::checksumOk(reply);
  (void)frame::u16be(reply, 3);
  const QByteArray apis = frame::apiList(reply);
  check(apis.size() <= std::max<qsizetype>(reply.size() - 11, 0));
  check(reply.indexOf(apis) >= 0 || apis.isEmpty());
  check(frame::text(reply).size() <= std::max<qsizetype>(reply.size() - 3, 0));
  check(frame::hexBytes(reply).size() == std::max<qsizetype>(3 * reply.size() - 1, 0));
  (void)frame::listBytes(reply);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quvo::fuzz::quietQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  for (qsizetype at = 0; at < bytes.size(); at += frame::kMaxFrame) readReply(bytes.mid(at, frame::kMaxFrame));
  readReply(QByteArray());

  FirmwareConfig config;
  try {
    config = FirmwareConfig::parse(bytes);
  } catch (const CatalogueFormatError& e) {
    check(e.what()[0] != '\0');
    return 0;
  }
  // What was read is written out and read again as the same catalogue.
  const FirmwareConfig again = FirmwareConfig::fromJson(config.toJson());
  check(again.toJson() == config.toJson());
  (void)config.findData(1);
  const Cmd commands = config.commands();
  checkRequest(frame::checkFw(commands.checkFw()));
  checkRequest(frame::executeApp(commands.executeApp()));
  checkRequest(frame::requestInfo());
  checkRequest(frame::enterBootloader());
  if (!config.usableForUpgrade()) return 0;
  checkRequest(frame::eraseFlash(config, 4096));
  checkRequest(frame::verify(config, 4096));
  const QByteArray chunk(frame::kChunk, '\x5A');
  const QByteArray write = frame::writeData(config, 0x1234, chunk);
  check(qsizetype(config.fullWriteFrameLength()) == write.size());
  checkRequest(write, config.withWriteChecksum());
  (void)config.addressesFit(1u << 20);
  return 0;
}
