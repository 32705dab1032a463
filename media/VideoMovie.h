// A run as a compressed video: H.264 in MP4 or VP9 in WebM, through the system's libav libraries.
#pragma once

#include "media/GifMovie.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The kinds of video a movie can be.
enum class TVideoKind { Mp4, WebM };

/// A video being made in memory from the cells' greys, each frame the picture at the settings'
/// scale. Lossy: the codecs approximate the greys (a GIF keeps them exactly). A picture of an odd
/// side gets one more row or column, a copy of the last, as the codecs' colour planes need even
/// sides. Every failure throws std::runtime_error.
class TVideoMovie {
public:
    TVideoMovie(TVideoKind Kind, std::int32_t ColCount, std::int32_t RowCount, const TMovieSettings& Settings);
    ~TVideoMovie();
    TVideoMovie(const TVideoMovie&) = delete;
    TVideoMovie& operator=(const TVideoMovie&) = delete;

    /// Adds a frame of the cells' greys, row-major (i * ColCount + j for Cells[j][i]).
    void AddFrame(const std::uint8_t* Greys);
    /// Ends the video and hands over the file's bytes.
    std::string Finish();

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
