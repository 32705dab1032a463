// SHA-256 for the study's identities: a design's bytes, a loaded state's content, a plan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// A SHA-256 computed over bytes added piece by piece.
class TSha256 {
public:
    TSha256();
    /// Adds Size bytes at Data to the hashed text.
    void Add(const void* Data, std::size_t Size);
    void Add(std::string_view Text) { Add(Text.data(), Text.size()); }
    /// The hash of everything added, in lowercase hexadecimal; the hasher is spent after it.
    std::string Hex();

private:
    void Block(const std::uint8_t* Data);

    std::array<std::uint32_t, 8> FState;
    std::array<std::uint8_t, 64> FBuffer{};
    std::size_t FBuffered = 0;
    std::uint64_t FLength = 0;
};

/// The SHA-256 of Bytes in lowercase hexadecimal.
std::string Sha256Hex(std::string_view Bytes);
