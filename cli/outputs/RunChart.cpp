/*
 * Draws a finished run's step counts as a PNG titled with its set-up, embeds the run's texts and
 * writes the file, turning a std::exception on the way into an error ending in Record instead of
 * letting it reach the caller.
 */
#include "cli/outputs/RunChart.h"

#include "cli/outputs/AtomicFile.h"
#include "cli/outputs/PictureKit.h"
#include "cli/outputs/RunFiles.h"

void WriteRunChart(const TCliOptions& Options, TRunRecord& Record, const std::vector<TStepCounts>& Series,
                   std::int32_t LastStep, const TSummaryContext& Context)
{
    if (Record.Ending == TRunEnd::Error || Options.Plot.isEmpty())
        return;
    try {
        // The last three texts go in through one arg call, so a percent sign in one of them is not
        // taken for a placeholder of the next.
        QString Title = QStringLiteral("%1x%2 grid, threshold %3, death age %4, aging %5")
                            .arg(Options.ColCount)
                            .arg(Options.RowCount)
                            .arg(QString::fromStdString(Record.Run.ThreshText),
                                 QString::fromStdString(Record.Run.DeathText),
                                 QLatin1String(Record.Run.Aging ? "on" : "off"));
        if (Options.LoadedStep)
            Title += QStringLiteral(", from a state at step %1").arg(*Options.LoadedStep);
        else if (Record.Run.Random && Record.Run.Seed)
            Title += QStringLiteral(", random cells of seed %1").arg(*Record.Run.Seed);
        // A run without a seed still needs a value for RunPath: Options.Seeds.Seed(0) stands in.
        WriteOutput(RunPath(Options.Plot, Record.Run.Number, Options.RunCount(), Record.Run.Seed.value_or(Options.Seeds.Seed(0))),
                    WithPngText(PictureKit().ChartPng(Series, Title), RunPngText(Record.Run, Context, LastStep, Record.SettledStep, Record.Period, Record.Class)));
    } catch (const std::exception& Failure) {
        Record.Ending = TRunEnd::Error;
        Record.Error = Failure.what();
        Record.Picture.clear();
    }
}
