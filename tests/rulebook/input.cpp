// The rules of paths, action sets, actions and the interaction profiles bindings name.
#include <algorithm>
#include <cstring>

#include "rulebook/rulebook.h"

namespace rulebook {

namespace {

// Plain ASCII ranges, so the locale has no say; uppercase letters and '/' are refused.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// One component of a path, or a name: not empty, allowed characters only, not only dots.
bool isPathName(const std::string& name) {
    // The last test refuses "." and ".." but lets ".a" through, since one character other than a
    // dot is enough.
    return !name.empty() && std::all_of(name.begin(), name.end(), isNameCharacter) &&
           name.find_first_not_of('.') != std::string::npos;
}

} // namespace

Verdict pathString(const char* text) {
    if (text == nullptr) {
        return refuse(XR_ERROR_VALIDATION_FAILURE, "no path string");
    }
    // The read stops at the limit even when no terminator comes. XR_MAX_PATH_LENGTH counts the
    // terminator, so 255 characters is the longest path accepted.
    const size_t length = strnlen(text, XR_MAX_PATH_LENGTH);
    const std::string path(text, length);
    if (length >= XR_MAX_PATH_LENGTH) {
        return refuse(XR_ERROR_PATH_FORMAT_INVALID, "a path of 256 characters or more");
    }
    if (path.size() < 2 || path[0] != '/' || path.back() == '/') {
        return refuse(XR_ERROR_PATH_FORMAT_INVALID, "\"" + path + "\" is not a path");
    }
    // Walks the components between slashes. "/user/hand" gives "user" (start 1, end 5), then
    // "hand" (start 6, end 10), and start 11 ends the loop. In "/a//b" the second component is
    // empty and is refused.
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        end = end == std::string::npos ? path.size() : end;
        if (!isPathName(path.substr(start, end - start))) {
            return refuse(XR_ERROR_PATH_FORMAT_INVALID, "\"" + path + "\" has a bad component");
        }
        start = end + 1;
    }
    return {};
}

Verdict actionNames(const char* name, size_t nameSize, const char* localizedName,
                    size_t localizedSize) {
    // A length equal to nameSize means no terminator was found within the array, so the name is
    // refused without reading past it.
    const size_t length = strnlen(name, nameSize);
    if (length == 0 || length == nameSize) {
        return refuse(XR_ERROR_NAME_INVALID, "an empty or unended name");
    }
    // The name is tested as a single component, so a '/' in it is refused. The localized name
    // below has no such limit on its characters.
    if (!isPathName(std::string(name, length))) {
        return refuse(XR_ERROR_PATH_FORMAT_INVALID, "the name \"" + std::string(name, length) +
                                                        "\" is not a well-formed path name");
    }
    const size_t localizedLength = strnlen(localizedName, localizedSize);
    if (localizedLength == 0 || localizedLength == localizedSize) {
        return refuse(XR_ERROR_LOCALIZED_NAME_INVALID, "an empty or unended localized name");
    }
    return {};
}

bool isTopLevelUserPath(const std::string& path) {
    static const char* const paths[] = {"/user/hand/left", "/user/hand/right", "/user/head",
                                        "/user/gamepad", "/user/treadmill"};
    return std::find(std::begin(paths), std::end(paths), path) != std::end(paths);
}

Verdict subactionPaths(const std::vector<std::string>& paths) {
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!isTopLevelUserPath(paths[i])) {
            return refuse(XR_ERROR_PATH_UNSUPPORTED, paths[i] + " is not a top-level user path");
        }
        // Looks only at the entries before this one, so the first use of a path passes and the
        // repeat is what gets refused.
        if (std::find(paths.begin(), paths.begin() + long(i), paths[i]) !=
            paths.begin() + long(i)) {
            return refuse(XR_ERROR_PATH_UNSUPPORTED, paths[i] + " is named twice");
        }
    }
    return {};
}

const InteractionProfile* interactionProfile(const std::string& path, XrVersion version) {
    for (const InteractionProfile& profile : registryProfiles()) {
        // Only the minor version is compared: a profile with sinceMinor 1 is not found for a 1.0
        // instance. The pointer returned leads into the registry's own list, so the caller does
        // not own it.
        if (profile.path == path && profile.sinceMinor <= XR_VERSION_MINOR(version)) {
            return &profile;
        }
    }
    return nullptr;
}

bool hasBindingPath(const InteractionProfile& profile, const std::string& path, XrVersion version) {
    for (const std::string& user : profile.userPaths) {
        // The added '/' makes the match end at a whole component: "/user/hand/left" must not match
        // "/user/hand/lefty/input/select".
        if (path.rfind(user + "/", 0) != 0) {
            continue;
        }
        // The user path is cut off but its following slash stays, so what remains has the form of
        // ProfileComponent::path, such as "/input/trigger", with two slashes.
        const std::string component = path.substr(user.size());
        if (std::count(component.begin(), component.end(), '/') < 2) {
            continue; // "/input" alone names no input
        }
        for (const ProfileComponent& known : profile.components) {
            // An empty userPath means the component exists under each of the profile's user paths;
            // otherwise it must be the one matched here.
            if ((!known.userPath.empty() && known.userPath != user) ||
                known.sinceMinor > XR_VERSION_MINOR(version)) {
                continue;
            }
            // The component itself, or its identifier that stands for it.
            if (known.path == component || known.path.rfind(component + "/", 0) == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace rulebook
