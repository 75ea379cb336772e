#!/usr/bin/env python3
"""Reads back the winget manifest that scripts/release.sh wrote beside a
release, and checks it.

    tests/e2e/winget_manifest.py DIST IDENTIFIER

DIST is the release's folder (the package, version.json and winget/). Two
kinds of checks:

- winget's field rules for manifest version 1.6.0 (the multi-file form: the
  version, installer and default-locale schemas), as winget publishes them:
  the properties each file may hold (nothing else: the schemas allow no
  other), those it must hold, and the type, pattern, length or list of values
  of every field written here;
- the release itself: every file names the same package and version, the
  installer's digest and address are the package's and the version
  manifest's, the nested installer is in the package, and the switches,
  scope, upgrade rules, return codes and uninstall-entry values are those the
  program's unattended installation and uninstall entry use.

Exit 0 when everything holds, 1 with every fault on the error output.
"""
import hashlib
import json
import os
import re
import sys
import zipfile

import yaml

faults = []


def fault(text):
    faults.append(text)


# --- winget's field rules (manifest version 1.6.0) -------------------------
CONTROL = "\\x01-\\x1f"
ID_PART = r'[^\.\s\\/:\*\?"<>\|' + CONTROL + r']{1,32}'
RULES = {
    "PackageIdentifier": ("str", ID_PART + r"(\." + ID_PART + r"){1,7}", 128),
    "PackageVersion": ("str", r'[^\\/:\*\?"<>\|' + CONTROL + r']+', 128),
    "DefaultLocale": ("str", r"([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*", 20),
    "PackageLocale": ("str", r"([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*", 20),
    "ManifestVersion": ("str", r"(0|[1-9][0-9]{0,4})(\.(0|[1-9][0-9]{0,4})){2}", None),
    "InstallerType": ("enum", ["msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa",
                               "portable"]),
    "NestedInstallerType": ("enum", ["msix", "msi", "appx", "exe", "inno", "nullsoft", "wix", "burn", "portable"]),
    "Scope": ("enum", ["user", "machine"]),
    "UpgradeBehavior": ("enum", ["install", "uninstallPrevious", "deny"]),
    "Architecture": ("enum", ["x86", "x64", "arm", "arm64", "neutral"]),
    "InstallerUrl": ("str", r"[Hh][Tt][Tt][Pp][Ss]?://.+", 2048),
    "InstallerSha256": ("str", r"[A-Fa-f0-9]{64}", None),
    "RelativeFilePath": ("str", r".+", 512),
    "Silent": ("str", r".+", 512),
    "SilentWithProgress": ("str", r".+", 512),
    "RequireExplicitUpgrade": ("bool",),
    "InstallerReturnCode": ("code",),
    "ReturnResponse": ("enum", ["packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse",
                                "missingDependency", "diskFull", "insufficientMemory", "invalidParameter", "noNetwork",
                                "contactSupport", "rebootRequiredToFinish", "rebootRequiredForInstall",
                                "rebootInitiated", "cancelledByUser", "alreadyInstalled", "downgrade",
                                "blockedByPolicy", "systemNotSupported", "custom"]),
    "DisplayName": ("len", 1, 256),
    "DisplayVersion": ("len", 1, 128),
    "ProductCode": ("len", 1, 255),
    "Publisher": ("len", 2, 256),  # the default locale's; an uninstall entry's may be 1 character
    "PackageName": ("len", 2, 256),
    "License": ("len", 3, 512),
    "ShortDescription": ("len", 3, 256),
    "Description": ("len", 3, 10000),
}
INSTALL_MODES = ["interactive", "silent", "silentWithProgress"]

