/*
 * Names, finds and lists the run folders kept under runs/ in a study folder, and puts the maps of
 * earlier runs into a new run's folder. A name the user gives is checked by runNameProblem;
 * otherwise automaticRunName makes one, and freshRunName makes it unused. runFolderPath turns a
 * name into a path. listRuns reads each folder's run.json through orvane::openRun and orders the
 * runs newest first, and latestRunOf takes the first fitting run in that order. earlierMapsIn
 * finds maps by the pattern of their names, and takeMaps links or copies them, stopping at the
 * first map that fails.
 */
#include "ui/RunFolders.h"

#include "orvane/orvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <system_error>

QString runNameProblem(const QString& name)
{
    // A name made only of spaces is reported as empty here, not as one with spaces at its ends.
    if (name.trimmed().isEmpty()) return "The name of the run is empty.";
    if (name != name.trimmed()) return QString("The name \"%1\" begins or ends with a space.").arg(name);
    if (name == "." || name == "..") return QString("The name \"%1\" is not the name of a folder.").arg(name);
    for (const QChar c : name) {
        if (c == '/' || c == '\\')
            return QString("The name \"%1\" holds a path separator: a run's name is one folder's name.").arg(name);
        if (c.category() == QChar::Other_Control)
            return QString("The name \"%1\" holds a control character.").arg(name.toHtmlEscaped());
    }
    return QString();
}

QString automaticRunName(const QString& demandFile, const QDateTime& time)
{
    QString scenario = QFileInfo(demandFile).fileName();
    // An empty path, or one ending in a separator, has no file name, so "run" is used and the name
    // never begins with a dash; "/data/demand.in1" at 22:31 gives "demand.in1-YYYYMMDD-2231".
    if (scenario.isEmpty()) scenario = "run";
    return scenario + "-" + time.toString("yyyyMMdd-HHmm");
}

QString runFolderPath(const QString& studyFolder, const QString& name)
{
    return QDir(QDir(studyFolder).filePath(runsFolderName)).filePath(name);
}

QString freshRunName(const QString& studyFolder, const QString& base)
{
    QString name = base;
    // Each try appends n to base, not to the last name tried. With runs/a and runs/a-2 taken, base
    // "a" tries a, a-2 and a-3, and returns a-3. Any existing entry counts as taken, a file as
    // much as a folder.
    for (int n = 2; QFileInfo::exists(runFolderPath(studyFolder, name)); ++n) name = QString("%1-%2").arg(base).arg(n);
    return name;
}

namespace {

// Failed, and any value the switch does not list, fall through to "failed".
QString endingText(orvane::Ending ending)
{
    switch (ending) {
    case orvane::Ending::completed:
        return "completed";
    case orvane::Ending::noSolution:
        return "no solution";
    case orvane::Ending::stopped:
        return "stopped";
    case orvane::Ending::failed:
        break;
    }
    return "failed";
}

} // namespace

std::vector<RunEntry> listRuns(const QString& studyFolder)
{
    struct Found {
        RunEntry entry;
        QDateTime written;
    };
    std::vector<Found> found;
    const QDir runs(QDir(studyFolder).filePath(runsFolderName));
    // Folders without a run.json file are skipped. The order by name here only seeds the stable
    // sort below.
    for (const QString& name : runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = runs.filePath(name);
        const QFileInfo record(QDir(folder).filePath("run.json"));
        if (!record.isFile()) continue;
        Found run;
        run.entry.name = name;
        run.entry.folder = folder;
        run.written = record.lastModified();
        try {
            const orvane::RunResult result = orvane::openRun(QFile::encodeName(folder).toStdString());
            run.entry.ending = endingText(result.ending);
            // A failed record whose message is exactly this is shown as "not ended"; completed
            // stays false.
            if (result.ending == orvane::Ending::failed && result.message == "the run has not ended")
                run.entry.ending = "not ended";
            run.entry.completed = result.ending == orvane::Ending::completed;
            run.entry.mode = QString::fromStdString(result.mode);
            run.entry.demand = QString::fromStdString(result.demand);
            run.entry.started = QString::fromStdString(result.started);
        } catch (const orvane::StudyError& error) {
            // A run.json that cannot be opened still gives an entry, with the error text as its
            // ending and an empty mode, so it is listed but latestRunOf never picks it.
            run.entry.ending = QString::fromLocal8Bit(error.what());
        }
        found.push_back(std::move(run));
    }
    // Newest run.json first; runs written at the same time go by name, later first, so "b" comes
    // before "a".
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.written != b.written) return a.written > b.written;
        return a.entry.name > b.entry.name;
    });
    std::vector<RunEntry> entries;
    for (Found& run : found) entries.push_back(std::move(run.entry));
    return entries;
}

QString latestRunOf(const QString& studyFolder, const QStringList& modes)
{
    // listRuns is ordered newest first, so the first match is the newest completed run of those
    // modes.
    for (const RunEntry& run : listRuns(studyFolder))
        if (run.completed && modes.contains(run.mode)) return run.folder;
    return QString();
}

QStringList earlierMapsIn(const QString& folder, EarlierMaps kind)
{
    // cov_all.N takes only a whole number from 1 with no leading zero; prob1_T.N needs digits on
    // both sides of the dot, as in prob1_3.12.
    static const QRegularExpression yearMap("^cov_all\\.[1-9][0-9]*$");
    static const QRegularExpression probabilityMap("^prob1_[0-9]+\\.[0-9]+$");
    const QRegularExpression& wanted = kind == EarlierMaps::yearMaps ? yearMap : probabilityMap;
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (wanted.match(name).hasMatch()) names.append(name);
    return names;
}

bool takeMaps(const QString& from, const QString& to, const QStringList& names, QString& error)
{
    for (const QString& name : names) {
        const std::filesystem::path original(QFile::encodeName(QDir(from).filePath(name)).toStdString());
        const std::filesystem::path copy(QFile::encodeName(QDir(to).filePath(name)).toStdString());
        std::error_code failure;
        // A hard link fails when the target already exists or the file system refuses; the copy
        // below then overwrites the target.
        std::filesystem::create_hard_link(original, copy, failure);
        if (!failure) continue;
        // Cleared so that only the copy's outcome decides.
        failure.clear();
        std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing, failure);
        if (failure) {
            // No part of a map is left behind.
            std::error_code ignored;
            // Maps put before this one stay in to; only the partial copy is removed, and a failure
            // to remove it is ignored so the copy's reason is reported.
            std::filesystem::remove(copy, ignored);
            error = QString("Cannot put %1 of %2 into the run's folder: %3")
                        .arg(name, from, QString::fromLocal8Bit(failure.message().c_str()));
            return false;
        }
    }
    return true;
}
