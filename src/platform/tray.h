// The notification-area icon: its image, its right-click menu, its balloon
// notifications and its event loop; and images read with the system's own
// decoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavelin::platform {

// Pixels row by row from the top, four bytes each: red, green, blue, alpha
// (not premultiplied).
struct rgba_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Images larger than this on a side are not loaded: an icon needs far less.
inline constexpr int MAX_IMAGE_SIDE = 4096;

// The image file (PNG, and whatever else the system decodes) as RGBA; no
// value when it is missing, unreadable, too large, or the system has no
// decoder.
std::optional<rgba_image> load_image_file(const std::filesystem::path& file);

// One entry of the icon's menu: a command, a separator, or a sub-menu (when
// `items` is not empty). The action runs on the event loop's thread.
struct menu_item {
    std::string label;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    std::function<void()> action;
    std::vector<menu_item> items;
};

// The commands of a menu as the event loop runs them, one at a time: while one
// runs (its box open) the menu stays closed, as it would if the command held
// the loop, and it opens again however the command ended.
class menu_commands {
public:
    // Forgets the commands (the menu is built anew); one still running ends.
    void clear() { actions_.clear(); }
    // The new command's index.
    std::size_t add(std::function<void()> action);
    std::size_t size() const { return actions_.size(); }
    // Whether no command runs: the menu may open.
    bool idle() const { return !busy_; }
    // Runs the command at `index`; false when there is none or one runs. A
    // failure the command did not contain ends here: it must neither cross the
    // system's window procedure nor end the loop.
    bool run(std::size_t index) noexcept;

private:
    std::vector<std::function<void()>> actions_;
    bool busy_ = false;
};

// Builds the menu; called on the event loop's thread when the icon is made
// and at each refresh.
using menu_builder = std::function<std::vector<menu_item>()>;

class tray_icon {
public:
    virtual ~tray_icon() = default;
    // These four may be called from any thread: they are handed to the
    // event loop, which carries them out in the order they came.
    // A balloon notification; false when it cannot be handed over.
    virtual bool notify(const std::string& title, const std::string& text) = 0;
    virtual void refresh_menu() = 0;
    virtual void hide() = 0;
    // Ends run().
    virtual void stop() = 0;
    // The event loop, on the thread that made the icon, until stop().
    virtual void run() = 0;
};

// Whether this system has a notification area at all.
bool tray_available();

// The icon's image at the side (in pixels) the notification area shows it:
// asked when the icon is made and again when the density or the display
// changes.
using image_maker = std::function<rgba_image(int side)>;

// Told what escaped the handling of one of the icon's window messages (the
// window goes on); the callbacks above are best contained by their caller.
using window_failure = std::function<void(const std::string& why)>;

// The icon, shown at once (and again whenever the shell's taskbar comes back);
// no value where the system has no notification area or the icon's window
// cannot be made.
std::unique_ptr<tray_icon> create_tray_icon(const std::string& tooltip, image_maker image, menu_builder build,
                                            window_failure failed = {});

}  // namespace tavelin::platform
