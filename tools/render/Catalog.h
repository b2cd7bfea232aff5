#pragma once

#include "RenderCommandLine.h"

#include <atomic>
#include <functional>
#include <ostream>

// Which of a catalog's units a task renders: those whose number mod count is index.
struct ShardChoice
{
    int index = 0;
    int count = 1;
    juce::String error;
};

// --shard K/N, else the batch engine's variables (a Slurm job array's task,
// or a Kubernetes indexed Job's completion index with --shard-count), else
// the whole catalog.
ShardChoice chooseShard (const RenderCommand& command, const std::function<const char* (const char*)>& environment);

// Renders this task's units of the manifest: an output whose sidecar shows it
// made from the same input, settings and renderer is skipped; a bad row fails
// alone. Writes the task's report into --report-dir and returns the exit status.
int renderCatalog (const RenderCommand& command, const ShardChoice& shard, const std::atomic<bool>& stop, std::ostream& out);

// Merges the tasks' reports in --collect's folder into one summary; the exit
// status is non-zero when any row failed.
int collectReports (const RenderCommand& command, std::ostream& out);
