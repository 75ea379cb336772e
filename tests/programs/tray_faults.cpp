// The notification icon through the tray's own boundary, with a menu that
// breaks on demand: "Casser le menu" makes the next build of the menu throw.
// The scenarios check that the failure reaches the tray's log and that the
// menu last built opens again ("Quitter" ends the program with 0).
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/tray.h"
#include "tray/tray.h"

using namespace tavelin;

int main() {
    std::atomic<bool> broken{false};
    std::unique_ptr<platform::tray_icon> icon;
    auto command = [](std::string label, std::function<void()> action) {
        platform::menu_item item;
        item.label = std::move(label);
        item.action = std::move(action);
        return item;
    };
    auto build = [&] {
        if (broken.exchange(false)) throw std::runtime_error("menu en panne");
        return std::vector<platform::menu_item>{command("Casser le menu",
                                                        [&] {
                                                            broken = true;
                                                            icon->refresh_menu();
                                                        }),
                                                command("Quitter", [&] { icon->stop(); })};
    };
    icon = platform::create_tray_icon("Tavelin — essai", {}, tray::guarded_menu(build, [&] { icon->stop(); }));
    if (!icon) return 1;
    icon->run();
    platform::write_stdout("fin\n");
    return 0;
}
