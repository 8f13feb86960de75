#!/usr/bin/env python3
"""Checks the resources of the Windows program as the system reads them (through resource_probe under
Wine): the version information made from the project's version, without a company or a copyright, and
an application manifest for Windows 10 and 11 with long paths, UTF-8 as the active code page and the
rights of whoever starts it. Exit status 0 when all hold, 1 with a report when not."""

import argparse
import shlex
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
NS = {
    "v1": "urn:schemas-microsoft-com:asm.v1",
    "v3": "urn:schemas-microsoft-com:asm.v3",
    "compat": "urn:schemas-microsoft-com:compatibility.v1",
    "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
    "ws2019": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", default="")
    parser.add_argument("--probe", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--version", required=True)
    opts = parser.parse_args()
    result = subprocess.run(shlex.split(opts.emulator) + [opts.probe, opts.program], capture_output=True,
                            stdin=subprocess.DEVNULL)
    text = result.stdout.decode("utf-8").replace("\r\n", "\n")
    if result.returncode != 0 or "\nmanifest:\n" not in text:
        print(f"the probe found no resources (status {result.returncode}):\n{text}")
        return 1
    version_part, manifest = text.split("\nmanifest:\n", 1)
    found = dict(line.split(": ", 1) for line in version_part.splitlines())

    problems = []
    quad = opts.version + ".0" * (3 - opts.version.count("."))
    expected = {
        "FILEVERSION": quad, "PRODUCTVERSION": quad, "FILETYPE": "1",
        "FileVersion": opts.version, "ProductVersion": opts.version, "ProductName": "log2scenario",
        "OriginalFilename": "log2scenario.exe", "InternalName": "log2scenario",
    }
    for name, value in expected.items():
        if found.get(name) != value:
            problems.append(f"{name} is {found.get(name)!r}, expected {value!r}")
    if not found.get("FileDescription"):
        problems.append("no FileDescription")
    for name in ("CompanyName", "LegalCopyright"):
        if name in found:
            problems.append(f"{name} is there ({found[name]!r}); the project states neither")

    try:
        root = ElementTree.fromstring(manifest.encode("utf-8"))
    except ElementTree.ParseError as err:
        print(f"the manifest is no XML ({err}):\n{manifest}")
        return 1
    checks = [
        ("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", "level", "asInvoker"),
        ("compat:compatibility/compat:application/compat:supportedOS", "Id", WINDOWS_10_AND_11),
        ("v3:application/v3:windowsSettings/ws2016:longPathAware", None, "true"),
        ("v3:application/v3:windowsSettings/ws2019:activeCodePage", None, "UTF-8"),
    ]
    for path, attribute, value in checks:
        values = [e.get(attribute) if attribute else (e.text or "").strip() for e in root.findall(path, NS)]
        if value not in values:
            problems.append(f"the manifest has no {path.split(':')[-1]} {value} (found {values})")
    identity = root.find("v1:assemblyIdentity", NS)
    if identity is None or identity.get("version") != quad:
        problems.append(f"the manifest's assemblyIdentity does not carry version {quad}")

    for p in problems:
        print(" - " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
