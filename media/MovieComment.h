// A movie's comment read back (the run's texts the console program wrote into it), from the file's
// header alone: what tells whose movie a file is without decoding a frame.
#pragma once

#include <string>

#include <QString>

/// The comment of the movie file Path: a GIF's comment extensions before its first picture, or a
/// video's (MP4, WebM) "comment" tag, which VideoComment reads from the file's name (in the
/// file system's encoding: the video libraries are the caller's to load, see TVideoMovie). Empty
/// when the file holds none. Throws std::runtime_error "cannot read <Path>: <reason>" when the
/// file cannot be read or is no GIF file or video.
std::string ReadMovieComment(const QString& Path, std::string (*VideoComment)(const std::string& Path));
