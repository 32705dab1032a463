#include "media/GifMovie.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <gif_lib.h>

namespace {

// The largest side a GIF can say (16 bits).
constexpr std::int64_t MaxGifSide = 65535;

[[noreturn]] void EncoderFailed(int Error)
{
    const char* Text = GifErrorString(Error);
    throw std::runtime_error(std::string("the GIF encoder failed: ") + (Text ? Text : "unknown error"));
}

// giflib's output hook: the bytes go to the string the movie keeps.
int Append(GifFileType* Gif, const GifByteType* Data, int Length)
{
    static_cast<std::string*>(Gif->UserData)->append(reinterpret_cast<const char*>(Data), std::size_t(Length));
    return Length;
}

} // namespace

// giflib's compressor looks every pixel up in its table of strings (some 15 ns a pixel here): a
// movie of the designed grid took seven times as long as writing the same frames as PNG files, and
// a faster table alone did not change that. A frame is runs of one grey (each cell a square of
// equal pixels), so the codes here stand for runs only, and cost per run, not per pixel:
//
// A GIF reader adds a string to its table with every code after the first: the string of the code
// before and the first pixel of this one. When both codes are runs of the grey g, of lengths a and
// b, the new string is the run of a + 1. For each grey the encoder keeps the codes of its runs of
// every length from 1 to Longest[g] (1 is the grey itself); a run of length L goes out as runs of
// Longest[g] while it is longer, then the rest, and each code after a run of Longest[g] of the
// same grey makes the run one longer. The strings made of two greys are never used, but take their
// numbers all the same. The numbering, the code widths and the clear code once the table is full
// follow giflib's own encoder exactly, so that any GIF reader decodes the codes; giflib writes the
// file around them.
class TRunEncoder {
public:
    TRunEncoder() : FCodes(std::size_t(256) * (MaxRun + 1), 0) {}

    /// Starts an image's codes: the clear code, a table of the 256 greys alone.
    void Begin()
    {
        FOut.clear();
        FBits = 0;
        FBitCount = 0;
        FBlock.clear();
        Reset();
        Put(ClearCode);
    }
    /// Length pixels of Grey.
    void Run(std::uint8_t Grey, std::size_t Length)
    {
        while (Length > 0) {
            const std::uint32_t Part = std::uint32_t(std::min<std::size_t>(Length, FLongest[Grey]));
            Emit(Grey, Part);
            Length -= Part;
        }
    }
    /// Ends the image: the end code, and the codes as a GIF image's data sub-blocks (each a length
    /// byte and up to 255 bytes), without the code size before them or the empty block after.
    const std::string& End()
    {
        Put(EndCode);
        if (FBitCount > 0)
            Byte(std::uint8_t(FBits));
        if (!FBlock.empty())
            EndBlock();
        return FOut;
    }

private:
    static constexpr std::uint32_t ClearCode = 256, EndCode = 257, MaxCode = 4095;
    // No run can be made longer than the codes a table holds.
    static constexpr std::uint32_t MaxRun = MaxCode - EndCode;

    void Reset()
    {
        FLongest.fill(1);
        FRunningCode = EndCode + 1;
        FWidth = 9;
        FWidthLimit = 1u << FWidth;
        FHasPrevious = false;
    }
    void Emit(std::uint8_t Grey, std::uint32_t Length)
    {
        // The string the reader adds now: the code before and this code's first pixel.
        if (FHasPrevious && FPreviousGrey == Grey && FPreviousLength == FLongest[Grey] && FLongest[Grey] < MaxRun)
            FCodes[std::size_t(Grey) * (MaxRun + 1) + ++FLongest[Grey]] = std::uint16_t(FPending);
        Put(Length == 1 ? Grey : FCodes[std::size_t(Grey) * (MaxRun + 1) + Length]);
        if (FRunningCode >= MaxCode) {
            // A full table: the reader starts anew, and this code makes no string.
            Put(ClearCode);
            Reset();
            return;
        }
        FPending = FRunningCode++;
        FHasPrevious = true;
        FPreviousGrey = Grey;
        FPreviousLength = Length;
    }
    // A code in the current width, least significant bit first; the width grows once the codes
    // made reach what it can say, as the reader's does one code later.
    void Put(std::uint32_t Code)
    {
        FBits |= std::uint64_t(Code) << FBitCount;
        FBitCount += FWidth;
        while (FBitCount >= 8) {
            Byte(std::uint8_t(FBits));
            FBits >>= 8;
            FBitCount -= 8;
        }
        if (FRunningCode >= FWidthLimit && Code <= MaxCode && FWidth < 12)
            FWidthLimit = 1u << ++FWidth;
    }
    void Byte(std::uint8_t Value)
    {
        FBlock.push_back(char(Value));
        if (FBlock.size() == 255)
            EndBlock();
    }
    void EndBlock()
    {
        FOut.push_back(char(FBlock.size()));
        FOut += FBlock;
        FBlock.clear();
    }

