// The conversions of a run: worker threads that take the images of the
// survey in turn, and, at a terminal, a progress line that the main thread
// redraws while they work.
#ifndef TOGRAY_FOLDER_RUN_H
#define TOGRAY_FOLDER_RUN_H

#include "convert.h"

#include <atomic>
#include <cstddef>
#include <vector>

struct run_counts {
    std::atomic<std::size_t> converted{0};
    std::atomic<std::size_t> failed{0};
    std::atomic<std::size_t> finished{0};  // converted, failed or not tried
};

// Converts every job with `workers` threads, and returns once all are done.
// `images` and `done_before` (the images kept or failed in the survey) give
// the progress line its total.
void run_jobs(const std::vector<job>& jobs, run_context& context, int workers, std::size_t images,
              std::size_t done_before, run_counts& counts);

// The number of processors this process may run on.
int processors();

#endif
