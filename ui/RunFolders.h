#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// The run folders of a study: every run started from the window writes into
// a folder of its own, runs/NAME under the study folder, and never into the
// study folder itself.

// The folder under the study that holds the run folders.
inline constexpr const char* runsFolderName = "runs";

// What is wrong with a run's name the user gives, as a sentence; empty when
// nothing is. A name is one folder's name: not empty, no path separator,
// not "." or "..", no control character.
QString runNameProblem(const QString& name);

// The name of a run of the demand file started at time, when the user gives
// none: the demand file's name and the minute, "demand.in1-20261215-2231".
QString automaticRunName(const QString& demandFile, const QDateTime& time);

// The path of runs/NAME in the study folder.
QString runFolderPath(const QString& studyFolder, const QString& name);

// base when runs/base is not there yet, else the first of base-2, base-3, …
// that is not.
QString freshRunName(const QString& studyFolder, const QString& base);

// A run of the study, as its run folder's run.json tells.
struct RunEntry {
    QString name;   // of its folder under runs/
    QString folder; // the folder's path
    QString ending; // "completed", "no solution", "failed", "stopped", or why run.json cannot be read
    QString mode;   // as run.json has it ("simulation", "prepare_probability_maps", …)
    QString demand;
    QString started;
    bool completed = false;
};

// The subfolders of runs/ that hold a run.json, newest first: ordered by
// the time their run.json was last written (at the end of the run), then by
// name, the later first.
std::vector<RunEntry> listRuns(const QString& studyFolder);

// The folder of the newest completed run of one of modes (as run.json has
// them), among the runs of the study; empty when there is none.
QString latestRunOf(const QString& studyFolder, const QStringList& modes);

// Maps a run reads from the folder it writes into, left there by an earlier
// run: the land use of the simulated years (cov_all.N, N from 1), which a
// preparation of probability maps reads, and the prepared probability maps
// (prob1_T.N), which a meta-model run reads.
enum class EarlierMaps { yearMaps, probabilityMaps };

// The names of the maps of that kind in folder, in the order of their names.
QStringList earlierMapsIn(const QString& folder, EarlierMaps kind);

// Puts the files named of the folder from into the folder to, as hard links
// where the file system allows, else as copies. False, with the reason in
// error, when one cannot be put there.
bool takeMaps(const QString& from, const QString& to, const QStringList& names, QString& error);
