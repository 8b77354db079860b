#pragma once

// A screen reader's view of the accessibility bus for tests whose accessible
// objects live in the test process: libatspi runs on a thread of its own with
// a main context of its own, listening all the time, and records the events
// it was asked for with what their source says of itself. Reads and presses
// run on that thread too, while the test's thread pumps the default main
// context, where this process answers the bus (libatspi's calls block).

#include <atspi/atspi.h>
#include <glib.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/linux/MainContextPump.h"

namespace murmo::testing {

struct RecordedAtspiEvent {
    std::string type{};
    AtspiRole role = ATSPI_ROLE_INVALID;
    std::string name{};
    int detail1 = 0;
    // The event's text (an announcement's), when it carries one.
    std::string text{};
    pid_t process = 0;
};

// One accessible object of this process, found by role and name.
struct FoundAccessible {
    std::string text{};
    int selections = 0;
    bool showing = false;
    bool focusable = false;
};

class AtspiEventRecorder {
public:
    explicit AtspiEventRecorder(std::vector<std::string> types) : types_(std::move(types)) {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] { serve(ready); });
        started.wait();
    }
    ~AtspiEventRecorder() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }
    AtspiEventRecorder(const AtspiEventRecorder&) = delete;
    AtspiEventRecorder& operator=(const AtspiEventRecorder&) = delete;

    std::vector<RecordedAtspiEvent> events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }

    // Waits, pumping the default context, for a recorded event that matches.
    bool waitFor(const std::function<bool(const RecordedAtspiEvent&)>& matches) {
        return pumpUntil([&] {
            const std::lock_guard lock(mutex_);
            return std::ranges::any_of(events_, matches);
        });
    }

    // The first showing object of this process with this role and name,
    // waiting for it to appear.
    std::optional<FoundAccessible> find(AtspiRole role, const std::string& name) {
        std::optional<FoundAccessible> found;
        pumpUntil([&] {
            found = run([&] { return withOwn(role, name, describe); });
            return found.has_value();
        });
        return found;
    }

    // Does the first action of such an object; false when there is none or
    // the action failed.
    bool press(AtspiRole role, const std::string& name) {
        const auto done = run([&] {
            return withOwn(role, name, [](AtspiAccessible* element) -> std::optional<bool> {
                AtspiAction* action = atspi_accessible_get_action_iface(element);
                if (!action) return false;
                const bool pressed = atspi_action_do_action(action, 0, nullptr);
                g_object_unref(action);
                return pressed;
            });
        });
        return done.value_or(false);
    }

private:
    void serve(std::promise<void>& ready) {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        atspi_init();
        atspi_set_main_context(context_);
        // A busy machine answers slowly; the defaults give up within a second.
        atspi_set_timeout(10000, 30000);
        AtspiEventListener* listener = atspi_event_listener_new(&AtspiEventRecorder::onEvent, this, nullptr);
        for (const auto& type : types_) atspi_event_listener_register(listener, type.c_str(), nullptr);
        loop_ = g_main_loop_new(context_, FALSE);
        ready.set_value();
        g_main_loop_run(loop_);
        for (const auto& type : types_) atspi_event_listener_deregister(listener, type.c_str(), nullptr);
        g_object_unref(listener);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    static std::string owned(gchar* text) {
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }

    static void onEvent(AtspiEvent* event, void* self) {
        RecordedAtspiEvent recorded{.type = event->type ? event->type : "", .detail1 = event->detail1};
        if (event->source) {
            recorded.role = atspi_accessible_get_role(event->source, nullptr);
            recorded.name = owned(atspi_accessible_get_name(event->source, nullptr));
            recorded.process = static_cast<pid_t>(atspi_accessible_get_process_id(event->source, nullptr));
        }
        if (G_VALUE_HOLDS_STRING(&event->any_data)) {
            const char* text = g_value_get_string(&event->any_data);
            recorded.text = text ? text : "";
        }
        auto* recorder = static_cast<AtspiEventRecorder*>(self);
        const std::lock_guard lock(recorder->mutex_);
        recorder->events_.push_back(std::move(recorded));
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    // Runs `job` on the recorder's thread while this one pumps the default
    // main context.
    template <class Job>
    std::invoke_result_t<Job> run(Job job) {
        using Result = std::invoke_result_t<Job>;
        struct Call {
            std::packaged_task<Result()> task;
        } call{std::packaged_task<Result()>(std::move(job))};
        auto result = call.task.get_future();
        g_main_context_invoke(
            context_,
            [](gpointer data) {
                static_cast<Call*>(data)->task();
                g_main_context_wakeup(nullptr);
                return G_SOURCE_REMOVE;
            },
            &call);
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            g_main_context_iteration(nullptr, TRUE);
        }
        return result.get();
    }

    static FoundAccessible describeNow(AtspiAccessible* element) {
        FoundAccessible found;
        if (AtspiText* text = atspi_accessible_get_text_iface(element)) {
            const int count = atspi_text_get_character_count(text, nullptr);
            found.text = owned(atspi_text_get_text(text, 0, count, nullptr));
            found.selections = atspi_text_get_n_selections(text, nullptr);
            g_object_unref(text);
        }
        if (AtspiStateSet* states = atspi_accessible_get_state_set(element)) {
            found.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            found.focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
            g_object_unref(states);
        }
        return found;
    }
    static std::optional<FoundAccessible> describe(AtspiAccessible* element) { return describeNow(element); }

    // Calls `use` on the first showing element of this process's
    // applications with this role and name.
    template <class Use>
    static std::invoke_result_t<Use, AtspiAccessible*> withOwn(AtspiRole role, const std::string& name, Use use) {
        std::invoke_result_t<Use, AtspiAccessible*> result{};
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int applications = atspi_accessible_get_child_count(desktop, nullptr);
        for (int index = 0; index < applications && !result; ++index) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, index, nullptr);
            if (!application) continue;
            if (atspi_accessible_get_process_id(application, nullptr) == static_cast<guint>(::getpid())) {
                result = walk(application, role, name, use);
            }
            g_object_unref(application);
        }
        g_object_unref(desktop);
        return result;
    }

    template <class Use>
    static std::invoke_result_t<Use, AtspiAccessible*> walk(AtspiAccessible* element, AtspiRole role,
                                                            const std::string& name, Use& use) {
        std::invoke_result_t<Use, AtspiAccessible*> result{};
        const int children = atspi_accessible_get_child_count(element, nullptr);
        for (int index = 0; index < children && !result; ++index) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(element, index, nullptr);
            if (!child) continue;
            AtspiStateSet* states = atspi_accessible_get_state_set(child);
            const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            if (states) g_object_unref(states);
            if (showing && atspi_accessible_get_role(child, nullptr) == role &&
                owned(atspi_accessible_get_name(child, nullptr)) == name) {
                result = use(child);
            }
            if (!result) result = walk(child, role, name, use);
            g_object_unref(child);
        }
        return result;
    }

    std::vector<std::string> types_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::vector<RecordedAtspiEvent> events_;
    std::thread thread_;
};

}  // namespace murmo::testing
