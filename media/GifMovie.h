// A run as an animated GIF: every frame the cells' greys, lossless, in one grey palette.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The pixels per cell edge a movie takes: 1 to the picture's 4 (the window's size).
inline constexpr int MinMovieScale = 1;
inline constexpr int MaxMovieScale = 4;
/// The frames per second a movie takes. A GIF says each frame's delay in hundredths of a second,
/// and viewers show a delay under two hundredths as a slow default, so 50 is the most.
inline constexpr int MinMovieFps = 1;
inline constexpr int MaxMovieFps = 50;
inline constexpr int DefaultMovieFps = 10;

/// How a movie looks and what it says of itself.
struct TMovieSettings {
    /// Pixels per cell edge, MinMovieScale to MaxMovieScale.
    int Scale = MaxMovieScale;
    /// Frames per second, MinMovieFps to MaxMovieFps.
    int Fps = DefaultMovieFps;
    /// Text kept in the file's comment (the program, its version, the run's parameters).
    std::string Comment;
};

/// The delay of each frame in hundredths of a second: 100 / Fps, rounded to nearest.
int MovieFrameDelay(int Fps);

/// An animated GIF being made: a global palette of the 256 greys (palette index = grey),
/// a loop without end, the comment, then one frame per AddFrame. Each frame is stored as the
/// smallest rectangle that holds every pixel changed since the frame before, drawn over it, so that
/// the frames a reader composes are the full pictures exactly.
class TGifMovie {
public:
    /// A movie of a grid of ColCount x RowCount cells (ColCount * Scale x RowCount * Scale pixels).
    /// Throws std::invalid_argument for a scale or fps out of range or a picture too large for a
    /// GIF, std::runtime_error when the encoder fails.
    TGifMovie(std::int32_t ColCount, std::int32_t RowCount, const TMovieSettings& Settings);
    ~TGifMovie();
    TGifMovie(const TGifMovie&) = delete;
    TGifMovie& operator=(const TGifMovie&) = delete;

    /// Adds a frame: Greys holds each cell's grey (the low byte of its Shade), row-major, index
    /// i * ColCount + j for the cell Cells[j][i]. Throws std::invalid_argument when its size is not
    /// the grid's, std::runtime_error when the encoder fails.
    void AddFrame(const std::vector<std::uint8_t>& Greys);
    /// Adds a frame from the cells' greys at Greys (ColCount * RowCount bytes, as above).
    void AddFrame(const std::uint8_t* Greys);

    /// The cells a frame takes a grey for.
    std::size_t CellCount() const { return FPrevious.size(); }
    /// The frames added so far.
    std::size_t FrameCount() const { return FFrames; }

    /// Hands over the bytes made since the last call (the file's start with the first frame), so
    /// that a long movie need not stay in memory.
    std::string TakeBytes();
    /// Ends the file and hands over the bytes not taken yet; the movie takes no more frames. A
    /// movie of no frame is refused (std::logic_error). Closing, when not empty, is what is known
    /// only at the end (where the run settled): the comment with it is put again after the last
    /// frame, for the readers that show a file's last comment and for those that show its first.
    std::string Finish(const std::string& Closing = {});

private:
    struct TEncoder;
    std::unique_ptr<TEncoder> FEncoder;
    std::int32_t FColCount;
    std::int32_t FRowCount;
    int FScale;
    int FDelay;
    std::size_t FFrames = 0;
    std::vector<std::uint8_t> FPrevious;
    std::string FComment;
};
