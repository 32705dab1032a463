// The sweep's fingerprint: the JSON file beside the summary that says which sweep its rows belong
// to. Built from the checked options, written when the summary starts, read back and compared by a
// resume and by merge, and hashed into the plan's identity that every saved state records.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <string>

struct TCliOptions;

/// The sweep's fingerprint: the program and version, the grid, steps, separator, every
/// parameter list (or the design's hash and the values of the columns it lacks), the loaded
/// state's hash (StateHash, StateContentSha256 of it), the per-run outputs, the shard and the
/// command line.
QJsonObject FingerprintOf(const TCliOptions& Options, const QString& StateHash);

/// The identity of the sweep's plan: the SHA-256 (hexadecimal) of its fingerprint without what
/// does not define a run (the command line, the shard and its runs, the outputs' names), so that
/// every shard and every resume of one sweep has the same.
QString PlanIdentity(const QJsonObject& Fingerprint);

/// The fingerprint's file beside the summary Path: the summary's whole name and .json, so that
/// a.csv and a.txt have one each.
QString FingerprintPath(const QString& SummaryPath);

/// Where sweeps of earlier versions put the fingerprint: the summary's extension replaced by .json
/// (.json appended when it has none). Read when resuming such a sweep.
QString OldFingerprintPath(const QString& SummaryPath);

/// The fingerprint to read for the summary Path: FingerprintPath, or OldFingerprintPath where only
/// that exists (a sweep of an earlier version).
QString RecordedFingerprintPath(const QString& SummaryPath);

/// The first key (in the fingerprints' order) whose values differ between Recorded and Now,
/// leaving out Ignored, as "<key>: <recorded> there, <now> here", both values whole; a key within
/// an object is named with its path ("design.death_age"). Empty when they agree.
std::string FirstDifference(const QJsonObject& Recorded, const QJsonObject& Now, const QStringList& Ignored);

/// Reads the fingerprint file at Path. Throws std::runtime_error naming Path when it cannot be
/// read or holds no JSON object.
QJsonObject ReadFingerprint(const QString& Path);

/// The fingerprint as the bytes of its file (indented JSON).
QByteArray FingerprintBytes(const QJsonObject& Fingerprint);

/// What a resume and a check before a fresh start compare: FirstDifference of the recorded and
/// the present fingerprint, leaving out the command line and where the design's table is (neither
/// defines a run).
std::string SweepDifference(const QJsonObject& Recorded, const QJsonObject& Now);

/// What merge compares between two shards' fingerprints (First, Other): SweepDifference, also
/// leaving out the shard and its runs.
std::string ShardsDifference(const QJsonObject& First, const QJsonObject& Other);
