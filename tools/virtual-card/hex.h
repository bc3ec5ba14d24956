// Bytes as upper-case hex, two digits a byte: the form of the card's
// transcript, and of every test that shows bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// `separator` stands between the bytes: "6119" without one, "61 19" with " ".
std::string Hex(std::span<const std::uint8_t> bytes, std::string_view separator = {});
