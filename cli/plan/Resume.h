// Going on with an interrupted sweep: the runs its summary recorded, checked against the plan
// before they are trusted, the seed it drew, and the command that resumes it.
#pragma once

#include "cli/options/Options.h"
#include "study/Replicates.h"
#include "study/Run.h"

#include <cstddef>
#include <vector>

#include <QJsonObject>
#include <QString>

/// The runs an interrupted sweep recorded in its summary, when --resume finds one: refused (as a
/// usage error, std::invalid_argument "cannot resume: <reason>") when its fingerprint records
/// another sweep or a row is not one of this slice's. With a contact sheet to draw, their pictures
/// are read back from their PNG files. Runs whose files could not be written are left out, to run
/// again.
std::vector<TRunRecord> RecordedRuns(const TCliOptions& Options, const QJsonObject& Fingerprint);

/// The replicates of this slice's cells under --ci-target, with the runs of Records added: what the
/// target asks for next, and which recorded runs it never asks for.
TReplicates ReplicatesOf(const TCliOptions& Options, const std::vector<TRunRecord>& Records);

/// The numbers of this slice's runs that Records do not hold, in order.
std::vector<std::size_t> RunsNotRecorded(const TCliOptions& Options, const std::vector<TRunRecord>& Records);

/// Refuses (std::invalid_argument) a sweep started without --resume over a summary that records
/// this very sweep unfinished, which would lose its rows, unless --overwrite asks for that.
void RefuseUnfinished(const TCliOptions& Options, const QJsonObject& Fingerprint);

/// On --resume without --seed, makes the seed that the sweep drew when it started (recorded in its
/// fingerprint) the sweep's again, in place of the one drawn now.
void ReuseRecordedSeed(TCliOptions& Options);

/// How to go on with the sweep after an interruption: " --resume" to add to the command, or, where
/// the sweep drew its seed, ": " and the whole command with that seed, as a shell takes it back.
QString ResumeCommand(const TCliOptions& Options);
