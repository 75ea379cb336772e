// Installing, updating and uninstalling the program, per user: the install
// directory, the daily scheduled task and the shell entries.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/identity.h"
#include "platform/dialogs.h"

namespace tavelin::install {

// How the installer speaks to the collaborator: an OK box (text, title,
// kind), a yes/no question (text, title), true for Yes, and the identity form.
struct installer_boxes {
    std::function<void(std::string_view text, std::string_view title, platform::box_kind kind)> msgbox;
    std::function<bool(std::string_view text, std::string_view title)> confirm;
    identity_asker ask;
};

// The identity an administrator gives to an unattended installation; each
// given value takes precedence over the identity on the machine.
struct given_identity {
    std::optional<std::string> name;
    std::optional<std::string> email;
};

// The interactive installer (silent off) or the one updates and deployments
// start (silent on). 0 when installed or when the collaborator declined to
// replace the installed version; 1, with an error box saying why, when the
// identity file, the copy, the scheduled task or the uninstall entry could
// not be written: an installed version then keeps its task and its entry. The
// closing box of a silent installation says "mis à jour" when a version was
// there before, "installé" otherwise.
int install(bool silent, const installer_boxes& boxes, const given_identity& given = {});

// Removes the task, the shell entries and the tray, then, after the box, the
// install directory a few seconds later. Always 0.
int uninstall(const installer_boxes& boxes);

// The delayed removal: cmd.exe's arguments, which name the install folder by
// its own name only, and the folder cmd starts in, the one above it; none
// when the folder is not one that can safely be removed (not absolute, or
// not named as the install folder is).
struct delayed_removal {
    std::vector<std::string> args;
    std::filesystem::path cwd;
};
std::optional<delayed_removal> delayed_removal_command(const std::filesystem::path& idir);

}  // namespace tavelin::install
