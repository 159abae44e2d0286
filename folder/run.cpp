// Workers and progress. Each worker has its own scratch rows and takes the
// next job by one atomic count; libvips is told when a worker is done with it.
#include "run.h"

#include "messages.h"
#include "photo.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sched.h>
#include <thread>

namespace {

// How often the progress line is redrawn.
constexpr auto progress_interval = std::chrono::milliseconds(250);
constexpr double seconds_a_minute = 60.0;

// Shared by the workers and the main thread: workers_left is read and changed only under lock, so
// the main thread cannot miss the last worker's wake-up between its check and its wait.
struct finish_signal {
    std::mutex lock;
    std::condition_variable all_done;
    int workers_left = 0;
};

void work(const std::vector<job>& jobs, std::atomic<std::size_t>& next, run_context& context, run_counts& counts,
          finish_signal& finish) {
    const auto scratch = std::make_unique<gray_scratch>();
    for (;;) {
        // Each call hands out a different index, so no job is taken twice. Every worker also draws
        // one index past the end, which is its cue to stop.
        const std::size_t index = next.fetch_add(1);
        if (index >= jobs.size())
            break;
        // Once nothing more can be written, the jobs left are only counted.
        const job_outcome outcome = context.nothing_writable.load() ? job_outcome::not_tried
                                                                     : convert_job(jobs[index], context, *scratch);
        if (outcome == job_outcome::converted)
            ++counts.converted;
        else
            ++counts.failed;
        // Raised after converted or failed, so each job counted here is already in one of those
        // two. Jobs that were not tried count as failed.
        ++counts.finished;
    }
    end_libvips_in_thread();
    const std::lock_guard<std::mutex> hold(finish.lock);
    if (--finish.workers_left == 0)
        finish.all_done.notify_all();
}

void draw_progress(std::size_t done, std::size_t total, std::size_t finished_here, double seconds,
                   std::size_t left) {
    // Without a finished job or elapsed time there is no rate, and the division below would have a
    // zero divisor.
    if (finished_here == 0 || seconds <= 0) {
        show_progress("%zu of %zu files", done, total);
        return;
    }
    const double rate = static_cast<double>(finished_here) / seconds;
    // Rounded to the nearest second: 30 files in 12 s make 2.5 a second, so 200 left take 80 s,
    // shown as 1:20.
    const auto seconds_left = static_cast<long>(static_cast<double>(left) / rate + 0.5);
    show_progress("%zu of %zu files, %.1f photos/s, %ld:%02ld left", done, total, rate,
                  static_cast<long>(static_cast<double>(seconds_left) / seconds_a_minute), seconds_left % 60);
}

}  // namespace

int processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    // Reached when the affinity call fails, as it does where the kernel's processor mask is larger
    // than cpu_set_t. This count may be 0 when unknown, hence the floor of 1.
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

void run_jobs(const std::vector<job>& jobs, run_context& context, int workers, std::size_t images,
              std::size_t done_before, run_counts& counts) {
    if (jobs.empty())
        return;
    if (static_cast<std::size_t>(workers) > jobs.size())
        workers = static_cast<int>(jobs.size());
    std::atomic<std::size_t> next{0};
    finish_signal finish;
    // Set before any thread starts, since a worker may finish and count itself down at once.
    finish.workers_left = workers;
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back(work, std::cref(jobs), std::ref(next), std::ref(context), std::ref(counts),
                             std::ref(finish));
    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_lock<std::mutex> hold(finish.lock);
        while (finish.workers_left > 0) {
            finish.all_done.wait_for(hold, progress_interval);
            if (finish.workers_left == 0 || !progress_shown())
                continue;
            const std::size_t finished = counts.finished.load();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Released while drawing, so that a slow terminal does not hold up workers that are
            // finishing.
            hold.unlock();
            draw_progress(done_before + finished, images, finished, seconds, jobs.size() - finished);
            hold.lock();
        }
    }
    // The threads hold references to next and finish on this stack, so they must have ended before
    // this function returns.
    for (std::thread& thread : threads)
        thread.join();
    clear_progress();
}