    // The code of the run of grey g and length n at [g * (MaxRun + 1) + n], for n up to
    // FLongest[g]; entries past it are stale.
    std::vector<std::uint16_t> FCodes;
    std::array<std::uint32_t, 256> FLongest{};
    std::uint32_t FRunningCode = EndCode + 1;
    unsigned FWidth = 9;
    std::uint32_t FWidthLimit = 512;
    // The code before, when it makes a string with the next one: its number, grey and length.
    bool FHasPrevious = false;
    std::uint32_t FPending = 0;
    std::uint8_t FPreviousGrey = 0;
    std::uint32_t FPreviousLength = 0;
    std::uint64_t FBits = 0;
    unsigned FBitCount = 0;
    std::string FBlock;
    std::string FOut;
};

struct TGifMovie::TEncoder {
    std::string Bytes;
    GifFileType* Gif = nullptr;
    TRunEncoder Runs;
    std::vector<std::pair<std::uint8_t, std::size_t>> RowRuns;

    ~TEncoder()
    {
        if (Gif)
            EGifCloseFile(Gif, nullptr);
    }
    void Check(int Result) const
    {
        if (Result != GIF_OK)
            EncoderFailed(Gif->Error);
    }
    // A comment in blocks of at most 255 bytes, as the format has them; none for an empty text.
    void PutComment(const std::string& Comment)
    {
        if (Comment.empty())
            return;
        Check(EGifPutExtensionLeader(Gif, COMMENT_EXT_FUNC_CODE));
        for (std::size_t At = 0; At < Comment.size(); At += 255) {
            const std::size_t Length = std::min<std::size_t>(255, Comment.size() - At);
            Check(EGifPutExtensionBlock(Gif, int(Length), Comment.data() + At));
        }
        Check(EGifPutExtensionTrailer(Gif));
    }
};

int MovieFrameDelay(int Fps) { return (200 / Fps + 1) / 2; }

TGifMovie::TGifMovie(std::int32_t ColCount, std::int32_t RowCount, const TMovieSettings& Settings)
    : FEncoder(std::make_unique<TEncoder>()), FColCount(ColCount), FRowCount(RowCount), FScale(Settings.Scale)
{
    if (Settings.Scale < MinMovieScale || Settings.Scale > MaxMovieScale)
        throw std::invalid_argument("the movie's scale must be from 1 to 4 pixels per cell");
    if (Settings.Fps < MinMovieFps || Settings.Fps > MaxMovieFps)
        throw std::invalid_argument("the movie's frame rate must be from 1 to 50 frames per second");
    if (ColCount < 1 || RowCount < 1 || std::int64_t(ColCount) * FScale > MaxGifSide ||
        std::int64_t(RowCount) * FScale > MaxGifSide)
        throw std::invalid_argument("the movie's picture must be from 1 to 65535 pixels a side");
    FDelay = MovieFrameDelay(Settings.Fps);
    FPrevious.resize(std::size_t(ColCount) * std::size_t(RowCount));

    int Error = 0;
    FEncoder->Gif = EGifOpen(&FEncoder->Bytes, Append, &Error);
    if (!FEncoder->Gif)
        EncoderFailed(Error);
    // Delays, the loop and comments are GIF89a's.
    EGifSetGifVersion(FEncoder->Gif, true);
    std::array<GifColorType, 256> Greys;
    for (int g = 0; g < 256; ++g)
        Greys[std::size_t(g)] = {GifByteType(g), GifByteType(g), GifByteType(g)};
    ColorMapObject* Palette = GifMakeMapObject(256, Greys.data());
    if (!Palette)
        throw std::bad_alloc();
    const int Put = EGifPutScreenDesc(FEncoder->Gif, ColCount * FScale, RowCount * FScale, 8, 0, Palette);
    GifFreeMapObject(Palette);
    FEncoder->Check(Put);
    // The application block that viewers read as "loop for ever" (a count of 0).
    static const GifByteType LoopName[] = "NETSCAPE2.0";
    static const GifByteType LoopForEver[] = {1, 0, 0};
    FEncoder->Check(EGifPutExtensionLeader(FEncoder->Gif, APPLICATION_EXT_FUNC_CODE));
    FEncoder->Check(EGifPutExtensionBlock(FEncoder->Gif, 11, LoopName));
    FEncoder->Check(EGifPutExtensionBlock(FEncoder->Gif, 3, LoopForEver));
    FEncoder->Check(EGifPutExtensionTrailer(FEncoder->Gif));
    FEncoder->PutComment(Settings.Comment);
    FComment = Settings.Comment;
}

TGifMovie::~TGifMovie() = default;

void TGifMovie::AddFrame(const std::vector<std::uint8_t>& Greys)
{
    if (Greys.size() != FPrevious.size())
        throw std::invalid_argument("a movie's frame must have a grey for every cell of the grid");
    AddFrame(Greys.data());
}

