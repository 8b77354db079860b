#pragma once

// The labels GTK gives its own buttons ("_Save", "_Cancel", "_OK"), in the
// session's language: looked up in GTK's own translations (its "gtk40" text
// domain) exactly as GTK labels its stock dialogs, so the save panel and the
// alerts speak the desktop's language rather than fixed English. The texts are
// UTF-8 whatever the locale's character set. Main thread, after GTK is
// initialised (which sets the locale from the environment).

#include <string>
#include <string_view>

namespace murmo {

// `label` as GTK translates it, mnemonic marker included ("_Kaydet"); the
// label itself when GTK has no translation for it.
std::string gtkOwnLabel(const char* label);

// `label` as a person reads it: without its mnemonic markers, and "__" read
// as "_".
std::string withoutMnemonic(std::string_view label);

}  // namespace murmo
