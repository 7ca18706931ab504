// The registry's names of structure types, which a runtime gives in xrStructureTypeToString:
// those of the headers the tests build with, and those of newer extensions and versions.
#include <gtest/gtest.h>

#include <openxr/openxr_reflection.h>

#include <string>
#include <utility>
#include <vector>

#include "rulebook/rulebook.h"

namespace {

std::string named(int64_t value) {
    const char* name = rulebook::structureTypeName(XrStructureType(value));
    return name != nullptr ? name : "(none)";
}

TEST(StructureTypeNames, everyTypeOfTheHeadersHasItsName) {
#define TW_PAIR(name, value) {#name, value},
    const std::vector<std::pair<std::string, int64_t>> known = {
        XR_LIST_ENUM_XrStructureType(TW_PAIR)};
#undef TW_PAIR
    for (const auto& [name, value] : known) {
        if (name != "XR_STRUCTURE_TYPE_MAX_ENUM") {
            EXPECT_EQ(named(value), name);
        }
    }
}

TEST(StructureTypeNames, newerTypesByTheirExtensionsNumberAndOffset) {
    const std::pair<int64_t, const char*> cases[] = {
        // XR_KHR_metal_enable, extension 30, which the conformance suite asks a runtime to
        // name when XR_KHR_D3D12_enable is enabled
        {1000029000, "XR_TYPE_GRAPHICS_BINDING_METAL_KHR"},
        {1000029002, "XR_TYPE_GRAPHICS_REQUIREMENTS_METAL_KHR"},
        // OpenXR 1.1's own, numbered as extension 472
        {1000471000, "XR_TYPE_SPACES_LOCATE_INFO"},
        {1000471002, "XR_TYPE_SPACE_VELOCITIES"},
        {0, "XR_TYPE_UNKNOWN"},
        // no type
        {1000029999, "(none)"},
        {0x7ffffffe, "(none)"},
        {0x7fffffff, "(none)"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(named(value), name) << value;
    }
}

} // namespace
