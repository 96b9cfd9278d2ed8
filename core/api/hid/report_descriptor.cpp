#include "api/hid/report_descriptor.h"

#include <algorithm>
#include <limits>

namespace quvo::hid {
namespace rd {
namespace {

// Item types and tags of the short item prefix (bTag << 4 | bType << 2 | bSize).
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

enum MainTag : std::uint8_t {
  kInput = 0x8,
  kOutput = 0x9,
  kCollection = 0xA,
  kFeature = 0xB,
  kEndCollection = 0xC,
};

enum GlobalTag : std::uint8_t {
  kUsagePage = 0x0,
  kReportSize = 0x7,
  kReportId = 0x8,
  kReportCount = 0x9,
  kPush = 0xA,
  kPop = 0xB,
};

enum LocalTag : std::uint8_t { kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2 };

constexpr std::uint8_t kLongItemPrefix = 0xFE;

struct GlobalState {
  std::uint32_t usage_page = 0;
  std::uint32_t report_size = 0;
  std::uint32_t report_count = 0;
  std::optional<std::uint8_t> report_id;
};

// A usage as written: a 4-byte item carries its own page, a shorter one takes the Usage Page in
// force when the main item that consumes it is read.
struct LocalUsage {
  std::uint32_t value = 0;
  bool extended = false;

  std::uint32_t resolve(std::uint32_t page) const {
    return extended ? value : (page << 16) | (value & 0xFFFF);
  }
};

struct LocalState {
  std::vector<std::pair<LocalUsage, LocalUsage>> usages;  // (first, last); single usages first == last
  std::optional<LocalUsage> minimum;
  std::optional<LocalUsage> maximum;

  void add_range_if_complete() {
    if (minimum && maximum) {
      usages.emplace_back(*minimum, *maximum);
      minimum.reset();
      maximum.reset();
    }
  }
};

class Parser {
 public:
  explicit Parser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<ParsedReportDescriptor> run(std::string* why) {
    std::size_t pos = 0;
    while (pos < bytes_.size()) {
      const std::uint8_t prefix = bytes_[pos];
      if (prefix == kLongItemPrefix) {
        // bDataSize, bLongItemTag, then the data. No long item tags are defined; skip them.
        if (bytes_.size() - pos < 3) return fail(why, "truncated long item");
        const std::size_t data_size = bytes_[pos + 1];
        if (bytes_.size() - pos - 3 < data_size) return fail(why, "truncated long item data");
        pos += 3 + data_size;
        continue;
      }
      const std::size_t size = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
      const auto type = static_cast<std::uint8_t>((prefix >> 2) & 0x3);
      const auto tag = static_cast<std::uint8_t>(prefix >> 4);
      if (bytes_.size() - pos - 1 < size) return fail(why, "truncated item");
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{bytes_[pos + 1 + i]} << (8 * i);
      pos += 1 + size;

      const char* error = nullptr;
      switch (type) {
        case kMain: error = main_item(tag, value); break;
        case kGlobal: error = global_item(tag, value, size); break;
        case kLocal: local_item(tag, value, size); break;
        default: break;  // reserved item type: nothing to take from it
      }
      if (error != nullptr) return fail(why, error);
    }
    if (!open_.empty()) return fail(why, "collection not closed");
    return std::move(out_);
  }

 private:
  static std::optional<ParsedReportDescriptor> fail(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  }

  const char* main_item(std::uint8_t tag, std::uint32_t value) {
    const char* error = nullptr;
    switch (tag) {
      case kCollection: open_collection(value); break;
      case kEndCollection:
        if (open_.empty()) error = "End Collection without Collection";
        else open_.pop_back();
        break;
      case kInput: error = add_fields(out_.input_reports, value); break;
      case kOutput: error = add_fields(out_.output_reports, value); break;
      case kFeature: error = add_fields(out_.feature_reports, value); break;
      default: break;  // reserved main tag
    }
    local_ = LocalState{};  // local items end with every main item
    return error;
  }

  void open_collection(std::uint32_t type) {
    Collection collection;
    collection.type = type;
    collection.parent = open_.empty() ? -1 : open_.back();
    std::uint64_t own = 0;
    for (const auto& [first, last] : local_.usages) {
      const std::uint32_t a = first.resolve(global_.usage_page);
      const std::uint32_t b = last.resolve(global_.usage_page);
      if (a > b) continue;  // an inverted range names no usage
      collection.usages.push_back(UsageRange{a, b});
      own = saturating_add(own, collection.usages.back().count());
    }
    const std::uint64_t inherited =
        collection.parent < 0 ? 0 : out_.collections[collection.parent].usage_count_with_ancestors;
    collection.usage_count_with_ancestors = saturating_add(inherited, own);
    out_.collections.push_back(std::move(collection));
    open_.push_back(static_cast<int>(out_.collections.size() - 1));
  }

