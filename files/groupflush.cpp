#include "groupflush.h"

#include "safefile_p.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace safefile;

namespace {

// One handle on each file system the handles lie on, its own (the staged files' handles go as
// each is put in place), for the flushes of a commit.
std::vector<int> oneForEachFileSystem(const std::vector<int>& handles)
{
    std::vector<quint64> devices;
    std::vector<int> own;
    for (const int handle : handles) {
        const quint64 device = deviceOf(handle);
        if (std::find(devices.begin(), devices.end(), device) != devices.end())
            continue;
        devices.push_back(device);
#ifndef Q_OS_WIN
        if (const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0); copy >= 0)
            own.push_back(copy);
#endif
    }
    return own;
}

// Flushes the file system of each handle, up to the first that fails.
FileProblem flushEach(const std::vector<int>& handles)
{
    for (const int handle : handles) {
        if (FileProblem why = flushFileSystem(handle); !why.ok())
            return why;
    }
    return {};
}

} // namespace

struct FlushGroup::Member {
    QString path;
    StagedFile staged;
};

FlushGroup::FlushGroup(ClosingThreads* closing) : closing(closing) {}

FlushGroup::~FlushGroup()
{
    abandon();
}

bool FlushGroup::takes(const ReadFile& file)
{
    return canStage(file);
}

int FlushGroup::filesAllowed(int wanted)
{
    return songsAGroupMayHold(wanted);
}

FileProblem FlushGroup::add(ReadFile& file, QByteArrayView data)
{
    Member member{file.path, {}};
    if (const FileProblem why = stageReplacement(file, data, member.staged); !why.ok())
        return why;
    members.push_back(std::move(member));
    total += data.size();
    return {};
}

void FlushGroup::flushAlso(const QString& folder)
{
    // Where the folder cannot be opened, only the group's own file systems are flushed.
    if (const FileResult<int> handle = openFolder(folder); handle.ok())
        alsoFlushed.push_back(handle.value());
}

int FlushGroup::size() const
{
    return int(members.size());
}

qint64 FlushGroup::bytes() const
{
    return total;
}

namespace {

void closeAll(std::vector<int>& handles)
{
#ifndef Q_OS_WIN
    for (const int handle : handles)
        ::close(handle);
#endif
    handles.clear();
}

// Tells each file of a group put in place that the flush after its renames failed.
void notConfirmed(std::vector<FlushGroup::Outcome>& outcomes, const FileProblem& flush)
{
    const QString why = QStringLiteral("it was rewritten, but the medium could not confirm that "
                                       "it is stored (%1): check it before the medium is taken "
                                       "away")
                            .arg(qt_error_string(flush.error));
    for (FlushGroup::Outcome& outcome : outcomes)
        if (outcome.problem.ok() && !outcome.error)
            outcome.notDurable = why;
}

} // namespace

FlushGroup::Placed::~Placed()
{
    closeAll(fileSystems);
}

FlushGroup::Placed::Placed(Placed&& other) noexcept
    : outcomes(std::move(other.outcomes)), fileSystems(std::exchange(other.fileSystems, {}))
{}

FlushGroup::Placed& FlushGroup::Placed::operator=(Placed&& other) noexcept
{
    closeAll(fileSystems);
    outcomes = std::move(other.outcomes);
    fileSystems = std::exchange(other.fileSystems, {});
    return *this;
}

std::vector<FlushGroup::Outcome> FlushGroup::commit()
{
    Placed placed = place();
    settle(placed);
    return std::move(placed.outcomes);
}

FlushGroup::Placed FlushGroup::place(Placed* before)
{
    Placed placed;
    std::vector<Outcome>& outcomes = placed.outcomes;
    outcomes.resize(members.size());
    for (size_t i = 0; i < members.size(); ++i)
        outcomes[i].path = members[i].path;
    std::vector<int> all = alsoFlushed;
    for (const Member& member : members)
        all.push_back(stagedFolder(member.staged));
    if (before)
        all.insert(all.end(), before->fileSystems.begin(), before->fileSystems.end());
    placed.fileSystems = oneForEachFileSystem(all);
    closeAlsoFlushed();

    // Every new file's content (and every backup copy) durable before any takes a place; the
    // renames of the group before it durable before any of that group counts as replaced.
    const FileProblem flush = flushEach(placed.fileSystems);
    if (before) {
        if (!flush.ok())
            notConfirmed(before->outcomes, flush);
        closeAll(before->fileSystems);
    }
    if (!flush.ok()) {
        const QString why = QStringLiteral("it was left as it was: the medium could not store "
                                           "its new content (%1)")
                                .arg(qt_error_string(flush.error));
        for (Outcome& outcome : outcomes)
            outcome.problem = {FileProblemKind::NotDurable, why};
        abandon();
        closeAll(placed.fileSystems); // nothing was renamed
        return placed;
    }
    size_t done = 0;
    for (; done < members.size(); ++done) {
        try {
            outcomes[done].problem = placeStaged(members[done].staged, outcomes[done].again, closing);
        } catch (...) {
            outcomes[done].error = std::current_exception();
            break;
        }
    }
    for (size_t rest = done + 1; rest < members.size(); ++rest)
        outcomes[rest].problem = {FileProblemKind::NotTried,
                                  QStringLiteral("it was left as it was: the run ended at \"%1\"")
                                      .arg(members[done].path)};
    members.clear(); // the new files of those not placed go with them
    total = 0;
    return placed;
}

void FlushGroup::settle(Placed& placed)
{
    if (!placed.waiting())
        return;
    if (const FileProblem flush = flushEach(placed.fileSystems); !flush.ok())
        notConfirmed(placed.outcomes, flush);
    closeAll(placed.fileSystems);
}

void FlushGroup::abandon()
{
    members.clear();
    closeAlsoFlushed();
    total = 0;
}

void FlushGroup::waitForClosing()
{
    if (closing)
        closing->drain();
}

void FlushGroup::closeAlsoFlushed()
{
    closeAll(alsoFlushed);
}

