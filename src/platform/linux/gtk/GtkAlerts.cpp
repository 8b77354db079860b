#include "platform/linux/gtk/GtkAlerts.h"

#include <utility>

namespace murmo {

void GtkAlerts::showAlert(const AlertRequest& request, AlertCompletion completion) {
    dialogs_.present(request, nullptr, std::move(completion));
}

}  // namespace murmo
