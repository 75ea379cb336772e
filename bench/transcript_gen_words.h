// The word lists and request templates the generator draws its text from.
// Private to the generator (bench/transcript_gen*.cpp).
#pragma once

#include <string_view>

namespace tavelin::bench::gen {

// ---------------------------------------------------------------------------
// Word lists and text pools.

inline constexpr std::string_view k_clients[] = {"ClientA", "Boréal Énergie", "Maison Verte", "Atelier Nord", "Lumen & Fils"};
inline constexpr std::string_view k_docs[] = {"rapport-final.docx", "synthese_T1.md", "budget 2025.xlsx", "devis-0423.pdf",
                                       "notes réunion.txt", "cahier des charges v3.docx", "présentation COPIL.pptx",
                                       "export_clients.csv"};
inline constexpr std::string_view k_code_files[] = {"src\\export.py", "src\\totals.ts", "tests\\test_totals.py", "README.md",
                                             "package.json", "app\\models\\facture.rb", "scripts\\import.ps1",
                                             "src\\components\\Tableau.tsx"};
inline constexpr std::string_view k_words_fr[] = {
    "le",       "la",        "les",       "des",        "une",         "pour",      "avec",      "dans",
    "rapport",  "client",    "échéance",  "données",    "à",           "vérifier",  "synthèse",  "réunion",
    "équipe",   "livrable",  "tableau",   "écart",      "prévisionnel", "trimestre", "commande",  "facture",
    "relance",  "décision",  "priorité",  "été",        "validé",      "reporté",   "coût",      "hausse",
    "baisse",   "fournisseur", "délai",   "qualité",    "présentation", "sommaire", "annexe",    "révision",
    "stratégie", "objectif", "résultat",  "chiffre",    "d'affaires",  "marge",     "prévoir",   "mettre",
    "jour",     "semaine",   "après",     "très",       "déjà",        "où",        "côté",      "cœur"};
inline constexpr std::string_view k_words_en[] = {
    "the",    "export",  "module",  "returns", "rows",    "when",    "file",    "is",     "empty",  "test",
    "fails",  "because", "of",      "timezone", "offset", "parser",  "invoice", "total",  "value",  "cache",
    "update", "config",  "missing", "field",   "request", "handler", "retry",   "after",  "error",  "build"};
inline constexpr std::string_view k_idents[] = {"total", "rows", "invoice", "client", "amount", "items", "result",
                                         "config", "lignes", "montant", "remise", "échéance", "path", "ctx"};

// ---------------------------------------------------------------------------
// Requests typed by the collaborator.

inline constexpr std::string_view k_prompts_fr[] = {
    "Peux-tu relire le livrable {d} pour {c} et me signaler les incohérences ?",
    "Prépare une synthèse en cinq points des échanges avec {c} cette semaine.",
    "Rédige un e-mail de relance pour {c} au sujet du devis n°{n}.",
    "Analyse le fichier {d} et fais-moi un tableau des écarts par rapport au budget.",
    "Corrige la mise en forme du rapport (titres, numérotation, sommaire) sans toucher au fond.",
    "Reprends la présentation pour le comité de pilotage : 8 diapositives maximum, ton factuel.",
    "Compare les deux versions du cahier des charges et liste ce qui a changé pour {c}.",
    "Pourquoi le script d'export échoue-t-il sur les fichiers avec des accents ?",
    "Ajoute des tests pour la fonction de calcul des remises et vérifie les cas limites.",
    "Fais le point sur ce qui reste à faire pour le challenge {n} et propose un planning.",
    "Génère le compte rendu de la réunion d'hier à partir de mes notes ci-dessous.",
    "Vérifie que les montants du tableau {d} correspondent bien aux factures de {c}.",
    "Écris une fonction Python qui fusionne les CSV du dossier données/ et supprime les doublons.",
    "Mets à jour le README avec les nouvelles étapes d'installation.",
    "Trouve pourquoi le total du trimestre ne tombe pas juste (écart de {n} €).",
    "Traduis ce paragraphe en anglais en gardant le vocabulaire métier de {c}.",
};
inline constexpr std::string_view k_prompts_en[] = {
    "Refactor the export module so that it streams rows instead of loading the whole file.",
    "Why does the build fail on Windows? The log is below.",
    "Write unit tests for the invoice parser, including malformed dates.",
    "Summarize the open issues for {c} and draft a reply to their last email.",
    "Can you check the diff and tell me if anything looks risky?",
    "Fix the failing test in tests/test_totals.py",
    "Add a --dry-run flag that prints what would be uploaded.",
    "Rename the {d} columns to match the new template and keep the old names in a comment.",
};
inline constexpr std::string_view k_short_replies[] = {
    "continue", "ok vas-y", "oui", "merci, c'est parfait 👍", "non, garde l'ancienne formulation",
    "yes, go ahead", "parfait, on passe à la suite", "recommence sans les emojis 🙏", "stop"};
inline constexpr std::string_view k_context_fr[] = {
    "C'est pour la réunion de demain matin.", "Le fichier est dans le dossier partagé.",
    "Garde le même ton que la dernière fois.", "Fais court, deux pages maximum.",
    "Le client attend une réponse avant vendredi.", "Mets les chiffres en k€.",
    "Utilise le modèle de l'équipe.", "Signale-moi tout ce qui te paraît douteux.",
    "Pas besoin d'annexes.", "Je relirai ensuite avec Paul.", "Cite tes sources.",
    "Commence par les points bloquants."};
inline constexpr std::string_view k_context_en[] = {
    "Keep the public API unchanged.", "Run the tests when you are done.", "No new dependencies please.",
    "This is blocking the release.", "Explain what you change.", "Keep it short."};
// The same first request, sent to several sessions at once.
inline constexpr std::string_view k_batch_prompts[] = {
    "Pour chaque fichier du dossier, prépare une fiche de synthèse d'une page au format Word.",
    "Analyse les retours clients du trimestre et classe-les par thème, avec un exemple pour chacun.",
    "Relis chaque contrat du dossier et liste les clauses de résiliation et leurs préavis.",
};
// Slash commands built into the command-line product.
inline constexpr std::string_view k_builtin_commands[] = {"clear", "compact", "model", "context", "cost", "mcp", "status",
                                                   "review", "doctor", "resume"};

}  // namespace tavelin::bench::gen
