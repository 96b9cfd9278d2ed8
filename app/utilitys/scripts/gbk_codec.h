// GBK through ICU: encoding text for `gbk` data blocks (characters GBK cannot hold become ICU's
// substitute) and strict decoding of one two-byte character, which refuses an invalid pair.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace quvo::app::scripts {

void appendGbk(std::vector<std::int64_t>& out, QStringView text);
std::optional<QString> decodeGbkPair(std::uint8_t lead, std::uint8_t trail);

}  // namespace quvo::app::scripts
