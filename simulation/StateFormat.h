// The state file's format, shared by its reader and its writer: the names of its fields' values,
// the longest line of each kind, the escapes of a parameter's text, decimal integers as written,
// and the checksum. The lines and versions are described in StateFile.h.
#pragma once

#include "simulation/Convert.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The CRC-32 of Size bytes at Data, continuing from Crc (0 to start): the checksum of zlib and PNG.
std::uint32_t Crc32(std::uint32_t Crc, const void* Data, std::size_t Size);

namespace StateFormat {

/// The rounding line's word for Mode: "to-nearest" or "toward-zero".
const char* RoundingName(TRounding Mode);

/// The longest line of each kind this program writes, with room to spare: a cell line of the widest
/// integers and reals is under 100 characters. A longer line is refused before more is read.
constexpr std::size_t MaxHeaderLine = 64;
constexpr std::size_t MaxCellLine = 128;

/// The value of a lowercase hexadecimal digit, or -1 for any other character.
int HexDigit(char c);

/// A decimal integer as this program writes it: no sign but a minus, no leading zeros, 32 bits.
/// False for any other text.
bool ParseInteger(std::string_view Word, std::int32_t& Value);
/// Value in decimal into Out (room for 11 characters); returns the end of the text.
char* WriteInteger(char* Out, std::int32_t Value);

/// A parameter's text as a state file holds it: a backslash doubled, a control character (and
/// DEL) as \xHH; every other byte as it is.
std::string EscapedText(std::string_view Text);
/// The text EscapedText wrote, or none for one it would not have written.
std::optional<std::string> UnescapedText(std::string_view Escaped);

} // namespace StateFormat
