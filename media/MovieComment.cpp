#include "media/MovieComment.h"

#include <cstdint>
#include <stdexcept>

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

[[noreturn]] void CannotRead(const QString& Path, const QString& Reason)
{
    throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(Path, Reason).toStdString());
}

// A GIF file's comment: its extensions are read one sub-block at a time up to the first picture,
// so a long movie costs no more than a short one.
std::string GifComment(QFile& File, const QString& Path)
{
    const QByteArray Screen = File.read(7);
    if (Screen.size() != 7)
        CannotRead(Path, QStringLiteral("the file ends inside its header"));
    const unsigned Flags = std::uint8_t(Screen[4]);
    if (Flags & 0x80u)
        File.skip(qint64(3) << ((Flags & 7u) + 1));
    std::string Comment;
    for (;;) {
        char Introducer = 0;
        if (!File.getChar(&Introducer))
            CannotRead(Path, QStringLiteral("the file ends before its first picture"));
        // A picture or the trailer: no comment comes after what this program writes first.
        if (Introducer != 0x21)
            return Comment;
        char Label = 0;
        if (!File.getChar(&Label))
            CannotRead(Path, QStringLiteral("the file ends inside an extension"));
        for (;;) {
            char Size = 0;
            if (!File.getChar(&Size))
                CannotRead(Path, QStringLiteral("the file ends inside an extension"));
            if (Size == 0)
                break;
            const QByteArray Block = File.read(std::uint8_t(Size));
            if (Block.size() != std::uint8_t(Size))
                CannotRead(Path, QStringLiteral("the file ends inside an extension"));
            if (std::uint8_t(Label) == 0xFE)
                Comment += Block.toStdString();
        }
    }
}

// A video's "comment" tag, as the demuxer reads it from the container's header.
std::string VideoComment(const QString& Path)
{
    // The libraries' own messages would go to standard error; a file they cannot read is said once,
    // by the caller.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* Format = nullptr;
    const QByteArray Name = QFile::encodeName(Path);
    if (const int Error = avformat_open_input(&Format, Name.constData(), nullptr, nullptr); Error < 0) {
        char Text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(Error, Text, sizeof Text);
        CannotRead(Path, QString::fromLocal8Bit(Text));
    }
    const AVDictionaryEntry* Entry = av_dict_get(Format->metadata, "comment", nullptr, 0);
    std::string Comment = Entry ? Entry->value : "";
    avformat_close_input(&Format);
    return Comment;
}

} // namespace

std::string ReadMovieComment(const QString& Path)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        CannotRead(Path, File.errorString());
    const QByteArray Signature = File.read(6);
    if (Signature == "GIF89a" || Signature == "GIF87a")
        return GifComment(File, Path);
    File.close();
    return VideoComment(Path);
}
