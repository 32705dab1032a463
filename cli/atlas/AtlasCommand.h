// orvendale-cli atlas: the threshold classes of a range, one run each (study/Atlas.h).
#pragma once

#include <QStringList>

/// Runs the atlas of Arguments (the program's name first, the word atlas removed) and gives the
/// exit status: 0, 1 when a run failed or --max-runs stopped the walk, 2 for a usage error.
int RunAtlasCommand(QStringList Arguments);
