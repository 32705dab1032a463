// A run as a compressed video: H.264 in MP4 or VP9 in WebM, through the system's libav libraries.
#pragma once

#include "media/GifMovie.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The kinds of video a movie can be.
enum class TVideoKind { Mp4, WebM };

/// Where a video's bytes go as they are made: Write at the current place, Seek to a place from the
/// file's start (the muxer goes back to fill in what it knows only at the end: the MP4 index's
/// size, the WebM cues). Either may throw; the movie throws it on. A sink without both (a pipe
/// cannot seek) leaves the video in memory until Finish hands it over.
struct TVideoSink {
    std::function<void(const char* Data, std::size_t Size)> Write;
    std::function<void(std::int64_t Offset)> Seek;
};

/// A video being made from the cells' greys, each frame the picture at the settings' scale, into a
/// sink as it goes or in memory. Lossy: the codecs approximate the greys (a GIF keeps them exactly). A picture of an odd
/// side gets one more row or column, a copy of the last, as the codecs' colour planes need even
/// sides. Every failure throws std::runtime_error.
class TVideoMovie {
public:
    TVideoMovie(TVideoKind Kind, std::int32_t ColCount, std::int32_t RowCount, const TMovieSettings& Settings,
                TVideoSink Sink = {});
    ~TVideoMovie();
    TVideoMovie(const TVideoMovie&) = delete;
    TVideoMovie& operator=(const TVideoMovie&) = delete;

    /// Adds a frame of the cells' greys, row-major (i * ColCount + j for Cells[j][i]).
    void AddFrame(const std::uint8_t* Greys);
    /// Ends the video and hands over the file's bytes (none when they went to the sink). Closing, when not empty, is added to the
    /// comment: what is known only at the end (where the run settled). An MP4 takes it, as its
    /// metadata is written last; a WebM's is written before the first frame, and keeps the comment
    /// the settings gave.
    std::string Finish(const std::string& Closing = {});

    /// The picture's width and height in the file.
    int Width() const;
    int Height() const;

private:
    struct TCodec;
    std::unique_ptr<TCodec> FCodec;
};

/// A video file's "comment" tag as the demuxer reads it from the container's header (Name in the file
/// system's encoding), empty when it has none. Throws std::runtime_error with the libraries' reason
/// when the file is no video they read.
std::string VideoComment(const std::string& Name);

/// The kind of video a file name asks for by its ending (.mp4, .webm, any case), or none (a GIF).
std::unique_ptr<TVideoKind> VideoKindOf(const std::string& Path);

/// Whether a movie's file name ends in a kind this program writes: .gif, .mp4 or .webm (any case),
/// or has no ending at all ("-", a device, a FIFO), which is a GIF.
bool MovieNameKnown(const std::string& Path);

/// The most pixels a video's picture may have: the largest picture of the codecs' highest level
/// (level 6.2 of H.264 and of VP9, as 8192 x 4352), the most that players are made to take. It also
/// bounds what the encoders hold: about 0.9 GB for H.264 and 2.7 GB for VP9 at this size.
inline constexpr std::int64_t MaxVideoPixels = 35'651'584;

/// Why a video of a grid of ColCount x RowCount cells at Scale pixels per cell edge cannot be made,
/// with the largest scale that can; empty when it can.
std::string VideoSizeRefusal(std::int32_t ColCount, std::int32_t RowCount, int Scale);
