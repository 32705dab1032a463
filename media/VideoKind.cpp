// Which video a movie's file name asks for: apart from the encoder, so that the program checks
// its options without loading the video libraries.
#include "media/VideoMovie.h"

#include <algorithm>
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
