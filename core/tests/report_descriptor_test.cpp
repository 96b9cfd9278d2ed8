// Report-descriptor parsing and digest, and the debug forms of the HID layer's values.

#include <gtest/gtest.h>

#include "api/hid/hid_error.h"
#include "api/hid/report_descriptor.h"
#include "hidsim_control.h"

using quvo::hid::HidError;
using quvo::hid::HidReportDescriptor;
using quvo::hid::HidReportInfo;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kVendor = 0xFF000001;  // usage page 0xFF00, usage 0x01

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Appends the whole list each time round, not element by element: repeat({A, B}, 3) gives A, B, A,
// B, A, B. A digest lists usages the same way, one field after another.
std::vector<std::uint32_t> repeat(std::initializer_list<std::uint32_t> usages, std::size_t times) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), usages);
  return out;
}

// Usage Page (vendor), Usage 1, Collection (Application) ... End Collection.
Bytes vendor_collection(const Bytes& body) {
  // The seven leading bytes open the collection, so data fields in the body pick up kVendor as
  // their usage. The final 0xC0 closes just this one collection; a body that opens another must
  // close it itself.
  return cat({{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01}, body, {0xC0}});
}

std::optional<HidReportDescriptor> digest(const Bytes& bytes) {
  return quvo::hid::digest_report_descriptor(bytes);
}

struct DigestCase {
  const char* name;
  Bytes descriptor;
  // The lists are input, output and feature, in that order. An entry holds the report id, the size
  // in bytes with the id byte counted, and the usages.
  HidReportDescriptor expected;
};

// Usages are recorded per field, not per report. Three one-bit buttons inside two nested
// collections give the pair of collection usages three times, while the five constant bits after
// them only add to the size: 3 + 5 bits make 1 byte, and the id makes 2. An array is a single
// field whatever its count, so six key bytes give one usage.
TEST(ReportDescriptor, DigestOfDescriptorCases) {
  // Field bits are rounded up to whole bytes before the id byte is added: 12 bits take 2 bytes, so
  // the size is 3. In the three-kinds case id 0x01 has two one-byte input fields with other
  // reports between them, 1 + 1 + 1 = 3, and its feature report is an entry of its own, 4 + 1 = 5.
  // In the Push case the 16-bit field under id 0x02 comes first; Pop then brings back id 0x01 and
  // 8 bits, so the sizes run 3, 2.
  const DigestCase cases[] = {
      {"a 12-bit report with an id has size 3",
       vendor_collection({0x85, 0x05, 0x75, 0x0C, 0x95, 0x01, 0x81, 0x02}),
       {{{0x05, 3, {kVendor}}}, {}, {}}},
      {"63 data bytes under id 0x21 travel as 64",
       vendor_collection({0x85, 0x21, 0x75, 0x08, 0x95, 0x3F, 0x91, 0x02}),
       {{}, {{0x21, 64, repeat({kVendor}, 63)}}, {}}},
      {"reports without an id are left out",
       vendor_collection({0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x91, 0x02}),
       {}},
      {"the three kinds keep descriptor order and one id gathers its fields",
       vendor_collection({0x75, 0x08, 0x85, 0x01, 0x95, 0x01, 0x81, 0x02, 0x85, 0x02, 0x95, 0x02, 0x91,
                          0x02, 0x85, 0x03, 0x95, 0x03, 0xB1, 0x02, 0x85, 0x01, 0x95, 0x04, 0xB1, 0x02,
                          0x95, 0x01, 0x81, 0x02}),
       {{{0x01, 3, repeat({kVendor}, 2)}},
        {{0x02, 3, repeat({kVendor}, 2)}},
        {{0x03, 4, repeat({kVendor}, 3)}, {0x01, 5, repeat({kVendor}, 4)}}}},
      {"a constant field adds bits but no usages",
       vendor_collection({0x85, 0x07, 0x75, 0x08, 0x95, 0x02, 0x81, 0x03, 0x95, 0x01, 0x81, 0x02}),
       {{{0x07, 4, {kVendor}}}, {}, {}}},
      {"an array field is one field",
       {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x75, 0x08,
        0x95, 0x06, 0x81, 0x00, 0xC0},
       {{{0x01, 7, {0x00010006}}}, {}, {}}},
      {"nested collections give their usages outermost first, once per field",
       {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x85, 0x02, 0x05, 0x09, 0x19, 0x01,
        0x29, 0x03, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x03, 0xC0, 0xC0},
       {{{0x02, 2, repeat({0x00010002, 0x00010001}, 3)}}, {}, {}}},
      {"Push and Pop restore report id and size",
       vendor_collection({0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0xA4, 0x85, 0x02, 0x75, 0x10, 0x81, 0x02,
                          0xB4, 0x81, 0x02}),
       {{{0x02, 3, {kVendor}}, {0x01, 2, {kVendor}}}, {}, {}}},
      {"long items are skipped",
       cat({{0xFE, 0x02, 0x10, 0xAA, 0xBB},
            vendor_collection({0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}),
            {0xFE, 0x00, 0x11}}),
       {{{0x01, 2, {kVendor}}}, {}, {}}},
      {"a usage range of a collection expands",
       {0x06, 0x00, 0xFF, 0x19, 0x01, 0x29, 0x03, 0xA1, 0x01, 0x85, 0x04, 0x75, 0x08, 0x95, 0x01, 0x81,
        0x02, 0xC0},
       {{{0x04, 2, {0xFF000001, 0xFF000002, 0xFF000003}}}, {}, {}}},
      {"an extended usage keeps its own page",
       {0x05, 0x01, 0x0B, 0x01, 0x00, 0x0C, 0x00, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81,
        0x00, 0xC0},
       {{{0x01, 2, {0x000C0001}}}, {}, {}}},
      {"fields outside every collection carry no usages",
       {0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02},
       {{{0x01, 3, {}}}, {}, {}}},
      {"an empty descriptor declares nothing", {}, {}},
  };
  for (const DigestCase& t : cases) {
    const auto got = digest(t.descriptor);
    // Must be the fatal form, because the next line dereferences the result.
    ASSERT_TRUE(got.has_value()) << t.name;
    EXPECT_EQ(*got, t.expected) << t.name << "\n got " << got->debug() << "\n want " << t.expected.debug();
  }
}

