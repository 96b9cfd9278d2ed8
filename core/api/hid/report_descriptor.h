// HID report descriptors: a parser for the raw descriptor of one interface, and the digest that
// the device registry keeps of it (every report with an id, its size and its collection usages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quvo::hid {

// One report of one interface.
struct HidReportInfo {
  std::uint8_t report_id = 0;
  // Length in bytes as the report travels, the report-id byte included.
  std::size_t size = 0;
  // Usage page << 16 | usage id of every collection around every non-constant field, outermost
  // collection first, once per field (so repeats stay).
  std::vector<std::uint32_t> usages;

  // HidReportInfo { report_id: 33, size: 64, usages: [4278190081, ...] }
  std::string debug() const;
  friend bool operator==(const HidReportInfo&, const HidReportInfo&) = default;
};

// The digest of one interface's descriptor: its reports with an id, by kind, in descriptor order.
struct HidReportDescriptor {
  std::vector<HidReportInfo> input_reports;
  std::vector<HidReportInfo> output_reports;
  std::vector<HidReportInfo> feature_reports;

  std::string debug() const;
  friend bool operator==(const HidReportDescriptor&, const HidReportDescriptor&) = default;
};

inline constexpr std::string_view kParseReportDescriptorFailed = "Failed to parse report descriptor";

// What the parser makes of a descriptor.
namespace rd {

enum class ReportKind { Input, Output, Feature };
enum class FieldKind { Variable, Array, Constant };

// A run of usages first..last (page << 16 | id), a single usage when first == last.
struct UsageRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint64_t count() const { return std::uint64_t{last} - first + 1; }
};

struct Collection {
  std::uint32_t type = 0;  // the Collection item's data (0 physical, 1 application, ...)
  std::vector<UsageRange> usages;
  int parent = -1;  // index into ParsedReportDescriptor::collections, -1 at top level
  std::uint64_t usage_count_with_ancestors = 0;
};

// The fields made by one main item: a Variable item makes `count` fields (one per report count)
// of `bits_each` bits, an Array or Constant item one field of count * bits_each bits.
struct FieldGroup {
  FieldKind kind = FieldKind::Variable;
  std::uint64_t count = 0;      // number of fields
  std::uint64_t bits = 0;       // bits of all the group's fields together
  int collection = -1;          // innermost enclosing collection, -1 when none
};

struct Report {
  std::optional<std::uint8_t> report_id;
  std::uint64_t bits = 0;  // 8 for the id byte when there is an id, plus the fields' bits
  std::vector<FieldGroup> fields;
};

struct ParsedReportDescriptor {
  std::vector<Report> input_reports;
  std::vector<Report> output_reports;
  std::vector<Report> feature_reports;
  std::vector<Collection> collections;
};

// Upper bound on the usage entries of one digest; a descriptor asking for more is refused.
inline constexpr std::uint64_t kMaxDigestUsages = std::uint64_t{1} << 20;
// Deepest nesting of Push items.
inline constexpr std::size_t kMaxGlobalStackDepth = 16;

}  // namespace rd

// Parses a raw report descriptor. Never reads outside `bytes`. nullopt when the bytes are not a
// descriptor it can parse; `why` (when given) then says what was wrong, for diagnostics only.
std::optional<rd::ParsedReportDescriptor> parse_report_descriptor(std::span<const std::uint8_t> bytes,
                                                                  std::string* why = nullptr);

// The digest of a parsed descriptor. Cannot fail.
HidReportDescriptor build_report_infos(const rd::ParsedReportDescriptor& parsed);

// parse_report_descriptor followed by build_report_infos; nullopt where parsing fails (the HID
// layer then fails with kParseReportDescriptorFailed).
std::optional<HidReportDescriptor> digest_report_descriptor(std::span<const std::uint8_t> bytes);

}  // namespace quvo::hid
