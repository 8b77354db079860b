#pragma once

// The accessibility bus read and driven from a thread of its own, for tests
// whose widgets live in the test process: the toolkit answers the bus on the
// default main context, which the test's thread pumps while the driver's
// thread waits for the answers (libatspi's calls block). Every libatspi call
// runs on the driver's thread, dispatching on a context of its own.

#include <atspi/atspi.h>
#include <glib.h>
#include <sys/types.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace murmo::testing {

// One element of a window, as the bus shows it.
struct AccessibleNode {
    std::string role{};
    std::string name{};
    // Labels' and text fields' contents.
    std::string text{};
};

// One top-level window of an application with its elements in tree order.
struct AccessibleWindow {
    std::string role{};
    std::string name{};
    std::vector<AccessibleNode> nodes{};

    bool holds(const std::string& role, const std::string& text) const {
        for (const auto& node : nodes) {
            if (node.role == role && node.text == text) return true;
        }
        return false;
    }
    std::vector<std::string> namesOf(const std::string& role) const {
        std::vector<std::string> names;
        for (const auto& node : nodes) {
            if (node.role == role) names.push_back(node.name);
        }
        return names;
    }
};

class InProcessAtspiDriver {
public:
    InProcessAtspiDriver() : thread_([this] { serve(); }) {
        // Set up before the test pumps anything, so no event for the
        // driver's connection is ever dispatched on the test's thread.
        run([] { return 0; }, /*pumping=*/false);
    }
    ~InProcessAtspiDriver() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    InProcessAtspiDriver(const InProcessAtspiDriver&) = delete;
    InProcessAtspiDriver& operator=(const InProcessAtspiDriver&) = delete;

    // The visible top-level windows of this process, in the bus's order.
    std::vector<AccessibleWindow> windows() {
        return run([] { return windowsOfThisProcess(); });
    }

    // Performs the first action of the first element in window `window`
    // with this role whose name contains `name` (GTK 4.8 doubles some
    // names). False when there is none or the action failed.
    bool press(std::size_t window, const std::string& role, const std::string& name) {
        return run([=] {
            return withElement(window, role, name, [](AtspiAccessible* element) {
                AtspiAction* action = atspi_accessible_get_action_iface(element);
                if (!action) return false;
                const bool done = atspi_action_do_action(action, 0, nullptr);
                g_object_unref(action);
                return done;
            });
        });
    }

    // Replaces the text of such an element.
    bool setText(std::size_t window, const std::string& role, const std::string& name, const std::string& text) {
        return run([=] {
            return withElement(window, role, name, [&](AtspiAccessible* element) {
                AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(element);
                if (!editable) return false;
                const bool done = atspi_editable_text_set_text_contents(editable, text.c_str(), nullptr);
                g_object_unref(editable);
                return done;
            });
        });
    }

private:
    // Runs `job` on the driver's thread; meanwhile this thread pumps the
    // default main context, where our own widgets answer the bus. libatspi's
    // own timeouts bound every call the job makes.
    template <class Job>
    std::invoke_result_t<Job> run(Job job, bool pumping = true) {
        std::packaged_task<std::invoke_result_t<Job>()> task(std::move(job));
        auto result = task.get_future();
        {
            const std::lock_guard lock(mutex_);
            jobs_.emplace_back([&task] {
                task();
                // Ends the test thread's wait below, however it is blocked.
                g_main_context_wakeup(nullptr);
            });
        }
        wake_.notify_one();
        // Each call the job makes waits for an answer from our own widgets:
        // block in the context, which wakes for the bus and for the job's end.
        while (pumping && result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            g_main_context_iteration(nullptr, TRUE);
        }
        return result.get();
    }

    void serve() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        atspi_init();
        atspi_set_main_context(context);
        // A busy machine answers slowly; the defaults give up within a second.
        atspi_set_timeout(10000, 30000);
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) break;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
            while (g_main_context_iteration(context, FALSE)) {
            }
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static std::string owned(gchar* text) {
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }

    // GTK 4.8 marks no window showing, only visible.
    static bool isVisible(AtspiAccessible* element) {
        AtspiStateSet* states = atspi_accessible_get_state_set(element);
        const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
        if (states) g_object_unref(states);
        return showing;
    }

    static std::string textOf(AtspiAccessible* element) {
        AtspiText* text = atspi_accessible_get_text_iface(element);
        if (!text) return {};
        const int count = atspi_text_get_character_count(text, nullptr);
        std::string contents = owned(atspi_text_get_text(text, 0, count, nullptr));
        g_object_unref(text);
        return contents;
    }

    static AccessibleNode nodeOf(AtspiAccessible* element) {
        return {.role = owned(atspi_accessible_get_role_name(element, nullptr)),
                .name = owned(atspi_accessible_get_name(element, nullptr)),
                .text = textOf(element)};
    }

    // Calls `visit` on every visible element under `element` in tree order
    // until it returns true; true when it did.
    static bool walk(AtspiAccessible* element, const std::function<bool(AtspiAccessible*)>& visit) {
        const int children = atspi_accessible_get_child_count(element, nullptr);
        for (int index = 0; index < children; ++index) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(element, index, nullptr);
            if (!child) continue;
            const bool found = isVisible(child) && (visit(child) || walk(child, visit));
            g_object_unref(child);
            if (found) return true;
        }
        return false;
    }

    // This process's visible top-level windows, each with a reference.
    static std::vector<AtspiAccessible*> topLevels() {
        std::vector<AtspiAccessible*> windows;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int applications = atspi_accessible_get_child_count(desktop, nullptr);
        for (int index = 0; index < applications; ++index) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, index, nullptr);
            if (!application) continue;
            if (atspi_accessible_get_process_id(application, nullptr) == static_cast<guint>(::getpid())) {
                const int count = atspi_accessible_get_child_count(application, nullptr);
                for (int child = 0; child < count; ++child) {
                    AtspiAccessible* window = atspi_accessible_get_child_at_index(application, child, nullptr);
                    if (window && isVisible(window)) {
                        windows.push_back(window);
                    } else if (window) {
                        g_object_unref(window);
                    }
                }
            }
            g_object_unref(application);
        }
        g_object_unref(desktop);
        return windows;
    }

    static std::vector<AccessibleWindow> windowsOfThisProcess() {
        std::vector<AccessibleWindow> result;
        for (AtspiAccessible* window : topLevels()) {
            const auto top = nodeOf(window);
            AccessibleWindow described{.role = top.role, .name = top.name};
            walk(window, [&](AtspiAccessible* element) {
                described.nodes.push_back(nodeOf(element));
                return false;
            });
            result.push_back(std::move(described));
            g_object_unref(window);
        }
        return result;
    }

    static bool withElement(std::size_t window, const std::string& role, const std::string& name,
                            const std::function<bool(AtspiAccessible*)>& use) {
        const auto windows = topLevels();
        bool done = false;
        if (window < windows.size()) {
            AtspiAccessible* found = nullptr;
            walk(windows[window], [&](AtspiAccessible* element) {
                const auto node = nodeOf(element);
                if (node.role != role || node.name.find(name) == std::string::npos) return false;
                found = static_cast<AtspiAccessible*>(g_object_ref(element));
                return true;
            });
            if (found) {
                done = use(found);
                g_object_unref(found);
            }
        }
        for (AtspiAccessible* each : windows) g_object_unref(each);
        return done;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace murmo::testing
