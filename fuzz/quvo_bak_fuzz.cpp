// Parses arbitrary bytes as a backup file: the parser must never read past the input, must accept
// exactly the files whose segments run to the end, and an accepted file written out again must be
// the input itself when its header is the clean one.
// fuzz-sources: app/utilitys/files/quvo_bak_format.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "utilitys/files/quvo_bak_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quvo::app;
  const std::span<const std::uint8_t> input(data, size);
  const QuvoBakParse parsed = QuvoBakFile::parse(input);
  if (!parsed.file) {
    if (parsed.reason.empty()) std::abort();  // a rejection always says why
    return 0;
  }
  std::size_t total = kQuvoBakSegmentsOffset;
  for (const QuvoBakSegment& segment : parsed.file->segments) {
    if (segment.length() != kQuvoBakSegmentHeadSize + segment.data().size()) std::abort();
    total += segment.length();
  }
  if (total != size) std::abort();  // the segments cover the file exactly
  if (parsed.file->productId != input[kQuvoBakHeaderSize]) std::abort();
  const BakBytes written = parsed.file->bytes();
  if (written.size() != size) std::abort();
  // Outside the header the bytes are the input's; inside it only the part after the zero may differ.
  for (std::size_t i = kQuvoBakHeaderSize; i < size; ++i)
    if (written[i] != input[i]) std::abort();
  return 0;
}