TEST(ReportDescriptor, RefusesWhatItCannotParse) {
  // One Push more than the limit, built from the parser's own constant so that the case follows a
  // changed limit. The parentheses matter: braces would be read as a list of byte values.
  Bytes pushes(quvo::hid::rd::kMaxGlobalStackDepth + 1, 0xA4);
  // The length case needs two fields. One alone has (2^32 - 1) * (2^32 - 1) = 2^64 - 2^33 + 1
  // bits, which still fits in 64 bits; the second takes the sum past them. Both are constant
  // fields and so add no usages. The usage case declares 0x100000 one-bit fields twice, which
  // would list 2097152 usages.
  const struct {
    const char* name;
    Bytes descriptor;
  } cases[] = {
      {"short item cut off", {0x05, 0x01, 0x06, 0x00}},
      {"long item data cut off", {0xFE, 0x05, 0x10, 0x01, 0x02}},
      {"long item header cut off", {0xFE, 0x01}},
      {"End Collection without Collection", {0xC0}},
      {"collection not closed", {0x09, 0x01, 0xA1, 0x01}},
      {"Pop without Push", {0xB4}},
      {"Push nested too deep", pushes},
      {"report id 0", {0x85, 0x00}},
      {"report id above 255", {0x86, 0x00, 0x01}},
      {"report length beyond 64 bits",
       {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x85, 0x01, 0x81, 0x03, 0x81, 0x03}},
      {"digest with more usages than allowed",
       vendor_collection({0x85, 0x01, 0x75, 0x01, 0x97, 0x00, 0x00, 0x10, 0x00, 0x81, 0x02, 0x81, 0x02})},
  };
  for (const auto& t : cases) {
    // Fresh for each case, so a reason left by an earlier case cannot satisfy the check below.
    std::string why;
    EXPECT_FALSE(quvo::hid::parse_report_descriptor(t.descriptor, &why).has_value()) << t.name;
    EXPECT_FALSE(why.empty()) << t.name;
  }
}

TEST(ReportDescriptor, EveryPrefixParsesOrFailsCleanly) {
  namespace d = quvo::hidsim::descriptors;
  // The last input puts a Push and a long item with three data bytes before the bootloader
  // descriptor and a Pop after it, so cuts also fall inside a long item and between Push and Pop.
  for (const Bytes& full : {d::protocol_21_22(), d::boot_keyboard(), d::consumer_control(),
                            cat({{0xA4, 0xFE, 0x03, 0x01, 1, 2, 3}, d::bootloader_02(), {0xB4}})}) {
    // Starts at the empty prefix and includes the full length. A cut descriptor may parse or fail,
    // so its result is dropped; only the uncut one has to give a digest.
    for (std::size_t n = 0; n <= full.size(); ++n) {
      // A copy of exactly n bytes, so the sanitizer sees any read past the end.
      const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      (void)digest(prefix);
    }
    EXPECT_TRUE(digest(full).has_value());
  }
}

