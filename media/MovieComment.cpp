#include "media/MovieComment.h"

#include <cstdint>
#include <stdexcept>

#include <QFile>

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

} // namespace

std::string ReadMovieComment(const QString& Path, std::string (*VideoComment)(const std::string& Path))
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        CannotRead(Path, File.errorString());
    const QByteArray Signature = File.read(6);
    if (Signature == "GIF89a" || Signature == "GIF87a")
        return GifComment(File, Path);
    File.close();
    try {
        return VideoComment(QFile::encodeName(Path).toStdString());
    } catch (const std::runtime_error& Refused) {
        CannotRead(Path, QString::fromLocal8Bit(Refused.what()));
    }
}
