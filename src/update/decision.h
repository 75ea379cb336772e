// Whether a published version is to be offered or installed: one decision
// for the three roads that lead to an update (the tray's menu command, the
// tray's version watcher and the unattended update of a daily run), taken in
// one order that they share. What each road says or does with the verdict
// is its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/json_form.h"
#include "update/manifest.h"

namespace tavelin::update {

inline constexpr int ANTI_LOOP_HOURS = 6;

enum class update_road {
    tray_menu,   // "Mettre à jour le logiciel"
    tray_watch,  // the six-hourly version watcher
    unattended,  // the end of a daily run
};

// The verdicts, in the order in which they are reached: the first that holds
// is the answer.
enum class update_verdict {
    no_manifest,      // none could be had: unreachable, not an object, empty
    not_signed,       // keys are built in and none of them signed it
    invalid_version,  // its version is no plain version text
    up_to_date,       // not newer than the running version
    // Then, for the unattended update only:
    automatic_off,   // its `auto` is false
    tried_recently,  // the same version was attempted less than 6 hours ago
    // And for the watcher only:
    refused,  // the person refused this version less than 24 hours ago
    go,       // offered (tray) or installed (unattended)
};

// What the decision knows besides the manifest; the records are read only
// when the decision gets that far.
struct update_facts {
    bool keys_built_in = false;
    std::string running_version;
    std::function<json()> attempt;                        // the update attempt record
    std::function<bool(const std::string& version)> snoozed;  // the refusal record
};

// The program's own: its built-in keys and version, its records.
update_facts program_facts();

// The one decision. The lock, which comes last on the unattended road, is
// taken by self_update once the attempt is recorded.
update_verdict decide_update(const std::optional<version_manifest>& manifest, update_road road,
                             const update_facts& facts = program_facts());

// Whether `version` is newer than `running`, by their version keys.
bool is_newer(const std::string& version, const std::string& running);

}  // namespace tavelin::update