void TGifMovie::AddFrame(const std::uint8_t* Greys)
{
    if (!FEncoder->Gif)
        throw std::logic_error("the movie is finished");
    // The cells that changed since the frame before lie within rows Top..Bottom and columns
    // Left..Right; the first frame is the whole picture. A frame that changes nothing still needs
    // an image: one cell, as it was.
    const std::size_t Cols = std::size_t(FColCount);
    std::int32_t Top = 0, Bottom = FRowCount - 1, Left = 0, Right = FColCount - 1;
    if (FFrames > 0) {
        Top = FRowCount;
        Bottom = -1;
        Left = FColCount;
        Right = -1;
        for (std::int32_t i = 0; i < FRowCount; ++i) {
            const std::uint8_t* Now = Greys + std::size_t(i) * Cols;
            const std::uint8_t* Before = FPrevious.data() + std::size_t(i) * Cols;
            if (std::memcmp(Now, Before, Cols) == 0)
                continue;
            Top = std::min(Top, i);
            Bottom = i;
            std::int32_t First = 0, Last = FColCount - 1;
            while (Now[First] == Before[First])
                ++First;
            while (Now[Last] == Before[Last])
                --Last;
            Left = std::min(Left, First);
            Right = std::max(Right, Last);
        }
        if (Bottom < 0)
            Top = Bottom = Left = Right = 0;
    }
    std::memcpy(FPrevious.data(), Greys, FPrevious.size());

    // Each frame is drawn over the one before and stays (no disposal): the pixels outside the
    // rectangle are the previous frame's, which are this frame's too.
    GraphicsControlBlock Control{};
    Control.DisposalMode = DISPOSE_DO_NOT;
    Control.UserInputFlag = false;
    Control.DelayTime = FDelay;
    Control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType Extension[4];
    EGifGCBToExtension(&Control, Extension);
    FEncoder->Check(EGifPutExtension(FEncoder->Gif, GRAPHICS_EXT_FUNC_CODE, 4, Extension));
    const int Width = (Right - Left + 1) * FScale;
    const int Height = (Bottom - Top + 1) * FScale;
    FEncoder->Check(EGifPutImageDesc(FEncoder->Gif, Left * FScale, Top * FScale, Width, Height, false, nullptr));
    // The rectangle's pixels row by row as runs of one grey: a run goes on across cells of the
    // same grey and from the end of a row into the next.
    TRunEncoder& Runs = FEncoder->Runs;
    Runs.Begin();
    std::uint8_t Grey = Greys[std::size_t(Top) * Cols + std::size_t(Left)];
    std::size_t Length = 0;
    const std::size_t Scale = std::size_t(FScale);
    // A row of cells is Scale rows of pixels alike: its runs are found once.
    std::vector<std::pair<std::uint8_t, std::size_t>>& RowRuns = FEncoder->RowRuns;
    for (std::int32_t i = Top; i <= Bottom; ++i) {
        const std::uint8_t* Cells = Greys + std::size_t(i) * Cols;
        RowRuns.clear();
        for (std::int32_t j = Left; j <= Right;) {
            const std::int32_t First = j;
            while (++j <= Right && Cells[j] == Cells[First]) {
            }
            RowRuns.emplace_back(Cells[First], std::size_t(j - First) * Scale);
        }
        for (int y = 0; y < FScale; ++y)
            for (const auto& [RunGrey, RunLength] : RowRuns) {
                if (RunGrey != Grey) {
                    Runs.Run(Grey, Length);
                    Grey = RunGrey;
                    Length = 0;
                }
                Length += RunLength;
            }
    }
    Runs.Run(Grey, Length);
    // giflib wrote the code size with the image's descriptor; the codes go out as they are, then
    // the empty block that ends the image.
    const std::string& Codes = Runs.End();
    for (std::size_t At = 0; At < Codes.size(); At += std::size_t(std::uint8_t(Codes[At])) + 1) {
        const auto* Block = reinterpret_cast<const GifByteType*>(Codes.data() + At);
        FEncoder->Check(At == 0 ? EGifPutCode(FEncoder->Gif, 8, Block) : EGifPutCodeNext(FEncoder->Gif, Block));
    }
    FEncoder->Check(EGifPutCodeNext(FEncoder->Gif, nullptr));
    ++FFrames;
}

std::string TGifMovie::TakeBytes()
{
    std::string Bytes;
    Bytes.swap(FEncoder->Bytes);
    return Bytes;
}

std::string TGifMovie::Finish(const std::string& Closing)
{
    if (FFrames == 0)
        throw std::logic_error("a movie needs a frame");
    if (!FEncoder->Gif)
        throw std::logic_error("the movie is finished");
    if (!Closing.empty())
        FEncoder->PutComment(FComment + Closing);
    int Error = 0;
    GifFileType* Gif = FEncoder->Gif;
    FEncoder->Gif = nullptr;
    // The file is closed (and freed) whether or not its last bytes went out.
    if (EGifCloseFile(Gif, &Error) != GIF_OK)
        EncoderFailed(Error);
    return std::move(FEncoder->Bytes);
}
