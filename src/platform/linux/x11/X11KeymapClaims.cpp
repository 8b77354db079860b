#include "platform/linux/x11/X11KeymapClaims.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/linux/x11/X11HeldKeyKeeper.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace murmo {

namespace {

// What marks an action as this application's withholding, so that one left
// behind by a process that died is never taken for the key's own.
constexpr std::array<unsigned char, XkbActionMessageLength> kSignature{'M', 'u', 'r', 'm', 'o', 0};

struct KeyboardMapDeleter {
    void operator()(XkbDescPtr map) const { XkbFreeKeyboard(map, 0, True); }
};
using KeyboardMap = std::unique_ptr<XkbDescRec, KeyboardMapDeleter>;

KeyboardMap readMap(Display* display) {
    return KeyboardMap(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask, XkbUseCoreKbd));
}

bool inRange(const XkbDescRec& map, unsigned keycode) {
    return keycode >= map.min_key_code && keycode <= map.max_key_code;
}

// A message action without XkbSA_MessageGenKeyEvent: the server generates no
// key event for the press or the release, and sends no message either.
XkbAction withholdingAction() {
    XkbAction action{};
    action.msg.type = XkbSA_ActionMessage;
    action.msg.flags = 0;
    std::memcpy(action.msg.message, kSignature.data(), kSignature.size());
    return action;
}

bool isWithholding(const XkbAction& action) {
    return action.type == XkbSA_ActionMessage &&
           std::memcmp(action.msg.message, kSignature.data(), kSignature.size()) == 0;
}

// The key's actions, as raw records; a key of ours left behind counts as
// having none.
std::vector<std::vector<unsigned char>> actionsOf(XkbDescRec& map, unsigned keycode) {
    std::vector<std::vector<unsigned char>> actions;
    if (!XkbKeyHasActions(&map, keycode)) return actions;
    const XkbAction* first = XkbKeyActionsPtr(&map, keycode);
    const int count = XkbKeyNumActions(&map, keycode);
    if (std::any_of(first, first + count, isWithholding)) return actions;
    for (int i = 0; i < count; ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(first + i);
        actions.emplace_back(bytes, bytes + sizeof(XkbAction));
    }
    return actions;
}

bool isWithheld(XkbDescRec& map, unsigned keycode) {
    if (!XkbKeyHasActions(&map, keycode)) return false;
    const XkbAction* first = XkbKeyActionsPtr(&map, keycode);
    return std::all_of(first, first + XkbKeyNumActions(&map, keycode), isWithholding);
}

// Sends the key's actions as `map` now holds them.
bool sendActions(X11Connection& connection, XkbDescRec& map, unsigned keycode) {
    XkbMapChangesRec changes{};
    changes.changed = XkbKeyActionsMask;
    changes.first_key_act = static_cast<KeyCode>(keycode);
    changes.num_key_acts = 1;
    X11ErrorTrap trap(connection);
    const bool sent = XkbChangeMap(connection.display(), &map, &changes);
    return trap.sync().empty() && sent && !connection.isBroken();
}

bool withhold(X11Connection& connection, XkbDescRec& map, unsigned keycode) {
    const int count = XkbKeyNumSyms(&map, keycode);
    if (count <= 0) return false;
    XkbAction* actions = XkbResizeKeyActions(&map, static_cast<int>(keycode), count);
    if (!actions) return false;
    std::fill(actions, actions + count, withholdingAction());
    return sendActions(connection, map, keycode);
}

bool giveBack(X11Connection& connection, XkbDescRec& map, unsigned keycode,
              const std::vector<std::vector<unsigned char>>& original) {
    const int symbols = XkbKeyNumSyms(&map, keycode);
    // A map that changed shape meanwhile gets no actions rather than ones
    // that no longer fit it.
    const bool fits = !original.empty() && static_cast<int>(original.size()) == symbols;
    XkbAction* actions = XkbResizeKeyActions(&map, static_cast<int>(keycode), fits ? symbols : 0);
    if (fits) {
        if (!actions) return false;
        for (std::size_t i = 0; i < original.size(); ++i)
            std::memcpy(&actions[i], original[i].data(), sizeof(XkbAction));
    }
    return sendActions(connection, map, keycode);
}

}  // namespace

