// Which video a movie's file name asks for, and which pictures a video can take: apart from the
// encoder, so that the program checks its options without loading the video libraries.
#include "media/VideoMovie.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cstring>

std::unique_ptr<TVideoKind> VideoKindOf(const std::string& Path)
{
    std::string Lower = Path;
    std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto Ends = [&](const char* End) {
        const std::size_t Length = std::strlen(End);
        return Lower.size() >= Length && Lower.compare(Lower.size() - Length, Length, End) == 0;
    };
    if (Ends(".mp4"))
        return std::make_unique<TVideoKind>(TVideoKind::Mp4);
    if (Ends(".webm"))
        return std::make_unique<TVideoKind>(TVideoKind::WebM);
    return nullptr;
}

bool MovieNameKnown(const std::string& Path)
{
    const std::size_t Slash = Path.find_last_of('/');
    const std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    const std::size_t Dot = Name.find_last_of('.');
    // A dot that starts the name (".hidden") is no ending.
    if (Dot == std::string::npos || Dot == 0)
        return true;
    std::string Ending = Name.substr(Dot);
    std::transform(Ending.begin(), Ending.end(), Ending.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return Ending == ".gif" || Ending == ".mp4" || Ending == ".webm";
}

namespace {

// The picture's sides in the video: each even, as the codecs' colour planes are half the size.
std::int64_t EvenSide(std::int32_t Cells, int Scale) { return (std::int64_t(Cells) * Scale + 1) & ~std::int64_t(1); }

bool VideoFits(std::int32_t ColCount, std::int32_t RowCount, int Scale)
{
    const std::int64_t Width = EvenSide(ColCount, Scale), Height = EvenSide(RowCount, Scale);
    return Width * Height <= MaxVideoPixels && Width <= INT32_MAX && Height <= INT32_MAX &&
           // The video libraries' own bound on a picture (av_image_check_size), for the long thin ones.
           (Width + 128) * (Height + 128) < INT32_MAX / 8;
}

} // namespace

std::string VideoSizeRefusal(std::int32_t ColCount, std::int32_t RowCount, int Scale)
{
    if (VideoFits(ColCount, RowCount, Scale))
        return {};
    std::string Reason = "a video of " + std::to_string(EvenSide(ColCount, Scale)) + "x" + std::to_string(EvenSide(RowCount, Scale)) +
                         " pixels is larger than H.264 and VP9 players take (" + std::to_string(MaxVideoPixels) +
                         " pixels, as 8192x4352)";
    int Fits = Scale - 1;
    while (Fits >= MinMovieScale && !VideoFits(ColCount, RowCount, Fits))
        --Fits;
    if (Fits < MinMovieScale)
        return Reason + "; make a GIF";
    return Reason + "; give --movie-scale " + std::to_string(Fits) + (Fits > MinMovieScale ? " or less" : "") + ", or make a GIF";
}
