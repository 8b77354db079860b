#pragma once

// What a running shortcut operation works with: the coordinator's
// collaborators and the settings in force, by reference, and the few
// questions only the coordinator can answer. The coordinator builds it once
// and outlives every operation that holds it.

#include <functional>
#include <memory>
#include <string>

#include "coordinator/CoordinatorSettings.h"
#include "coordinator/DeliveredOperationMemory.h"
#include "coordinator/DictationFocusCaptureState.h"
#include "delivery/FocusTextInjector.h"
#include "delivery/LiveDictationWriter.h"
#include "engine/MurmoCoreClient.h"
#include "hud/HUDController.h"
#include "input/SoundFeedbackController.h"
#include "platform/InputActivity.h"
#include "platform/MicrophonePermission.h"
#include "platform/Workspace.h"
#include "runtime/Ids.h"
#include "runtime/Logger.h"
#include "runtime/MainLoop.h"
#include "services/NativeStringCatalog.h"

namespace murmo {

class AgentAnswerPresenter;
class DeliveryBook;
class MicrophoneFeed;
class ShortcutOperationRun;

// The application's own editor as a delivery target, as the shell wires it.
struct InternalDictationHooks {
    using Reserve = std::function<void(const std::string& operationID)>;
    using Deliver =
        std::function<void(const std::string& operationID, const std::string& text, std::function<void(bool)>)>;
    using Cancel = std::function<void(const std::string& operationID)>;

    const Reserve& reserve;
    const Deliver& deliver;
    const Cancel& cancel;
};

struct OperationContext {
    MainLoop& loop;
    IdGenerator& ids;
    const Logger& log;
    MurmoCoreClient& client;
    HUDController& hud;
    SoundFeedbackController& sound;
    FocusTextInjector& injector;
    Workspace& workspace;
    InputActivity& inputActivity;
    MicrophonePermission& microphonePermission;
    MicrophoneFeed& microphone;
    AgentAnswerPresenter& agentAnswers;
    // Spans operations: a new operation and the end of one start a new
    // generation, so a capture still in flight never acts on a later one.
    DictationFocusCaptureState& focusCapture;
    DeliveredOperationMemory& delivered;
    DeliveryBook& deliveries;
    const CoordinatorAudioSettings& audioSettings;
    const AgentPreferences& agent;
    InternalDictationHooks internalDictation;
    // A writer for the current focus, or null when nothing may be written.
    const std::function<std::shared_ptr<LiveDictationWriter>()>& makeLiveWriter;
    // The texts in the application's language.
    std::function<NativeLocalizedStrings()> strings;
    // A shortcut operation runs now (this one or a later one).
    std::function<bool()> shortcutOperationRuns;
    // The operation has ended: the coordinator lets it go.
    std::function<void(const ShortcutOperationRun&)> ended;

    MonotonicTime now() const { return loop.clock().now(); }
    bool ownApplicationIsFrontmost() const {
        return workspace.frontmostProcessIdentifier() == workspace.ownProcessIdentifier();
    }
};

}  // namespace murmo
