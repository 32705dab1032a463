/*
 * Computes SHA-256 incrementally. Add cuts whatever arrives into 64-byte blocks and hands each to
 * Block, which mixes it into the eight words of FState; bytes short of a block wait in FBuffer.
 * Hex pads the message through Add itself and then prints the state, so it must come last and once
 * per object.
 */
#include "study/Sha256.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
    0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
    0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Bits must stay within 1 to 31, since a shift by 32 is undefined. Rotate(1, 7) gives 0x02000000.
constexpr std::uint32_t Rotate(std::uint32_t Value, int Bits) { return (Value >> Bits) | (Value << (32 - Bits)); }

} // namespace

TSha256::TSha256()
    : FState{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}
{
}

void TSha256::Block(const std::uint8_t* Data)
{
    std::uint32_t w[64];
    // The shifts read each word big-endian whatever the host's byte order: bytes 61 62 63 80
    // become 0x61626380.
    for (int t = 0; t < 16; ++t)
        w[t] = std::uint32_t(Data[4 * t]) << 24 | std::uint32_t(Data[4 * t + 1]) << 16 | std::uint32_t(Data[4 * t + 2]) << 8 |
               std::uint32_t(Data[4 * t + 3]);
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = Rotate(w[t - 15], 7) ^ Rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = Rotate(w[t - 2], 17) ^ Rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3], e = FState[4], f = FState[5], g = FState[6],
                  h = FState[7];
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t S1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
        const std::uint32_t Choice = (e & f) ^ (~e & g);
        const std::uint32_t T1 = h + S1 + Choice + RoundConstants[t] + w[t];
        const std::uint32_t S0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
        const std::uint32_t Majority = (a & b) ^ (a & c) ^ (b & c);
        // The order matters: each word takes its neighbour's old value before that is overwritten,
        // so e is set from d first, and a comes last.
        h = g;
        g = f;
        f = e;
        e = d + T1;
        d = c;
        c = b;
        b = a;
        a = T1 + S0 + Majority;
    }
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
    FState[4] += e;
    FState[5] += f;
    FState[6] += g;
    FState[7] += h;
}

// With 10 bytes buffered, 150 more complete that block with 54, hash the next 64 straight from
// Data and leave 32 in FBuffer.
void TSha256::Add(const void* Data, std::size_t Size)
{
    const auto* Bytes = static_cast<const std::uint8_t*>(Data);
    FLength += Size;
    if (FBuffered > 0) {
        const std::size_t Taken = std::min(Size, FBuffer.size() - FBuffered);
        std::memcpy(FBuffer.data() + FBuffered, Bytes, Taken);
        FBuffered += Taken;
        Bytes += Taken;
        Size -= Taken;
        // Returning here keeps the part-filled block; going on would set FBuffered to the
        // remaining Size, 0, and lose it.
        if (FBuffered < FBuffer.size())
            return;
        Block(FBuffer.data());
        FBuffered = 0;
    }
    for (; Size >= 64; Bytes += 64, Size -= 64)
        Block(Bytes);
    if (Size > 0)
        std::memcpy(FBuffer.data(), Bytes, Size);
    FBuffered = Size;
}

std::string TSha256::Hex()
{
    // Taken before the padding, because Add counts the padding bytes in FLength too.
    const std::uint64_t Bits = FLength * 8;
    const std::uint8_t One = 0x80, Zero = 0;
    Add(&One, 1);
    // Stopping at 56 leaves room for the 8 length bytes, which then complete the block. After a
    // 3-byte message 52 zeros are added; after 60 bytes, 3 close the block and 56 more go into the
    // next.
    while (FBuffered != 56)
        Add(&Zero, 1);
    std::uint8_t Length[8];
    for (int n = 0; n < 8; ++n)
        Length[n] = std::uint8_t(Bits >> (56 - 8 * n));
    Add(Length, 8);
    std::string Text;
    const char Digits[] = "0123456789abcdef";
    for (const std::uint32_t Word : FState)
        for (int Shift = 28; Shift >= 0; Shift -= 4)
            Text += Digits[(Word >> Shift) & 15];
    return Text;
}

std::string Sha256Hex(std::string_view Bytes)
{
    TSha256 Hash;
    Hash.Add(Bytes);
    return Hash.Hex();
}