bool giveBackWithheldKeys(X11Connection& connection, const std::vector<X11WithheldKey>& keys) {
    if (keys.empty()) return true;
    if (connection.isBroken()) return false;
    const auto map = readMap(connection.display());
    if (!map) return false;
    bool restored = true;
    for (const auto& key : keys) {
        if (!inRange(*map, key.keycode) || !isWithheld(*map, key.keycode)) continue;
        restored = giveBack(connection, *map, key.keycode, key.originalActions) && restored;
    }
    return restored;
}

X11KeymapClaims::X11KeymapClaims(X11Connection& connection, std::shared_ptr<X11HeldKeyKeeper> keeper)
    : connection_(connection), keeper_(std::move(keeper)) {
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    xkbOffered_ = XkbQueryExtension(connection.display(), &opcode, &event, &error, &major, &minor);
}

X11KeymapClaims::~X11KeymapClaims() { release(); }

bool X11KeymapClaims::canClaim(unsigned keycode) {
    if (!xkbOffered_ || connection_.isBroken()) return false;
    const auto map = readMap(connection_.display());
    return map && inRange(*map, keycode) && XkbKeyNumSyms(map.get(), keycode) > 0;
}

bool X11KeymapClaims::claim(const std::set<unsigned>& keycodes) {
    std::vector<X11WithheldKey> keep;
    std::vector<X11WithheldKey> giveUp;
    for (auto& claimed : claimed_) (keycodes.contains(claimed.keycode) ? keep : giveUp).push_back(std::move(claimed));
    claimed_ = std::move(keep);
    giveBackOrKeep(std::move(giveUp));
    for (const unsigned keycode : keycodes) {
        const bool held = std::ranges::any_of(claimed_, [&](const X11WithheldKey& c) { return c.keycode == keycode; });
        if (held) continue;
        // A key still withheld from an earlier claim, held down since, is
        // taken over with the actions it had before that claim.
        auto kept = keeper_ ? keeper_->takeOver(keycode) : std::nullopt;
        claimed_.push_back(kept ? std::move(*kept) : X11WithheldKey{.keycode = keycode, .originalActions = {}});
    }
    // A new key's own actions are read just before they are replaced; a key
    // still withheld keeps the ones read when it was first claimed.
    return applyClaims(claimed_);
}

bool X11KeymapClaims::applyClaims(std::vector<X11WithheldKey>& keys) {
    if (keys.empty()) return true;
    if (!xkbOffered_ || connection_.isBroken()) return false;
    const auto map = readMap(connection_.display());
    if (!map) return false;
    bool applied = true;
    for (auto& claimed : keys) {
        if (!inRange(*map, claimed.keycode)) {
            applied = false;
            continue;
        }
        if (isWithheld(*map, claimed.keycode)) continue;
        claimed.originalActions = actionsOf(*map, claimed.keycode);
        applied = withhold(connection_, *map, claimed.keycode) && applied;
    }
    return applied;
}

bool X11KeymapClaims::giveBackOrKeep(std::vector<X11WithheldKey> keys) {
    if (keys.empty()) return true;
    if (!xkbOffered_) return false;
    if (keeper_) keys = keeper_->keepThoseDown(std::move(keys));
    return giveBackWithheldKeys(connection_, keys);
}

void X11KeymapClaims::release() { giveBackOrKeep(std::exchange(claimed_, {})); }

void X11KeymapClaims::mappingChanged() {
    // Our own change comes back as a notice too: a key still withheld is
    // left as it is.
    applyClaims(claimed_);
}

}  // namespace murmo
