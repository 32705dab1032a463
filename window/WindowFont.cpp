// The window's font: Tahoma where it can be had, fitted so that every caption shows whole.
#include "window/WindowFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOption>

namespace {

/// The window's font is Tahoma with a character height of 10 pixels.
constexpr int FontPixels = 10;
const char* const Tahoma = "Tahoma";

/// The captions that a control shows inside its own bounds, each with the control's kind and
/// designed size: a fallback font must fit them there, or the style cuts them off.
struct TCaptionRoom {
    const char* Caption;
    QStyle::SubElement Contents;
    QSize Size;
};
const TCaptionRoom CaptionRooms[] = {
    {"new Setup", QStyle::SE_PushButtonContents, {75, 25}},
    {"start / stop", QStyle::SE_PushButtonContents, {75, 25}},
    {"random distributed cells", QStyle::SE_CheckBoxContents, {129, 17}},
    {"activate aging", QStyle::SE_CheckBoxContents, {129, 17}},
};

bool CaptionsFit(const QFont& Font)
{
    const QFontMetrics Metrics(Font);
    for (const TCaptionRoom& Room : CaptionRooms) {
        QStyleOptionButton Option;
        Option.rect = QRect(QPoint(0, 0), Room.Size);
        Option.fontMetrics = Metrics;
        Option.text = QString::fromUtf8(Room.Caption);
        const QRect Contents = QApplication::style()->subElementRect(Room.Contents, &Option);
        if (Metrics.horizontalAdvance(Option.text) > Contents.width())
            return false;
    }
    return true;
}

/// Whether a Tahoma can be had: one that fontconfig knows (the system's font folders, ~/.fonts),
/// else Wine's, which Debian's fonts-wine puts outside the font search path, in Wine's data folder.
bool TahomaInstalled()
{
    const QString Family = QString::fromUtf8(Tahoma);
    if (QFontDatabase::families().contains(Family))
        return true;
    for (const QString& File :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("wine/fonts/tahoma.ttf")))
        if (QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(File)).contains(Family))
            return true;
    return false;
}

/// Family at the designed height if it fits every caption, else narrower faces of it, then
/// smaller sizes: the first in that order that fits. Tahoma fits as designed, but the desktop's
/// sans font where there is no Tahoma, or Tahoma under another font rendering, may not.
QFont FittingFont(QFont Font)
{
    for (int Pixels = FontPixels; Pixels > 6; --Pixels)
        for (int Stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed), int(QFont::Condensed)}) {
            Font.setPixelSize(Pixels);
            Font.setStretch(Stretch);
            if (CaptionsFit(Font))
                return Font;
        }
    return Font;
}

} // namespace

QFont WindowFont()
{
    static const QFont Font = FittingFont(TahomaInstalled() ? QFont(QString::fromUtf8(Tahoma))
                                                            : QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    return Font;
}
