// How many processors this process may run on, as the threads that split a
// picture's work size themselves.
#pragma once

// The processors in this process's affinity mask (at least 1), so that a run
// pinned with taskset or a container's limit gets as many threads as it has.
unsigned UsableProcessors();
