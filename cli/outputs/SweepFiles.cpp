#include "cli/outputs/SweepFiles.h"

#include "cli/options/Options.h"
#include "cli/outputs/AtomicFile.h"
#include "cli/outputs/PictureKit.h"

#include <QJsonArray>
#include <QJsonDocument>

TPngText SweepPngText(const QJsonObject& Fingerprint)
{
    const auto Compact = [&](const char* Key) {
        const QJsonValue Value = Fingerprint.value(QLatin1String(Key));
        return Value.isArray() ? QJsonDocument(Value.toArray()).toJson(QJsonDocument::Compact).toStdString()
                               : Value.toString().toStdString();
    };
    TPngText Text{{"Software", Compact("software")},
                  {"Thresholds", Compact("thresholds")},
                  {"Death ages", Compact("death_ages")},
                  {"Separator", Compact("separator")},
                  {"Aging", Compact("aging")},
                  {"Random", Compact("random")}};
    if (Fingerprint.value(QStringLiteral("seeds")).isArray())
        Text.emplace_back("Seeds", Compact("seeds"));
    if (const QJsonObject Target = Fingerprint.value(QStringLiteral("ci_target")).toObject(); !Target.isEmpty())
        Text.emplace_back("CI target", "half-width " + QByteArray::number(Target.value(QStringLiteral("halfwidth")).toDouble()).toStdString() +
                                           " of " + Target.value(QStringLiteral("measure")).toString().toStdString() + ", at most " +
                                           std::to_string(Target.value(QStringLiteral("max_seeds")).toInteger()) + " seeds");
    Text.emplace_back("Grid", Compact("grid"));
    const QJsonValue Steps = Fingerprint.value(QStringLiteral("steps"));
    std::string StepsText = Steps.isDouble() ? std::to_string(Steps.toInteger()) : std::string("until the automatic stop");
    if (Fingerprint.value(QStringLiteral("until_settled")).toBool())
        StepsText += ", or until settled";
    Text.emplace_back("Steps", StepsText);
    return Text;
}

namespace {

// The contact sheet's thumbnails are grey pictures of a cell per pixel, with few runs to pack: Qt's
// encoder at a light compression writes the sheet of a 16 x 16 sweep in about 45 ms and 0.7 MB,
// where its default takes nearly four times as long for a quarter less, and the model's own
// encoder, made for squares, three times the size.
constexpr int SheetPngQuality = 80;

} // namespace

QString SeedsAlikeNote(std::size_t Seeds, bool FromState)
{
    return QStringLiteral("the %1 seeds of each cell give the same run %2: the heat map and its data count each cell's runs once")
        .arg(qulonglong(Seeds))
        .arg(FromState ? QStringLiteral("from a loaded state") : QStringLiteral("without --random on"));
}

QString SheetPath(const QString& ContactSheet, std::uint32_t Seed)
{
    QString Path = ContactSheet;
    return Path.replace(SeedPlaceholder, QString::number(Seed));
}

void WriteSweepPictures(const TSweepPictures& Pictures, const TSweepAxes& Axes, const std::vector<std::uint32_t>& Seeds,
                        const QJsonObject& Fingerprint, const std::vector<TRunRecord>& Records)
{
    const TPngText Text = SweepPngText(Fingerprint);
    if (!Pictures.Heatmap.isEmpty() || !Pictures.HeatmapData.isEmpty()) {
        const TPhaseDiagram Diagram = PhaseDiagramOf(Records, Axes, Pictures.Measure, Pictures.Shown, Pictures.Settling);
        if (!Pictures.HeatmapData.isEmpty())
            WriteOutput(Pictures.HeatmapData, QByteArray::fromStdString(PhaseDiagramCsv(Diagram)));
        if (!Pictures.Heatmap.isEmpty())
            WriteOutput(Pictures.Heatmap, WithPngText(PictureKit().HeatmapPng(Diagram), Text));
    }
    if (!Pictures.ContactSheet.isEmpty()) {
        const std::size_t Sheets = Pictures.ContactSheet.contains(SeedPlaceholder) ? Seeds.size() : 1;
        for (std::size_t s = 0; s < Sheets; ++s) {
            // Each sheet shows the runs of one seed (the first, without {seed}), and says which.
            TPngText SheetText = Text;
            if (Fingerprint.value(QStringLiteral("seeds")).isArray())
                SheetText.emplace_back("Seed", std::to_string(Seeds[s]));
            WriteOutput(SheetPath(Pictures.ContactSheet, Seeds[s]),
                        WithPngText(PictureKit().ContactSheetPng(Records, Axes, s, SheetPngQuality), SheetText));
        }
    }
}
