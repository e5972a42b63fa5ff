#pragma once

// What the write layer learns in the course of a run, forgotten when the run ends: what each
// file system offers (filesystems_p.h), and the folders looked into for the new files that killed
// runs left there, with those removed (leftovers_posix.cpp). The calls that learn it lie deep
// below those a run makes, which hand no run down, so the layer keeps it; the run bounds it by
// the RunMemory it holds (its RunPipeline, batch/pipeline.h), so that the next run finds out
// afresh what was mounted and left behind since. One run at a time: the end of one forgets what
// any other learned.
class RunMemory
{
public:
    RunMemory() = default;
    ~RunMemory();
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;
};
