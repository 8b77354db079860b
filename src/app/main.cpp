#include <span>

#include "app/ProgramEntry.h"
#include "runtime/QuitSignals.h"

namespace {

// Runs before every shared library's initialisers, so before any thread
// exists: WebKit's starts its memory scavenger's thread while it loads, and
// a thread that missed the mask would take a quit signal's default action,
// ending the program without its quit.
void holdQuitSignalsBeforeLibraries(int /*argc*/, char** /*argv*/, char** /*environment*/) { murmo::holdQuitSignals(); }

[[gnu::section(".preinit_array"),
  gnu::used]] constexpr void (*kHoldQuitSignalsFirst)(int, char**, char**) = &holdQuitSignalsBeforeLibraries;

}  // namespace

int main(int argc, char** argv) {
    return murmo::runMurmo(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
}