# What each file may hold (the schemas allow no other property) and must hold.
INSTALLER_FIELDS = {
    "InstallerLocale", "Platform", "MinimumOSVersion", "InstallerType", "NestedInstallerType", "NestedInstallerFiles",
    "Scope", "InstallModes", "InstallerSwitches", "InstallerSuccessCodes", "ExpectedReturnCodes", "UpgradeBehavior",
    "Commands", "Protocols", "FileExtensions", "Dependencies", "PackageFamilyName", "ProductCode", "Capabilities",
    "RestrictedCapabilities", "Markets", "InstallerAbortsTerminal", "ReleaseDate", "InstallLocationRequired",
    "RequireExplicitUpgrade", "DisplayInstallWarnings", "UnsupportedOSArchitectures", "UnsupportedArguments",
    "AppsAndFeaturesEntries", "ElevationRequirement", "InstallationMetadata", "DownloadCommandProhibited",
}
FILES = {
    "version": ({"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"},
                {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"}),
    "installer": (INSTALLER_FIELDS | {"PackageIdentifier", "PackageVersion", "Channel", "Installers", "ManifestType",
                                      "ManifestVersion"},
                  {"PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"}),
    "defaultLocale": ({"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PublisherUrl",
                       "PublisherSupportUrl", "PrivacyUrl", "Author", "PackageName", "PackageUrl", "License",
                       "LicenseUrl", "Copyright", "CopyrightUrl", "ShortDescription", "Description", "Moniker", "Tags",
                       "Agreements", "ReleaseNotes", "ReleaseNotesUrl", "PurchaseUrl", "InstallationNotes",
                       "Documentation", "Icons", "ManifestType", "ManifestVersion"},
                      {"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName", "License",
                       "ShortDescription", "ManifestType", "ManifestVersion"}),
}
INSTALLER_ITEM = INSTALLER_FIELDS | {"Architecture", "InstallerUrl", "InstallerSha256", "SignatureSha256"}
ENTRY_FIELDS = {"DisplayName", "Publisher", "DisplayVersion", "ProductCode", "UpgradeCode", "InstallerType"}


def check_value(where, key, value):
    rule = RULES.get(key)
    if rule is None:
        return
    kind = rule[0]
    if kind == "str":
        _, pattern, longest = rule
        if not isinstance(value, str) or not re.fullmatch(pattern, value) or (longest and len(value) > longest):
            fault(f"{where}: {key} = {value!r} ne suit pas la règle de winget")
    elif kind == "enum":
        if value not in rule[1]:
            fault(f"{where}: {key} = {value!r} n'est pas une valeur permise")
    elif kind == "bool":
        if not isinstance(value, bool):
            fault(f"{where}: {key} = {value!r} n'est pas un booléen")
    elif kind == "code":
        # Any exit code but 0, which is success anyway.
        if isinstance(value, bool) or not isinstance(value, int) or value == 0 or not -2147483648 <= value <= 4294967295:
            fault(f"{where}: {key} = {value!r} n'est pas un code de retour permis")
    elif kind == "len":
        if not isinstance(value, str) or not rule[1] <= len(value) <= rule[2]:
            fault(f"{where}: {key} = {value!r} : longueur hors de {rule[1]}..{rule[2]}")


def check_object(where, obj, allowed, required=()):
    if not isinstance(obj, dict):
        fault(f"{where}: un objet est attendu, pas {obj!r}")
        return
    for key in sorted(set(obj) - allowed):
        fault(f"{where}: propriété inconnue du schéma : {key}")
    for key in sorted(set(required) - set(obj)):
        fault(f"{where}: propriété obligatoire absente : {key}")
    for key, value in obj.items():
        check_value(where, key, value)


def check_installer_fields(where, obj):
    for item in obj.get("NestedInstallerFiles", []) or []:
        check_object(where + ".NestedInstallerFiles", item, {"RelativeFilePath", "PortableCommandAlias"},
                     {"RelativeFilePath"})
    modes = obj.get("InstallModes", [])
    if not isinstance(modes, list) or any(m not in INSTALL_MODES for m in modes) or len(set(modes)) != len(modes):
        fault(f"{where}: InstallModes = {modes!r}")
    if "InstallerSwitches" in obj:
        check_object(where + ".InstallerSwitches", obj["InstallerSwitches"],
                     {"Silent", "SilentWithProgress", "Interactive", "InstallLocation", "Log", "Upgrade", "Custom",
                      "Repair"})
    for item in obj.get("ExpectedReturnCodes", []) or []:
        check_object(where + ".ExpectedReturnCodes", item, {"InstallerReturnCode", "ReturnResponse",
                                                             "ReturnResponseUrl"},
                     {"InstallerReturnCode", "ReturnResponse"})
    for code in obj.get("InstallerSuccessCodes", []) or []:
        check_value(where + ".InstallerSuccessCodes", "InstallerReturnCode", code)
    for item in obj.get("AppsAndFeaturesEntries", []) or []:
        check_object(where + ".AppsAndFeaturesEntries", item, ENTRY_FIELDS)


def main(dist, ident):
    release = json.load(open(os.path.join(dist, "version.json"), encoding="utf-8"))
    version = release["version"]
    package = os.path.join(dist, os.path.basename(release["download"]))
    digest = hashlib.sha256(open(package, "rb").read()).hexdigest()

    folder = os.path.join(dist, "winget")
    names = {"version": f"{ident}.yaml", "installer": f"{ident}.installer.yaml",
             "defaultLocale": f"{ident}.locale.fr-FR.yaml"}
    if sorted(os.listdir(folder)) != sorted(names.values()):
        fault(f"winget/ : {sorted(os.listdir(folder))} au lieu de {sorted(names.values())}")
        return
    docs = {}
    for kind, name in names.items():
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            docs[kind] = yaml.safe_load(f)
        allowed, required = FILES[kind]
        check_object(name, docs[kind], allowed, required)
        doc = docs[kind] if isinstance(docs[kind], dict) else {}
        if doc.get("ManifestType") != kind or doc.get("ManifestVersion") != "1.6.0":
            fault(f"{name}: ManifestType {doc.get('ManifestType')!r}, ManifestVersion {doc.get('ManifestVersion')!r}")
        if doc.get("PackageIdentifier") != ident or doc.get("PackageVersion") != version:
            fault(f"{name}: {doc.get('PackageIdentifier')!r} {doc.get('PackageVersion')!r} au lieu de {ident} {version}")
    if faults:
        return

    if docs["version"]["DefaultLocale"] != "fr-FR" or docs["defaultLocale"]["PackageLocale"] != "fr-FR":
        fault("la langue par défaut n'est pas fr-FR dans les deux fichiers")
    loc = docs["defaultLocale"]
    if (loc["Publisher"], loc["PackageName"]) != ("Ostrane", "Tavelin"):
        fault(f"éditeur et nom : {loc['Publisher']!r} {loc['PackageName']!r}")

    inst = docs["installer"]
    check_installer_fields(names["installer"], inst)
    installers = inst["Installers"]
    if not isinstance(installers, list) or len(installers) != 1:
        fault(f"Installers : un seul installeur attendu, pas {installers!r}")
        return
    item = installers[0]
    check_object(names["installer"] + ".Installers", item, INSTALLER_ITEM, {"Architecture", "InstallerUrl",
                                                                             "InstallerSha256"})
    check_installer_fields(names["installer"] + ".Installers", item)
    if "InstallerType" not in inst and "InstallerType" not in item:
        fault("InstallerType absent (de la racine et de l'installeur)")

    expected = {
        "InstallerType": "zip",
        "NestedInstallerType": "exe",
        "NestedInstallerFiles": [{"RelativeFilePath": "TavelinSetup.exe"}],
        "Scope": "user",
        "InstallerSwitches": {"Silent": "--install-silent --quiet", "SilentWithProgress": "--install-silent --quiet"},
        "UpgradeBehavior": "install",
        "RequireExplicitUpgrade": True,
        "ExpectedReturnCodes": [{"InstallerReturnCode": 1, "ReturnResponse": "contactSupport"},
                                {"InstallerReturnCode": 2, "ReturnResponse": "invalidParameter"}],
        "AppsAndFeaturesEntries": [{"DisplayName": "Tavelin", "Publisher": "Ostrane", "DisplayVersion": version,
                                    "ProductCode": "Tavelin"}],
    }
    for key, value in expected.items():
        if inst.get(key) != value:
            fault(f"{key} = {inst.get(key)!r} au lieu de {value!r}")
    if item["InstallerSha256"].lower() != digest or release["sha256"] != digest:
        fault(f"InstallerSha256 {item['InstallerSha256']} : le paquet a pour empreinte {digest}")
    if item["InstallerUrl"] != release["download"]:
        fault(f"InstallerUrl {item['InstallerUrl']} au lieu de {release['download']}")
    if item["Architecture"] != "x64":
        fault(f"Architecture {item['Architecture']}")
    if "TavelinSetup.exe" not in zipfile.ZipFile(package).namelist():
        fault("le paquet ne contient pas TavelinSetup.exe à sa racine")


if __name__ == "__main__":
    main(*sys.argv[1:3])
    for f in faults:
        print("winget : " + f, file=sys.stderr)
    sys.exit(1 if faults else 0)
