// Exact reals as text: an 80-bit long double written as "%La" writes it under the C locale, and
// read back to the same bits. The state file holds potentials so.
#pragma once

#include <string_view>

/// The hexadecimal text of a long double exactly as "%La" writes it under the C locale (finite
/// values; infinities and NaN as "inf" and "nan"), into Out, which must hold 32 characters; returns
/// the end of the text.
char* HexReal(char* Out, long double Value);

/// Reads Word into Value when it is exactly what HexReal writes for a zero, a denormal or a normal
/// number; false for any other text.
bool ReadHexReal(std::string_view Word, long double& Value);
