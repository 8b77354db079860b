#pragma once

// The assistant's panel and voice: a checked answer shown and/or spoken as
// the response mode says, with Confirm and Cancel when it proposes an action,
// and a failure's text shown alone. The panel's actions act on the answer's
// own operation through the engine, whether or not that operation still runs
// when the user chooses.
//
// Main thread only. Held in a shared_ptr: the panel's actions hold it weakly
// and do nothing once it is gone.

#include <functional>
#include <memory>
#include <string>

#include "coordinator/AgentSpeechController.h"
#include "coordinator/AgentTerminalPayload.h"
#include "coordinator/CoordinatorSettings.h"
#include "engine/JSONValue.h"
#include "engine/MurmoCoreClient.h"
#include "hud/HUDController.h"
#include "runtime/Logger.h"
#include "services/NativeStringCatalog.h"

namespace murmo {

class AgentAnswerPresenter : public std::enable_shared_from_this<AgentAnswerPresenter> {
public:
    using Strings = std::function<NativeLocalizedStrings()>;

    AgentAnswerPresenter(const Logger& log, MurmoCoreClient& client, HUDController& hud, AgentSpeechController& speech,
                         const AgentPreferences& preferences, Strings strings);
    AgentAnswerPresenter(const AgentAnswerPresenter&) = delete;
    AgentAnswerPresenter& operator=(const AgentAnswerPresenter&) = delete;

    // Shows and/or speaks a checked answer of `operationID`.
    void present(const AgentTerminalPayload& payload, const std::string& operationID);
    // Shows `text` alone in the panel; hides the panel when blank.
    void showMessage(const std::string& text);
    // An answer that follows a confirmation: checked, then presented; an
    // unusable one shows only the failure's text.
    void presentFollowUp(const JSONValue::Object& answer, const std::string& operationID);

private:
    void confirm(const std::string& operationID, const std::string& token);

    const Logger& log_;
    MurmoCoreClient& client_;
    HUDController& hud_;
    AgentSpeechController& speech_;
    const AgentPreferences& preferences_;
    Strings strings_;
};

}  // namespace murmo
