#include "install/identity.h"

#include <cstdio>

#include "common/text.h"
#include "common/text_case.h"
#include "config/config.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/identity_form.h"
#include "server/submission.h"

namespace tavelin::install {

std::string proposed_name(const std::optional<std::string>& display, const std::optional<std::string>& username,
                          const std::optional<std::string>& user) {
    if (display) {
        std::string given(common::trim(*display));
        if (!given.empty()) return given;
    }
    std::string name = username && !username->empty() ? *username : user.value_or("");
    name = common::replace_all(common::replace_all(name, ".", " "), "_", " ");
    return common::title_case(common::trim(name));
}

std::string default_name() {
    return proposed_name(platform::account_display_name(), platform::profile_env("USERNAME"),
                         platform::profile_env("USER"));
}

bool looks_like_email(std::string_view text) {
    if (!common::is_valid_utf8(text)) return false;
    std::size_t at = std::string_view::npos, ats = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = common::next_cp(text, i);
        if (common::is_space(cp) || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
        if (cp == '@') at = start, ++ats;
    }
    return ats == 1 && at > 0 && at + 1 < text.size();
}

namespace {

std::string code_point(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// `what` is "le nom" or "l'adresse".
std::optional<std::string> text_problem(std::string_view text, const std::string& what, std::size_t max_chars) {
    if (!common::is_valid_utf8(text)) return what + " n'est pas un texte valide";
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = common::next_cp(text, i);
        if (common::is_unshown(cp))
            return what + " contient un caractère invisible ou de contrôle (" + code_point(cp) + ")";
    }
    const std::size_t n = common::cp_length(text);
    if (n > max_chars)
        return what + " dépasse " + std::to_string(max_chars) + " caractères (" + std::to_string(n) + ")";
    return std::nullopt;
}

std::string capitalised(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

}  // namespace

std::optional<std::string> name_problem(std::string_view name) { return text_problem(name, "le nom", NAME_MAX_CHARS); }

std::optional<std::string> email_problem(std::string_view email) {
    return text_problem(email, "l'adresse", EMAIL_MAX_CHARS);
}

std::optional<config::identity> ask_until_fit(const identity_asker& form, const warning_box& warn, std::string name,
                                              std::string email) {
    for (;;) {
        auto typed = form(name, email);
        if (!typed) return std::nullopt;
        auto problem = name_problem(typed->collaborator);
        if (!problem) problem = email_problem(typed->collaborator_email);
        if (!problem) return typed;
        if (!warn(capitalised(*problem) + ".\n\nCorrigez-le, puis validez à nouveau.")) return std::nullopt;
        name = typed->collaborator;
        email = typed->collaborator_email;
    }
}

std::optional<config::identity> ask_identity(const std::string& name, const std::string& email) {
    // One window for the installer and for identity editing alike.
    const platform::identity_form_texts texts{
        "Tavelin — installation",
        "Confirmez vos informations",
        "Elles servent à identifier vos rapports d'activité\net à vous en envoyer une copie.",
        "Nom / prénom :",
        "Votre email :",
        "Valider et installer",
    };
    auto form = [&texts](const std::string& n, const std::string& e) -> std::optional<config::identity> {
        auto fields = platform::identity_form(texts, n, e);
        if (!fields) return std::nullopt;
        return config::identity{std::string(common::trim(fields->name)), std::string(common::trim(fields->email))};
    };
    auto warn = [&texts](std::string_view text) {
        return platform::message_box(text, texts.title, platform::box_kind::warning).has_value();
    };
    return ask_until_fit(form, warn, name, email);
}

std::string identity_updated_text(const std::string& name, const std::string& email) {
    return "Vos informations ont été mises à jour :\n\n" + name + (email.empty() ? "" : "\n" + email) +
           "\n\nElles seront utilisées dès le prochain rapport.";
}

int edit_identity_mode(const identity_asker& ask, const info_box& box) {
    config::settings cfg = config::load_config();
    const std::string current_name = cfg.collaborator;
    const std::string current_email = cfg.collaborator_email;
    // The account's name is asked for only where it is needed: it may query
    // a directory.
    auto fallback_name = [&] { return current_name.empty() ? default_name() : current_name; };

    auto form = ask(fallback_name(), current_email);
    if (!form) return 0;

    std::string name = form->collaborator.empty() ? fallback_name() : form->collaborator;
    std::string email = form->collaborator_email.empty() ? current_email : form->collaborator_email;

    // A file that cannot be written changes nothing of what follows.
    config::write_identity_file(config::install_dir() / "config.json", {name, email});
    cfg.collaborator = name;
    cfg.collaborator_email = email;
    try {
        server::ping_install(cfg);
    } catch (const std::exception&) {
        // The next daily run sends the heartbeat again.
    }
    box(identity_updated_text(name, email), "Tavelin");
    return 0;
}

}  // namespace tavelin::install
