// Aims: the editor thread: a queue of editor tasks run in order, the idle calls of the open
// editors, and the library's own X connection with its non-fatal error handler.
#include "vst/editor_host.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace audiolib::vst::editor {

namespace {

// Runs editor work for plugins on one thread. The public functions wrap their work in a task, and
// EditorThread::run() queues it and blocks until it has finished. Between tasks the loop sends
// idle calls to the plugins in `open` and drains the X connection. That list is changed by tasks
// on the editor thread, so it needs no lock of its own.
constexpr auto kIdleInterval = std::chrono::milliseconds(33);

// X errors are noted, never fatal: a plugin or a stale window id must not end the program.
thread_local int xErrorCount = 0;
int nonFatalXError(Display *, XErrorEvent *)
{
    ++xErrorCount;
    return 0;
}

class EditorThread {
public:
    static EditorThread &instance()
    {
        // Created by the first caller and not deleted, so the loop never has to be stopped or
        // joined.
        static EditorThread *thread = new EditorThread(); // lives as long as the process
        return *thread;
    }

    // Runs the task on the editor thread and waits for it (inline when already there).
    void run(const std::function<void()> &task)
    {
        // A task that calls run() again would otherwise wait for the very thread it is running on.
        if (std::this_thread::get_id() == thread_.get_id()) {
            task();
            return;
        }
        std::unique_lock lock(mutex_);
        bool done = false;
        // Capturing by reference is sound because run() does not return before `done` is set.
        // Setting it under the mutex keeps the waiter from missing the notification.
        tasks_.push_back([&] {
            task();
            std::lock_guard doneLock(mutex_);
            done = true;
            doneCv_.notify_all();
        });
        cv_.notify_all();
        doneCv_.wait(lock, [&] { return done; });
    }

    // Editor-thread side.
    Display *display()
    {
        if (!display_) {
            display_ = XOpenDisplay(nullptr);
            if (display_)
                XSetErrorHandler(nonFatalXError);
        }
        return display_;
    }
    std::vector<Plugin *> open;

private:
    // thread_ is the last member, so the mutex, queue and display pointer are constructed before
    // loop() starts using them.
    EditorThread() : thread_([this] { loop(); }) {}

    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!tasks_.empty()) {
                auto task = std::move(tasks_.front());
                tasks_.pop_front();
                // The queued wrapper locks mutex_ itself when the task ends, so holding it here
                // would deadlock. Other threads can also queue work meanwhile.
                lock.unlock();
                task();
                lock.lock();
            }
            if (!open.empty()) {
                lock.unlock();
                for (Plugin *p : open)
                    p->dispatch(vst2::effEditIdle);
                // Reads display_ directly, so idling does not open a connection. Events are taken
                // off the queue and dropped, which keeps it from growing.
                if (display_)
                    while (XPending(display_) > 0) {
                        XEvent event;
                        XNextEvent(display_, &event);
                    }
                lock.lock();
                // A new task ends the wait at once; otherwise it times out after 33 ms, giving
                // about 30 idle rounds a second.
                cv_.wait_for(lock, kIdleInterval, [&] { return !tasks_.empty(); });
            } else {
                cv_.wait(lock, [&] { return !tasks_.empty(); });
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_, doneCv_;
    std::deque<std::function<void()>> tasks_;
    Display *display_ = nullptr;
    std::thread thread_;
};

void readRect(Plugin &plugin)
{
    vst2::ERect *rect = nullptr;
    plugin.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    if (rect) {
        // An empty or inverted rectangle leaves the last known size in place.
        const int w = rect->right - rect->left, h = rect->bottom - rect->top;
        if (w > 0 && h > 0) {
            plugin.editorWidth.store(w);
            plugin.editorHeight.store(h);
        }
    }
}

void closeOnThread(EditorThread &t, Plugin &plugin)
{
    auto it = std::find(t.open.begin(), t.open.end(), &plugin);
    // An editor that is not in the list gets no close opcode, so repeated detaching is harmless.
    if (it == t.open.end())
        return;
    t.open.erase(it);
    plugin.dispatch(vst2::effEditClose);
    plugin.editorParent.store(0);
    if (Display *d = t.display())
        XSync(d, False);
}

} // namespace

bool displayAnswers()
{
    bool answers = false;
    EditorThread &t = EditorThread::instance();
    t.run([&] { answers = t.display() != nullptr; });
    return answers;
}

bool embed(Plugin &plugin, unsigned long parent, int *error)
{
    if (!plugin.hasEditor()) {
        *error = kErrorNoEditor;
        return false;
    }
    bool ok = false;
    EditorThread &t = EditorThread::instance();
    t.run([&] {
        Display *d = t.display();
        if (!d) {
            *error = kErrorNoDisplay;
            return;
        }
        // This comes before the parent check, so a bad new parent still leaves the old editor
        // closed.
        closeOnThread(t, plugin);
        // The parent must be a window the server knows.
        xErrorCount = 0;
        XWindowAttributes attributes;
        const Status known = XGetWindowAttributes(d, Window(parent), &attributes);
        // X errors arrive asynchronously; the round trip makes sure one caused by the query is
        // counted before the test below.
        XSync(d, False);
        if (!known || xErrorCount) {
            *error = kErrorBadParent;
            return;
        }
        plugin.editorParent.store(parent);
        plugin.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void *>(parent));
        readRect(plugin);
        // Listed only after the open call has returned, so idle calls start with an editor that
        // exists.
        t.open.push_back(&plugin);
        XSync(d, False);
        ok = true;
    });
    return ok;
}

// Blocks until the editor thread is done. The caller must not hold the plugin's control mutex,
// because the close opcode takes it on that other thread.
void detach(Plugin &plugin)
{
    EditorThread &t = EditorThread::instance();
    t.run([&] { closeOnThread(t, plugin); });
}

void queryRect(Plugin &plugin)
{
    EditorThread &t = EditorThread::instance();
    t.run([&] {
        if (t.display())
            readRect(plugin);
    });
}

void resized(Plugin &plugin, int width, int height)
{
    // Just two stores and no queued task, so a plugin can report a size from inside any call
    // without waiting on the editor thread.
    plugin.editorWidth.store(width);
    plugin.editorHeight.store(height);
}

} // namespace audiolib::vst::editor