TEST(ReportDescriptor, SimulatorDescriptorsDeclareTheirReports) {
  namespace d = quvo::hidsim::descriptors;
  // Leaves the usages out, so the table compares just ids and sizes, in the order of declaration.
  const auto ids_and_sizes = [](const std::vector<HidReportInfo>& infos) {
    std::vector<std::pair<int, std::size_t>> out;
    for (const auto& i : infos) out.emplace_back(i.report_id, i.size);
    return out;
  };
  using List = std::vector<std::pair<int, std::size_t>>;
  // Sizes count the id byte: 63 data bytes under 0x21 give 64. The keyboard still has to parse,
  // but its reports carry no id and both lists stay empty.
  const struct {
    const char* name;
    Bytes descriptor;
    List input, output;
  } cases[] = {
      {"0x21 only", d::protocol_21(), {{0x21, 64}}, {{0x21, 64}}},
      {"0x22 only", d::protocol_22(), {{0x22, 1024}}, {{0x22, 1024}}},
      {"both", d::protocol_21_22(), {{0x21, 64}, {0x22, 1024}}, {{0x21, 64}, {0x22, 1024}}},
      {"bootloader", d::bootloader_02(), {{0x02, 64}}, {{0x02, 64}}},
      {"keyboard without ids", d::boot_keyboard(), {}, {}},
      {"consumer control", d::consumer_control(), {{0x03, 3}}, {}},
      {"output 0x21 only", d::vendor({{0x21, 0, 63, 0}}), {}, {{0x21, 64}}},
  };
  for (const auto& t : cases) {
    const auto got = digest(t.descriptor);
    ASSERT_TRUE(got.has_value()) << t.name;
    EXPECT_EQ(ids_and_sizes(got->input_reports), t.input) << t.name;
    EXPECT_EQ(ids_and_sizes(got->output_reports), t.output) << t.name;
  }
}

TEST(HidDebugForms, ErrorDetailsAreQuotedWithEscapes) {
  const struct {
    // A std::string, not a char pointer, because one case holds a NUL in the middle and passes its
    // length of 5 explicitly.
    std::string details;
    std::string expected;
  } cases[] = {
      {"Device not found", R"(HidError { details: "Device not found" })"},
      {"a\\b \"q\" it's", R"(HidError { details: "a\\b \"q\" it's" })"},
      {std::string("\t\r\n\0.", 5), R"(HidError { details: "\t\r\n\0." })"},
      {"\x01\x1b\x7f", R"(HidError { details: "\u{1}\u{1b}\u{7f}" })"},
      {"caf\xc3\xa9 \xe4\xb8\xad", "HidError { details: \"caf\xc3\xa9 \xe4\xb8\xad\" }"},
      {"zero\xe2\x80\x8bwidth nb\xc2\xa0sp", R"(HidError { details: "zero\u{200b}width nb\u{a0}sp" })"},
      {"e\xcc\x81", R"(HidError { details: "e\u{301}" })"},
      {"bad \xff byte", "HidError { details: \"bad \xef\xbf\xbd byte\" }"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(HidError(t.details).debug(), t.expected);
    // The failure of a HID function, as the device attachment logs it ("Failed to add report
    // listener: ...").
    EXPECT_EQ(quvo::HidError{t.details}.debug_text(), t.expected);
  }
}

TEST(HidDebugForms, DigestRendersItsFields) {
  // Numbers print in decimal: id 0x21 as 33, and kVendor, 0xFF000001, as 4278190081.
  const HidReportInfo info{0x21, 64, {kVendor, 1}};
  EXPECT_EQ(info.debug(), "HidReportInfo { report_id: 33, size: 64, usages: [4278190081, 1] }");
  const HidReportDescriptor descriptor{{}, {info}, {}};
  EXPECT_EQ(descriptor.debug(),
            "HidReportDescriptor { input_reports: [], output_reports: [HidReportInfo { report_id: 33, "
            "size: 64, usages: [4278190081, 1] }], feature_reports: [] }");
}

}  // namespace