  const char* add_fields(std::vector<Report>& reports, std::uint32_t flags) {
    const bool constant = (flags & 0x1) != 0;
    const bool variable = (flags & 0x2) != 0;

    auto found = std::find_if(reports.begin(), reports.end(),
                              [&](const Report& r) { return r.report_id == global_.report_id; });
    if (found == reports.end()) {
      Report report;
      report.report_id = global_.report_id;
      report.bits = global_.report_id ? 8 : 0;
      reports.push_back(std::move(report));
      found = reports.end() - 1;
    }
    Report& report = *found;

    const std::uint64_t bits = std::uint64_t{global_.report_size} * global_.report_count;
    if (__builtin_add_overflow(report.bits, bits, &report.bits)) return "report too long";

    FieldGroup group;
    group.kind = constant ? FieldKind::Constant : variable ? FieldKind::Variable : FieldKind::Array;
    group.count = global_.report_count == 0 ? 0 : (group.kind == FieldKind::Variable ? global_.report_count : 1);
    group.bits = bits;
    group.collection = open_.empty() ? -1 : open_.back();

    if (report.report_id && group.kind != FieldKind::Constant && group.collection >= 0) {
      const std::uint64_t per_field = out_.collections[group.collection].usage_count_with_ancestors;
      std::uint64_t entries = 0;
      if (__builtin_mul_overflow(per_field, group.count, &entries) ||
          __builtin_add_overflow(digest_usages_, entries, &digest_usages_) ||
          digest_usages_ > kMaxDigestUsages) {
        return "too many usages";
      }
    }
    report.fields.push_back(group);
    return nullptr;
  }

  const char* global_item(std::uint8_t tag, std::uint32_t value, std::size_t size) {
    switch (tag) {
      case kUsagePage: global_.usage_page = value & 0xFFFF; break;
      case kReportSize: global_.report_size = value; break;
      case kReportCount: global_.report_count = value; break;
      case kReportId:
        if (size == 0 || value == 0 || value > 0xFF) return "invalid report id";
        global_.report_id = static_cast<std::uint8_t>(value);
        break;
      case kPush:
        if (stack_.size() >= kMaxGlobalStackDepth) return "Push nested too deep";
        stack_.push_back(global_);
        break;
      case kPop:
        if (stack_.empty()) return "Pop without Push";
        global_ = stack_.back();
        stack_.pop_back();
        break;
      default: break;  // logical/physical extents, units: not part of the digest
    }
    return nullptr;
  }

  void local_item(std::uint8_t tag, std::uint32_t value, std::size_t size) {
    const LocalUsage usage{value, size == 4};
    switch (tag) {
      case kUsage: local_.usages.emplace_back(usage, usage); break;
      case kUsageMinimum:
        local_.minimum = usage;
        local_.add_range_if_complete();
        break;
      case kUsageMaximum:
        local_.maximum = usage;
        local_.add_range_if_complete();
        break;
      default: break;  // designators, strings, delimiters
    }
  }

  static std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
  }

  std::span<const std::uint8_t> bytes_;
  ParsedReportDescriptor out_;
  GlobalState global_;
  LocalState local_;
  std::vector<GlobalState> stack_;
  std::vector<int> open_;  // indices of the open collections, innermost last
  std::uint64_t digest_usages_ = 0;
};

// The usages of a collection and all its ancestors, outermost first.
std::vector<std::uint32_t> chain_usages(const ParsedReportDescriptor& parsed, int collection) {
  std::vector<int> chain;
  for (int c = collection; c >= 0; c = parsed.collections[c].parent) chain.push_back(c);
  std::vector<std::uint32_t> usages;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const UsageRange& range : parsed.collections[*it].usages) {
      for (std::uint64_t u = range.first; u <= range.last; ++u) usages.push_back(static_cast<std::uint32_t>(u));
    }
  }
  return usages;
}

std::vector<HidReportInfo> digest(const ParsedReportDescriptor& parsed, const std::vector<Report>& reports) {
  std::vector<HidReportInfo> infos;
  for (const Report& report : reports) {
    if (!report.report_id) continue;
    HidReportInfo info;
    info.report_id = *report.report_id;
    info.size = static_cast<std::size_t>(report.bits / 8 + (report.bits % 8 != 0 ? 1 : 0));
    for (const FieldGroup& group : report.fields) {
      if (group.kind == FieldKind::Constant || group.count == 0 || group.collection < 0) continue;
      if (parsed.collections[group.collection].usage_count_with_ancestors == 0) continue;
      const std::vector<std::uint32_t> usages = chain_usages(parsed, group.collection);
      for (std::uint64_t i = 0; i < group.count; ++i) info.usages.insert(info.usages.end(), usages.begin(), usages.end());
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

std::string debug_list(const std::vector<HidReportInfo>& infos) {
  std::string out = "[";
  for (std::size_t i = 0; i < infos.size(); ++i) {
    if (i != 0) out += ", ";
    out += infos[i].debug();
  }
  return out + "]";
}

}  // namespace
}  // namespace rd

std::optional<rd::ParsedReportDescriptor> parse_report_descriptor(std::span<const std::uint8_t> bytes,
                                                                  std::string* why) {
  return rd::Parser(bytes).run(why);
}

HidReportDescriptor build_report_infos(const rd::ParsedReportDescriptor& parsed) {
  HidReportDescriptor out;
  out.input_reports = rd::digest(parsed, parsed.input_reports);
  out.output_reports = rd::digest(parsed, parsed.output_reports);
  out.feature_reports = rd::digest(parsed, parsed.feature_reports);
  return out;
}

std::optional<HidReportDescriptor> digest_report_descriptor(std::span<const std::uint8_t> bytes) {
  auto parsed = parse_report_descriptor(bytes);
  if (!parsed) return std::nullopt;
  return build_report_infos(*parsed);
}

std::string HidReportInfo::debug() const {
  std::string out = "HidReportInfo { report_id: " + std::to_string(report_id) +
                    ", size: " + std::to_string(size) + ", usages: [";
  for (std::size_t i = 0; i < usages.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(usages[i]);
  }
  return out + "] }";
}

std::string HidReportDescriptor::debug() const {
  return "HidReportDescriptor { input_reports: " + rd::debug_list(input_reports) +
         ", output_reports: " + rd::debug_list(output_reports) +
         ", feature_reports: " + rd::debug_list(feature_reports) + " }";
}

}  // namespace quvo::hid
