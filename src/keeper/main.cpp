#include <unistd.h>

#include "keeper/ClipboardKeeper.h"

int main() { return static_cast<int>(murmo::runClipboardKeeper(STDIN_FILENO)); }
