#include "main_loop.h"

#include "gobject_ptr.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tavu {

namespace {

using Task = std::function<void()>;

gboolean runTask(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

guint clampedMilliseconds(std::chrono::milliseconds delay) {
    return static_cast<guint>(std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT));
}

} // namespace

void runLater(Task task, Turn turn) {
    // The toolkit draws at a priority between the default and the default idle one, and a
    // ready source keeps those of lower priority waiting.
    const int priority = turn == Turn::next           ? G_PRIORITY_DEFAULT
                         : turn == Turn::afterDrawing ? G_PRIORITY_DEFAULT_IDLE
                                                      : G_PRIORITY_LOW;
    // Wakes the default context from any thread; sources of one priority run in the order
    // they were added.
    g_idle_add_full(priority, runTask, new Task(std::move(task)), deleteAs<Task>);
}

void OwnedTasks::post(std::function<void()> task, Turn turn) {
    runLater(guard(std::move(task)), turn);
}

void Timeout::start(std::chrono::milliseconds delay, std::function<void()> task) {
    cancel();
    task_ = std::move(task);
    id_ = g_timeout_add(
        clampedMilliseconds(delay),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Timeout*>(data);
            self->id_ = 0;
            // The task may start this timeout again, which replaces task_: run a copy.
            const auto task = std::move(self->task_);
            task();
            return G_SOURCE_REMOVE;
        },
        this);
}

void Timeout::cancel() {
    if (id_)
        g_source_remove(std::exchange(id_, 0));
    task_ = nullptr;
}

} // namespace tavu
