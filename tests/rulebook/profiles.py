#!/usr/bin/env python3
"""Writes interaction_profiles.cpp: the interaction profiles of OpenXR 1.0 and 1.1 with their
inputs and outputs, as OpenXR's registry (xr.xml) states them. Only what a runtime without
extensions has: profiles and components that a core version requires, not those an extension
adds. Run it again with a newer registry:

    tests/rulebook/profiles.py path/to/xr.xml > tests/rulebook/interaction_profiles.cpp
"""
import sys
import xml.etree.ElementTree as ET


def main(registry_path):
    registry = ET.parse(registry_path).getroot()
    defined = {}
    for profile in registry.find("interaction_profiles"):
        users = [u.get("path") for u in profile.findall("user_path")]
        components = [(c.get("subpath"), c.get("user_path") or "") for c in profile.findall("component")]
        defined[profile.get("name")] = (profile.get("title"), users, components)

    since = {}   # profile -> minor version it is core from
    extra = {}   # profile -> [(subpath, user path, minor version)] that a version adds
    for feature in registry.findall("feature"):
        if feature.get("api") != "openxr" or not feature.get("name").startswith("XR_VERSION_"):
            continue
        minor = int(feature.get("number").split(".")[1])
        for require in feature.findall("require"):
            if require.get("depends"):
                continue  # only with an extension enabled
            for profile in require.findall("interaction_profile"):
                since.setdefault(profile.get("name"), minor)
            for extend in require.findall("extend"):
                path = extend.get("interaction_profile_path")
                for c in extend.findall("component"):
                    extra.setdefault(path, []).append((c.get("subpath"), c.get("user_path") or "", minor))

    out = sys.stdout
    out.write("// Written by profiles.py from OpenXR's registry: the interaction profiles of OpenXR 1.0\n"
              "// and 1.1, with the inputs and outputs each version gives them. Not to be edited by hand.\n"
              "#include \"rulebook/rulebook.h\"\n\n"
              "namespace rulebook {\n\n"
              "const std::vector<InteractionProfile>& registryProfiles() {\n"
              "    static const std::vector<InteractionProfile> all = {\n")
    for path in sorted(since, key=lambda p: (since[p], list(defined).index(p))):
        title, users, components = defined[path]
        minor = since[path]
        entries = [(sub, user, minor) for sub, user in components] + [
            (sub, user, max(m, minor)) for sub, user, m in extra.get(path, [])]
        out.write("        {\"%s\",\n         \"%s\",\n         %d,\n         {%s},\n         {\n" %
                  (path, title, minor, ", ".join('"%s"' % u for u in users)))
        for sub, user, m in entries:
            out.write("             {\"%s\", \"%s\", %d},\n" % (sub, user, m))
        out.write("         }},\n")
    out.write("    };\n    return all;\n}\n\n} // namespace rulebook\n")


if __name__ == "__main__":
    main(sys.argv[1])
