#include "delivery/ClipboardPaster.h"

#include <algorithm>
#include <cctype>

#include "input/MurmoSyntheticKeyboardEventPolicy.h"
#include "platform/KeyTap.h"
#include "runtime/TimingStage.h"

namespace murmo {

namespace {

constexpr int kSnapshotAttempts = 3;

std::optional<std::string> stringOf(const std::optional<PasteboardBytes>& bytes) {
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

// ---- Snapshot -------------------------------------------------------------------

std::optional<PasteboardSnapshot> PasteboardSnapshot::capture(Pasteboard& pasteboard, int maximumAttempts) {
    for (int attempt = 0;; ++attempt) {
        // An unreadable clipboard, a representation that never came and a
        // copy made during the read all make the attempt fail alike.
        if (auto contents = pasteboard.readContents()) {
            return PasteboardSnapshot{.items = std::move(contents->items),
                                      .capturedChangeCount = contents->changeCount};
        }
        if (!PasteboardCaptureRetryPolicy::shouldRetry(true, false, attempt, maximumAttempts)) return std::nullopt;
    }
}

bool PasteboardSnapshot::restore(Pasteboard& pasteboard) const {
    pasteboard.clearContents();
    if (items.empty()) return true;
    return pasteboard.writeItems(items);
}

// ---- Enumerations and policies --------------------------------------------------

std::string_view rawValue(ClipboardPreparationFailure failure) {
    switch (failure) {
        case ClipboardPreparationFailure::emptyText: return "empty_text";
        case ClipboardPreparationFailure::eventAccessDenied: return "event_post_access_denied";
        case ClipboardPreparationFailure::snapshotUnavailable: return "clipboard_snapshot_unavailable";
        case ClipboardPreparationFailure::writeFailed: return "clipboard_write_failed";
        case ClipboardPreparationFailure::postCommandRejected: return "paste_command_rejected";
    }
    return "";
}

std::optional<ClipboardPreparationFailure> clipboardPreparationFailureFromRawValue(std::string_view raw) {
    for (auto failure : {ClipboardPreparationFailure::emptyText, ClipboardPreparationFailure::eventAccessDenied,
                         ClipboardPreparationFailure::snapshotUnavailable, ClipboardPreparationFailure::writeFailed,
                         ClipboardPreparationFailure::postCommandRejected}) {
        if (rawValue(failure) == raw) return failure;
    }
    return std::nullopt;
}

bool PasteboardCaptureRetryPolicy::shouldRetry(bool materializationFailed, bool changeCountChanged, int attemptIndex,
                                               int maximumAttempts) {
    if (attemptIndex < 0) return false;
    return attemptIndex + 1 < std::max(1, maximumAttempts) && (materializationFailed || changeCountChanged);
}

bool ClipboardPreparationRetryPolicy::shouldRetry(ClipboardPasteStartResult result,
                                                  std::optional<ClipboardPreparationFailure> failure) {
    if (result == ClipboardPasteStartResult::transient) return true;
    return result == ClipboardPasteStartResult::unavailable &&
           failure == ClipboardPreparationFailure::snapshotUnavailable;
}

bool PasteboardOwnershipPolicy::sourceIsCurrent(std::int64_t capturedChangeCount, std::int64_t currentChangeCount) {
    return capturedChangeCount == currentChangeCount;
}

bool PasteboardOwnershipPolicy::ownsTemporaryValue(std::int64_t expectedChangeCount, std::string_view expectedMarker,
                                                   std::int64_t currentChangeCount,
                                                   std::optional<std::size_t> currentItemCount,
                                                   const std::optional<std::string>& currentMarker) {
    return currentChangeCount == expectedChangeCount && currentItemCount == 1u && currentMarker &&
           *currentMarker == expectedMarker;
}

ClipboardUnverifiedReport ClipboardUnverifiedPolicy::report(bool commandDispatched, bool insertionVerified) {
    if (!commandDispatched) return ClipboardUnverifiedReport::preflightFailure;
    return insertionVerified ? ClipboardUnverifiedReport::insertedVerified
                             : ClipboardUnverifiedReport::dispatchedUnverified;
}

ClipboardFinalDisposition ClipboardUnverifiedPolicy::clipboardDisposition(bool commandDispatched,
                                                                          bool insertionVerified,
                                                                          bool stillOwnsTemporaryClipboard) {
    if (!stillOwnsTemporaryClipboard) return ClipboardFinalDisposition::preserveCurrentClipboard;
    if (commandDispatched && !insertionVerified) return ClipboardFinalDisposition::keepTranscript;
    return ClipboardFinalDisposition::restoreOriginalClipboard;
}

// ---- The paster -----------------------------------------------------------------

std::shared_ptr<ClipboardPaster> ClipboardPaster::create(ClipboardPasterPorts ports, ClipboardPasterOptions options) {
    return std::shared_ptr<ClipboardPaster>(new ClipboardPaster(ports, std::move(options)));
}

ClipboardPaster::ClipboardPaster(ClipboardPasterPorts ports, ClipboardPasterOptions options)
    : ports_(ports),
      eventAccessCheck_(std::move(options.eventAccessCheck)),
      pasteCommand_(std::move(options.pasteCommand)),
      snapshotProvider_(std::move(options.snapshotProvider)),
      log_(std::move(options.log)) {
    const Duration given = options.restoreDelay;
    restoreDelay_ = std::max(given, Duration::zero());
    for (const Duration delay : options.observationDelays) {
        if (delay >= Duration::zero() && delay < given) observationDelays_.push_back(delay);
    }
    std::sort(observationDelays_.begin(), observationDelays_.end());
    if (!eventAccessCheck_) {
        eventAccessCheck_ = [&poster = ports_.eventPoster] { return poster.preflightPostEventAccess(); };
    }
    if (!pasteCommand_) {
        pasteCommand_ = [this](std::int32_t pid) { return postCommandV(pid); };
    }
    if (!snapshotProvider_) {
        snapshotProvider_ = [](Pasteboard& pasteboard) {
            return PasteboardSnapshot::capture(pasteboard, kSnapshotAttempts);
        };
    }
}

ClipboardPaster::~ClipboardPaster() {
    // Left on the clipboard, the text would stand in for the user's content
    // for good; nobody is left to report to, so only the clipboard is mended.
    if (pending_) restoreIfOwned(*pending_);
}

ClipboardPasteStart ClipboardPaster::fail(ClipboardPreparationFailure failure) {
    return ClipboardPasteStart{.result = ClipboardPasteStartResult::unavailable, .failure = failure};
}

ClipboardPasteStart ClipboardPaster::beginPasteReporting(
    std::string_view text, std::int32_t targetPID, const std::function<ClipboardTargetValidation()>& validateTarget,
    std::function<InsertionCheck()> consumptionCheck, std::function<void(MonotonicTime)> dispatchCompletion,
    std::function<void(ClipboardPasteOutcome)> terminalCompletion) {
    if (text.empty()) return fail(ClipboardPreparationFailure::emptyText);
    if (!eventAccessCheck_()) return fail(ClipboardPreparationFailure::eventAccessDenied);
    restorePendingNow();

    auto& pasteboard = ports_.pasteboard;
    auto snapshot = snapshotProvider_(pasteboard);
    if (!snapshot) return fail(ClipboardPreparationFailure::snapshotUnavailable);
    markStage("clipboard_saved");
    if (!PasteboardOwnershipPolicy::sourceIsCurrent(snapshot->capturedChangeCount, pasteboard.changeCount())) {
        return {ClipboardPasteStartResult::transient};
    }
    auto validation = validateTarget ? validateTarget() : ClipboardTargetValidation::exact;
    if (validation == ClipboardTargetValidation::transient) return {ClipboardPasteStartResult::transient};
    if (validation == ClipboardTargetValidation::changed) return {ClipboardPasteStartResult::changed};
    // The user copied while the target was checked: theirs is newer.
    if (!PasteboardOwnershipPolicy::sourceIsCurrent(snapshot->capturedChangeCount, pasteboard.changeCount())) {
        return {ClipboardPasteStartResult::transient};
    }

    auto marker = ports_.ids.uuid();
    std::transform(marker.begin(), marker.end(), marker.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto item = PasteboardItem::plainText(text);
    item.representations.push_back(
        PasteboardRepresentation{.type = std::string(markerType), .data = pasteboardBytes(marker)});

    const auto clearedChangeCount = pasteboard.clearContents();
    const auto writtenChangeCount = pasteboard.writeItemsCounted({item});
    if (!writtenChangeCount) {
        if (pasteboard.changeCount() == clearedChangeCount) giveBack(*snapshot);
        return fail(ClipboardPreparationFailure::writeFailed);
    }
    markStage("clipboard_written");
    PendingRestore record{.snapshot = std::move(*snapshot),
                          .ownedChangeCount = *writtenChangeCount,
                          .marker = std::move(marker),
                          .transcript = std::string(text),
                          .completion = std::move(terminalCompletion),
                          .ticks = {}};
    // The counted write found the clipboard still the one it cleared (the
    // X11 clipboard answers that from the write's own reply); a copy made
    // since is found by the ownership test before the paste chord, which
    // then leaves the clipboard alone.

    validation = validateTarget ? validateTarget() : ClipboardTargetValidation::exact;
    if (validation != ClipboardTargetValidation::exact) {
        restoreIfOwned(record);
        return {validation == ClipboardTargetValidation::transient ? ClipboardPasteStartResult::transient
                                                                   : ClipboardPasteStartResult::changed};
    }
    if (!ownsTemporaryClipboard(record)) return {ClipboardPasteStartResult::transient};
    if (!pasteCommand_(targetPID)) {
        restoreIfOwned(record);
        return fail(ClipboardPreparationFailure::postCommandRejected);
    }

    const auto dispatchedAt = ports_.loop.clock().now();
    logTimingStage(log_, "paste_posted", dispatchedAt);
    pending_ = std::move(record);
    if (dispatchCompletion) dispatchCompletion(dispatchedAt);
    // The dispatch callback may have ended this paste (a nested start).
    if (pending_) scheduleTicks(std::move(consumptionCheck));
    return {ClipboardPasteStartResult::posted};
}

bool ClipboardPaster::paste(std::string_view text, std::int32_t targetPID, const std::function<bool()>& validateTarget,
                            std::function<bool()> consumptionCheck, std::function<void()> completion) {
    auto validate = [&validateTarget] {
        const bool same = validateTarget && validateTarget();
        return same ? ClipboardTargetValidation::exact : ClipboardTargetValidation::changed;
    };
    return beginPaste(text, targetPID, validate, std::move(consumptionCheck), std::move(completion)).result ==
           ClipboardPasteStartResult::posted;
}

ClipboardPasteStart ClipboardPaster::beginPaste(std::string_view text, std::int32_t targetPID,
                                                const std::function<ClipboardTargetValidation()>& validateTarget,
                                                std::function<bool()> consumptionCheck,
                                                std::function<void()> completion) {
    auto check = [consumptionCheck = std::move(consumptionCheck)] {
        return consumptionCheck && consumptionCheck() ? InsertionCheck::inserted : InsertionCheck::unobservable;
    };
    return beginPasteReporting(text, targetPID, validateTarget, std::move(check), nullptr,
                               [completion = std::move(completion)](const ClipboardPasteOutcome&) {
                                   if (completion) completion();
                               });
}

void ClipboardPaster::restorePendingNow() {
    if (!pending_) return;
    auto ended = std::move(*pending_);
    pending_.reset();
    restoreIfOwned(ended);
    if (ended.completion) ended.completion(ClipboardPasteOutcome{});
}

bool ClipboardPaster::postCommandV(std::int32_t targetPID) {
    // Command-V goes to whatever is frontmost: never paste into another
    // application than the one validated.
    if (ports_.workspace.frontmostProcessIdentifier() != targetPID) return false;
    auto source = ports_.eventPoster.makeEventSource();
    if (!source) return false;
    auto keyDown = source->makeKeyboardEvent(virtual_key::v, true);
    auto keyUp = source->makeKeyboardEvent(virtual_key::v, false);
    if (!keyDown || !keyUp) return false;
    for (auto* event : {&*keyDown, &*keyUp}) {
        event->flags = key_event_flags::command;
        MurmoSyntheticKeyboardEventPolicy::mark(*event);
    }
    ports_.eventPoster.post(*keyDown);
    ports_.eventPoster.post(*keyUp);
    return true;
}

bool ClipboardPaster::ownsTemporaryClipboard(const PendingRestore& pending) {
    const auto seen = ports_.pasteboard.glance(markerType);
    return PasteboardOwnershipPolicy::ownsTemporaryValue(pending.ownedChangeCount, pending.marker, seen.changeCount,
                                                         seen.itemCount, stringOf(seen.firstItemData));
}

void ClipboardPaster::restoreIfOwned(const PendingRestore& pending) {
    if (ownsTemporaryClipboard(pending)) giveBack(pending.snapshot);
}

void ClipboardPaster::giveBack(const PasteboardSnapshot& snapshot) {
    snapshot.restore(ports_.pasteboard);
    markStage("clipboard_restored");
}

void ClipboardPaster::markStage(std::string_view stage) const {
    logTimingStage(log_, stage, ports_.loop.clock().now());
}

void ClipboardPaster::scheduleTicks(std::function<InsertionCheck()> consumptionCheck) {
    auto delays = observationDelays_;
    delays.push_back(restoreDelay_);
    auto shared = std::make_shared<std::function<InsertionCheck()>>(std::move(consumptionCheck));
    for (const Duration delay : delays) {
        pending_->ticks.push_back(
            ports_.loop.after(delay, [weak = weak_from_this(), marker = pending_->marker, shared, delay] {
                if (auto self = weak.lock()) self->observationTick(marker, *shared, delay);
            }));
    }
}

void ClipboardPaster::observationTick(const std::string& marker,
                                      const std::function<InsertionCheck()>& consumptionCheck, Duration delay) {
    // A finished or replaced paste's ticks find another marker, or none.
    if (!pending_ || pending_->marker != marker) return;
    markStage("observation_tick");
    const auto check = consumptionCheck ? consumptionCheck() : InsertionCheck::unobservable;
    if (!pending_ || pending_->marker != marker) return;
    const bool owned = ownsTemporaryClipboard(*pending_);
    if (check == InsertionCheck::inserted || delay >= restoreDelay_) {
        finishPending(marker, check);
    } else if (!owned) {
        // The text may still arrive after this look: it settles nothing.
        finishPending(marker, InsertionCheck::unobservable);
    }
}

void ClipboardPaster::finishPending(const std::string& marker, InsertionCheck check) {
    if (!pending_ || pending_->marker != marker) return;
    const bool verified = check == InsertionCheck::inserted;
    auto ended = std::move(*pending_);
    pending_.reset();
    auto& pasteboard = ports_.pasteboard;
    switch (ClipboardUnverifiedPolicy::clipboardDisposition(true, verified, ownsTemporaryClipboard(ended))) {
        case ClipboardFinalDisposition::restoreOriginalClipboard: giveBack(ended.snapshot); break;
        case ClipboardFinalDisposition::keepTranscript: {
            // The text stays for the user to paste by hand, without the
            // marker: the paster no longer claims it.
            const auto cleared = pasteboard.clearContents();
            if (!pasteboard.writeItems({PasteboardItem::plainText(ended.transcript)}) &&
                pasteboard.changeCount() == cleared) {
                giveBack(ended.snapshot);
            }
            break;
        }
        case ClipboardFinalDisposition::preserveCurrentClipboard: break;
    }
    if (ended.completion) {
        ended.completion(
            ClipboardPasteOutcome{.report = ClipboardUnverifiedPolicy::report(true, verified), .check = check});
    }
}

}  // namespace murmo
