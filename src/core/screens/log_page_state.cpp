#include "log_page_state.h"

#include "registry/app_services.h"
#include "services/snack_bar.h"

namespace ruvanta {

void LogPageState::showSnackBar(const QString& text) {
    services().snackBar.get().show(text);
}

} // namespace ruvanta
