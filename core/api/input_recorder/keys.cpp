#include "api/input_recorder/keys.h"

#include <array>
#include <utility>

namespace quvo::input {

namespace {

constexpr std::size_t kKnownKeys = static_cast<std::size_t>(Key::Unknown);

// HID usage of each recognised key, in the order of the enumeration.
constexpr std::array<std::uint8_t, kKnownKeys> kUsage = {
    // A .. Z
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
    // 1 .. 9, 0
    0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
    // Enter, Escape, Backspace, Tab, Space, Minus, Equal, [, ], backslash
    0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31,
    // ; ' ` , . / Caps Lock
    0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    // F1 .. F12
    0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45,
    // Print Screen, Scroll Lock, Pause, Insert, Home, Page Up, Delete, End, Page Down
    0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E,
    // arrows: right, left, down, up
    0x4F, 0x50, 0x51, 0x52,
    // Num Lock, keypad / * - + Enter
    0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    // keypad 1 .. 9, 0, decimal point
    0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63,
    // ISO extra key, Application
    0x64, 0x65,
    // left Ctrl, Shift, Alt, Meta; right Ctrl, Shift, Alt, Meta
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
};

// Linux input event codes of the recognised keys.
constexpr std::pair<std::uint16_t, Key> kLinuxCodes[] = {
    {1, Key::Escape},       {2, Key::Digit1},      {3, Key::Digit2},      {4, Key::Digit3},
    {5, Key::Digit4},       {6, Key::Digit5},      {7, Key::Digit6},      {8, Key::Digit7},
    {9, Key::Digit8},       {10, Key::Digit9},     {11, Key::Digit0},     {12, Key::Minus},
    {13, Key::Equal},       {14, Key::Backspace},  {15, Key::Tab},        {16, Key::Q},
    {17, Key::W},           {18, Key::E},          {19, Key::R},          {20, Key::T},
    {21, Key::Y},           {22, Key::U},          {23, Key::I},          {24, Key::O},
    {25, Key::P},           {26, Key::LeftBracket}, {27, Key::RightBracket}, {28, Key::Enter},
    {29, Key::LeftCtrl},    {30, Key::A},          {31, Key::S},          {32, Key::D},
    {33, Key::F},           {34, Key::G},          {35, Key::H},          {36, Key::J},
    {37, Key::K},           {38, Key::L},          {39, Key::Semicolon},  {40, Key::Apostrophe},
    {41, Key::Grave},       {42, Key::LeftShift},  {43, Key::Backslash},  {44, Key::Z},
    {45, Key::X},           {46, Key::C},          {47, Key::V},          {48, Key::B},
    {49, Key::N},           {50, Key::M},          {51, Key::Comma},      {52, Key::Period},
    {53, Key::Slash},       {54, Key::RightShift}, {55, Key::KpMultiply}, {56, Key::LeftAlt},
    {57, Key::Space},       {58, Key::CapsLock},   {59, Key::F1},         {60, Key::F2},
    {61, Key::F3},          {62, Key::F4},         {63, Key::F5},         {64, Key::F6},
    {65, Key::F7},          {66, Key::F8},         {67, Key::F9},         {68, Key::F10},
    {69, Key::NumLock},     {70, Key::ScrollLock}, {71, Key::Kp7},        {72, Key::Kp8},
    {73, Key::Kp9},         {74, Key::KpMinus},    {75, Key::Kp4},        {76, Key::Kp5},
    {77, Key::Kp6},         {78, Key::KpPlus},     {79, Key::Kp1},        {80, Key::Kp2},
    {81, Key::Kp3},         {82, Key::Kp0},        {83, Key::KpDecimal},  {86, Key::IntlBackslash},
    {87, Key::F11},         {88, Key::F12},        {96, Key::KpEnter},    {97, Key::RightCtrl},
    {98, Key::KpDivide},    {99, Key::PrintScreen}, {100, Key::RightAlt}, {102, Key::Home},
    {103, Key::UpArrow},    {104, Key::PageUp},    {105, Key::LeftArrow}, {106, Key::RightArrow},
    {107, Key::End},        {108, Key::DownArrow}, {109, Key::PageDown},  {110, Key::Insert},
    {111, Key::Delete},     {119, Key::Pause},     {125, Key::LeftMeta},  {126, Key::RightMeta},
    {127, Key::Application},
};

}  // namespace

std::int32_t key_to_hid_usage(const HookKey& key) {
  const auto index = static_cast<std::size_t>(key.key);
  if (index >= kKnownKeys) return static_cast<std::int32_t>(key.raw);
  return kUsage[index];
}

std::optional<Key> key_from_linux_code(std::uint32_t code) {
  for (const auto& [linux_code, key] : kLinuxCodes) {
    if (linux_code == code) return key;
  }
  return std::nullopt;
}

}  // namespace quvo::input
