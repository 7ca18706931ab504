#!/usr/bin/env python3
"""Writes structure_type_names.cpp: every structure type OpenXR's registry (xr.xml) defines, of the
core versions and of each extension not disabled, with its value and name, as a runtime names
them in xrStructureTypeToString. Aliases share their original's value and are left out. Run it
again with a newer registry:

    tests/rulebook/names.py path/to/xr.xml > tests/rulebook/structure_type_names.cpp
"""
import sys
import xml.etree.ElementTree as ET

EXTENSION_BASE = 1000000000
EXTENSION_STRIDE = 1000


def value_of(enum, extension_number):
    if enum.get("value") is not None:
        return int(enum.get("value"), 0)
    if enum.get("offset") is None:
        return None  # a reference to an enumerant defined elsewhere
    number = int(enum.get("extnumber") or extension_number)
    value = EXTENSION_BASE + (number - 1) * EXTENSION_STRIDE + int(enum.get("offset"))
    return -value if enum.get("dir") == "-" else value


def main(registry_path):
    registry = ET.parse(registry_path).getroot()
    names = {}
    for enums in registry.findall("enums"):
        if enums.get("name") == "XrStructureType":
            for enum in enums.findall("enum"):
                if enum.get("alias") is None:
                    names.setdefault(int(enum.get("value"), 0), enum.get("name"))
    holders = [(f, None) for f in registry.findall("feature")]
    holders += [(e, e.get("number")) for e in registry.find("extensions").findall("extension")
                if e.get("supported") != "disabled"]
    for holder, number in holders:
        for require in holder.findall("require"):
            for enum in require.findall("enum"):
                if enum.get("extends") != "XrStructureType" or enum.get("alias") is not None:
                    continue
                value = value_of(enum, number)
                if value is not None:
                    names.setdefault(value, enum.get("name"))

    out = sys.stdout
    out.write("// Written by names.py from OpenXR's registry: the structure types of the core and of\n"
              "// every extension, by value. Not to be edited by hand.\n"
              "#include \"rulebook/rulebook.h\"\n\n"
              "#include <algorithm>\n"
              "#include <iterator>\n\n"
              "namespace rulebook {\n\n"
              "namespace {\n\n"
              "struct Named {\n"
              "    int64_t value;\n"
              "    const char* name;\n"
              "};\n\n"
              "constexpr Named structureTypes[] = {\n")
    for value in sorted(names):
        out.write("    {%d, \"%s\"},\n" % (value, names[value]))
    out.write("};\n\n"
              "} // namespace\n\n"
              "const char* structureTypeName(XrStructureType type) {\n"
              "    const auto found =\n"
              "        std::lower_bound(std::begin(structureTypes), std::end(structureTypes), int64_t(type),\n"
              "                         [](const Named& named, int64_t value) { return named.value < value; });\n"
              "    return found != std::end(structureTypes) && found->value == int64_t(type) ? found->name\n"
              "                                                                              : nullptr;\n"
              "}\n\n"
              "} // namespace rulebook\n")


if __name__ == "__main__":
    main(sys.argv[1])
