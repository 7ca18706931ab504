// The headset as the loader sees it: negotiation, function lookup, the instance and its one
// system, a stereo headset with a Direct3D 11 or 12 graphics binding.
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <openxr/openxr_reflection.h>

#include "runtime/functions.h"
#include "runtime/headset.h"

namespace headset {

namespace {

// A loader starts at xrNegotiateLoaderRuntimeInterface, gets the address of xrGetInstanceProcAddr
// from it, and reaches the other functions through that one by name. xrCreateInstance turns the
// environment into the shared configuration, opens the record and stores an Instance, whose
// version and extension flags later decide which functions and view configurations are answered.
// The OpenXR functions here do their work inside entry(), so they hold the one lock while they
// touch the shared state, and helpers called from them must not take it again. DllMain frames all
// this: it sets the start time at load and writes what is still alive at unload.
constexpr XrSystemId headsetSystem = 1;
// Only the recommended size, the same for every view of every configuration; the largest size
// reported is 4096 by 4096.
constexpr uint32_t viewWidth = 1280;
constexpr uint32_t viewHeight = 720;

// Gives an empty string for a variable that is unset, empty or too long, so callers cannot tell
// these apart. The call returns the length without the terminating zero when the value fits, and
// the size it needs when it does not: 1023 characters are accepted, while 1024 make it return
// 1025, which fails the comparison.
std::string environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : "";
}

// Builds a configuration in layers: defaults, then the profile, then the single variables. A
// variable for something a profile can set is applied only when it is not empty, or its absence
// would wipe out the profile's choice. It changes no shared state, so the extension list can call
// it before an instance exists.
Config readConfig() {
    Config config;
    // Must come before the profile is applied: "generic" and an unknown name leave the list as it
    // is here, while the other profiles replace it, as "steamvr" does with 29 and 91.
    config.formats = {91, 87, 29, 28}; // sRGB first, as runtimes list what they prefer first
    const std::string profile = environment("VIRTUAL_HEADSET_PROFILE");
    // No profile at all counts as known, and applyProfile is then not called. An unknown name
    // leaves the configuration untouched and is reported further down.
    const bool known = profile.empty() || applyProfile(profile, config);
    config.recordFolder = environment("VIRTUAL_HEADSET_RECORD");
    if (const std::string formats = environment("VIRTUAL_HEADSET_FORMATS"); !formats.empty()) {
        config.formats.clear();
        std::stringstream list(formats);
        // The variable replaces the whole list and its order is the order of preference: "28,87"
        // leaves two formats with 28 first. Text that does not begin with a number becomes 0.
        for (std::string item; std::getline(list, item, ',');) {
            config.formats.push_back(std::atoll(item.c_str()));
        }
    }
    // Without the check an unset variable would be read as 0 and replace the default limit of 16.
    if (const std::string limit = environment("VIRTUAL_HEADSET_MAX_LAYERS"); !limit.empty()) {
        config.maxLayerCount = uint32_t(std::atoi(limit.c_str()));
    }
    // These need no check for an empty value: atoi and atoll make 0 of it, which is also the
    // default, and no profile sets these fields.
    config.refuseSwapchain = std::atoi(environment("VIRTUAL_HEADSET_REFUSE_SWAPCHAIN").c_str());
    config.loseSessionAfter =
        uint64_t(std::atoll(environment("VIRTUAL_HEADSET_LOSE_SESSION_AFTER").c_str()));
    if (const std::string hold = environment("VIRTUAL_HEADSET_IMAGE_HOLD_MS"); !hold.empty()) {
        config.imageHoldMs = uint32_t(std::atoi(hold.c_str()));
    }
    config.failWaits = std::atoi(environment("VIRTUAL_HEADSET_FAIL_WAITS").c_str());
    config.failReleases = std::atoi(environment("VIRTUAL_HEADSET_FAIL_RELEASES").c_str());
    // Pictures and controllers are on unless the value is exactly "0", so an unset variable leaves
    // them on. The still head is the reverse: only "1" turns it on, and "true" would not.
    config.pictures = environment("VIRTUAL_HEADSET_PICTURES") != "0";
    config.controllers = environment("VIRTUAL_HEADSET_CONTROLLERS") != "0";
    config.stillHead = environment("VIRTUAL_HEADSET_STILL_HEAD") == "1";
    // Any text but "append" and "count" means none, so a test can take the pimax profile and still
    // switch its own layer off with "none". Appending adds two layers to a frame, counting takes
    // one.
    if (const std::string own = environment("VIRTUAL_HEADSET_OWN_LAYERS"); !own.empty()) {
        config.ownLayers = own == "append"  ? OwnLayers::appendAndCut
                           : own == "count" ? OwnLayers::countAgainstLimit
                                            : OwnLayers::none;
        config.ownLayerCount = config.ownLayers == OwnLayers::appendAndCut ? 2 : 1;
    }
    if (const std::string every = environment("VIRTUAL_HEADSET_NEGATIVE_TIME_EVERY");
        !every.empty()) {
        // A value of 0 goes back to the default and so undoes the 97 of the steamvr profile.
        config.negativeTimeEvery = uint32_t(std::atoi(every.c_str()));
    }
    // Marked last, so that the mistyped name shows in the "created" line of the record as
    // "unknown:name". The instance is still created, with the defaults and whatever the other
    // variables set.
    if (!known) {
        config.profile = "unknown:" + profile;
    }
    return config;
}

} // namespace

// The adapter is looked for once while the headset is loaded: a DXGI factory costs Wine some
// 170 ms, and an application asks again on every instance it creates.
LUID defaultAdapter() {
    // Reads and fills the shared state without locking, so the caller must hold the lock, as
    // xrGetD3D11GraphicsRequirementsKHR does through entry().
    if (headset.adapter.has_value()) {
        return *headset.adapter;
    }
    // Stays zero when there is no factory or no adapter. That result is stored below like a found
    // one, so a failed search is not repeated either.
    LUID luid{};
    IDXGIFactory1* factory = nullptr;
    if (SUCCEEDED(
            CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
        IDXGIAdapter1* adapter = nullptr;
        if (SUCCEEDED(factory->EnumAdapters1(0, &adapter))) {
            DXGI_ADAPTER_DESC1 desc{};
            adapter->GetDesc1(&desc);
            luid = desc.AdapterLuid;
            // The LUID has been copied by value, so neither object is needed any longer. Each
            // Release stands inside the branch where the matching call succeeded and handed out a
            // reference.
            adapter->Release();
        }
        factory->Release();
    }
    headset.adapter = luid;
    return luid;
}

// Searches the lists from the least to the most conditional and returns at the first equal name.
// The output is set to null before the search, so every failure after that point leaves a null
// pointer and not an old one.
XrResult XRAPI_CALL xrGetInstanceProcAddr(XrInstance instance, const char* name,
                                          PFN_xrVoidFunction* function) {
    return entry("xrGetInstanceProcAddr", [&] {
        if (name == nullptr || function == nullptr) {
            return refuse("xrGetInstanceProcAddr", XR_ERROR_VALIDATION_FAILURE, "null argument");
        }
        *function = nullptr;
        // A null handle and an unknown one both give no owner, and the test below tells them
        // apart. Null goes on to the global functions; an unknown handle is refused even for a
        // global name.
        const Instance* owner = findInstance(instance);
        if (instance != XR_NULL_HANDLE && owner == nullptr) {
            return refuse("xrGetInstanceProcAddr", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
// #fn turns the name into the text to compare with, and &fn is the function of this namespace. The
// return leaves the whole lambda, so a match ends the search, and without one the next comparison
// follows.
#define HEADSET_ANSWER(fn)                                                                         \
    if (std::strcmp(name, #fn) == 0) {                                                             \
        *function = reinterpret_cast<PFN_xrVoidFunction>(&fn);                                     \
        return XR_SUCCESS;                                                                         \
    }
        HEADSET_GLOBAL_FUNCTIONS(HEADSET_ANSWER)
        if (owner == nullptr) {
            return XR_ERROR_HANDLE_INVALID; // other functions need an instance
        }
        // From here on there is an owner, which the version and extension checks below read
        // without testing it again.
        HEADSET_INSTANCE_FUNCTIONS(HEADSET_ANSWER)
        if (owner->apiVersion >= XR_API_VERSION_1_1) {
            HEADSET_1_1_FUNCTIONS(HEADSET_ANSWER)
        }
        if (owner->d3d11Enabled) {
            HEADSET_D3D11_FUNCTIONS(HEADSET_ANSWER)
        }
        if (owner->d3d12Enabled) {
            HEADSET_D3D12_FUNCTIONS(HEADSET_ANSWER)
        }
#undef HEADSET_ANSWER
        // Returned directly and not through refuse(), so an application that merely probes for an
        // optional function leaves no error in the record.
        return XR_ERROR_FUNCTION_UNSUPPORTED;
    });
}

XrResult XRAPI_CALL xrEnumerateApiLayerProperties(uint32_t capacity, uint32_t* count,
                                                  XrApiLayerProperties* properties) {
    return entry("xrEnumerateApiLayerProperties", [&] {
        // The headset brings no API layers. With an empty list no capacity is too small, so the
        // count becomes 0 and the call succeeds; only a missing count output is refused.
        return enumerate("xrEnumerateApiLayerProperties", std::vector<XrApiLayerProperties>{},
                         capacity, count, properties);
    });
}

XrResult XRAPI_CALL xrEnumerateInstanceExtensionProperties(const char* layerName, uint32_t capacity,
                                                           uint32_t* count,
                                                           XrExtensionProperties* properties) {
    return entry("xrEnumerateInstanceExtensionProperties", [&] {
        // A name asks for the extensions of that API layer, and since none is offered, every name
        // is absent. Null asks for the runtime's own.
        if (layerName != nullptr) {
            return XR_ERROR_API_LAYER_NOT_PRESENT;
        }
        // enumerate() copies whole structures over the caller's array, so each one needs its type
        // set here. A name offered here must also be accepted in xrCreateInstance, or an
        // application would be refused what it was promised.
        XrExtensionProperties d3d11{XR_TYPE_EXTENSION_PROPERTIES};
        std::strcpy(d3d11.extensionName, XR_KHR_D3D11_ENABLE_EXTENSION_NAME);
        d3d11.extensionVersion = XR_KHR_D3D11_enable_SPEC_VERSION;
        XrExtensionProperties d3d12{XR_TYPE_EXTENSION_PROPERTIES};
        std::strcpy(d3d12.extensionName, XR_KHR_D3D12_ENABLE_EXTENSION_NAME);
        d3d12.extensionVersion = XR_KHR_D3D12_enable_SPEC_VERSION;
        XrExtensionProperties depth{XR_TYPE_EXTENSION_PROPERTIES};
        std::strcpy(depth.extensionName, XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME);
        depth.extensionVersion = XR_KHR_composition_layer_depth_SPEC_VERSION;
        std::vector<XrExtensionProperties> offered{d3d11, d3d12, depth};
        // Before any instance: the profile is read from the environment as creation reads it.
        if (readConfig().quadViews) {
            XrExtensionProperties quad{XR_TYPE_EXTENSION_PROPERTIES};
            std::strcpy(quad.extensionName, XR_VARJO_QUAD_VIEWS_EXTENSION_NAME);
            quad.extensionVersion = XR_VARJO_quad_views_SPEC_VERSION;
            offered.push_back(quad);
        }
        // Three extensions as a rule, four with the varjo profile. A capacity of 0 only reports
        // the count; a capacity of 2 reports 3 as well, but fails with XR_ERROR_SIZE_INSUFFICIENT
        // and copies nothing.
        return enumerate("xrEnumerateInstanceExtensionProperties", offered, capacity, count,
                         properties);
    });
}

// Every check comes before the first change to the shared state, so a refused creation leaves the
// configuration, the open record and the instances as they were, apart from the line about the
// refusal.
XrResult XRAPI_CALL xrCreateInstance(const XrInstanceCreateInfo* info, XrInstance* instance) {
    return entry("xrCreateInstance", [&] {
        if (info == nullptr || instance == nullptr || info->type != XR_TYPE_INSTANCE_CREATE_INFO) {
            return refuse("xrCreateInstance", XR_ERROR_VALIDATION_FAILURE, "bad create info");
        }
        const XrVersion asked = info->applicationInfo.apiVersion;
        // The patch number is ignored: 1.0.34 and 1.1.40 pass, while 1.2.0, 2.0.0 and a version of
        // 0 do not.
        if (XR_VERSION_MAJOR(asked) != 1 || XR_VERSION_MINOR(asked) > 1) {
            return refuse("xrCreateInstance", XR_ERROR_API_VERSION_UNSUPPORTED,
                          "neither OpenXR 1.0 nor 1.1");
        }
        if (info->createFlags != 0) {
            return refuse("xrCreateInstance", XR_ERROR_VALIDATION_FAILURE, "unknown create flags");
        }
        const XrApplicationInfo& application = info->applicationInfo;
        // strnlen reaches the size of the array only when no terminating zero is in it. The
        // application name is later appended to a record line as a C string, which would read past
        // an unended array. An empty engine name is allowed.
        if (application.applicationName[0] == '\0' ||
            strnlen(application.applicationName, XR_MAX_APPLICATION_NAME_SIZE) ==
                XR_MAX_APPLICATION_NAME_SIZE ||
            strnlen(application.engineName, XR_MAX_ENGINE_NAME_SIZE) == XR_MAX_ENGINE_NAME_SIZE) {
            return refuse("xrCreateInstance", XR_ERROR_NAME_INVALID,
                          "an empty or unended application name, or an unended engine name");
        }
        // Kept in a local until the extensions are accepted. The loop needs it already, because
        // quad views can be enabled only if this configuration offers them.
        Config config = readConfig();
        Instance created;
        created.apiVersion = asked;
        // Naming an extension twice just sets its flag again. The first name not offered ends the
        // creation, and that includes quad views under a profile without them.
        for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
            const char* name = info->enabledExtensionNames[i];
            if (std::strcmp(name, XR_KHR_D3D11_ENABLE_EXTENSION_NAME) == 0) {
                created.d3d11Enabled = true;
            } else if (std::strcmp(name, XR_KHR_D3D12_ENABLE_EXTENSION_NAME) == 0) {
                created.d3d12Enabled = true;
            } else if (std::strcmp(name, XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME) == 0) {
                created.depthEnabled = true;
            } else if (std::strcmp(name, XR_VARJO_QUAD_VIEWS_EXTENSION_NAME) == 0 &&
                       config.quadViews) {
                created.quadViewsEnabled = true;
            } else {
                return refuse("xrCreateInstance", XR_ERROR_EXTENSION_NOT_PRESENT, name);
            }
        }
        // One configuration serves the whole headset, so the newest instance's is in force for
        // all. It has to be in place before the record is opened, since the folder comes from it,
        // and the record has to be open before the line below is written.
        headset.config = std::move(config);
        headset.waitsFailed = 0;
        headset.record.open(headset.config.recordFolder);
        const uint64_t id = newHandle();
        headset.instances[id] = created;
        *instance = toHandle<XrInstance>(id);
        // Such a line reads "instance 1 created app=Demo d3d11 depth profile=generic"; an
        // extension not enabled leaves no word in it.
        headset.record.line(
            "instance " + std::to_string(id) + " created app=" +
            info->applicationInfo.applicationName + (created.d3d11Enabled ? " d3d11" : "") +
            (created.depthEnabled ? " depth" : "") + (created.d3d12Enabled ? " d3d12" : "") +
            (created.quadViewsEnabled ? " quad-views" : "") + " profile=" + headset.config.profile);
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrDestroyInstance(XrInstance instance) {
    return entry("xrDestroyInstance", [&] {
        if (findInstance(instance) == nullptr) {
            return refuse("xrDestroyInstance", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        // OpenXR lets an application leave its session to its instance's destruction; what the
        // session still held when it went is in the session's own line.
        const size_t sessions = destroySessionsWithInstance(toId(instance));
        // Destroying an instance destroys its action sets; whoever left them alive leaked them.
        const size_t liveActionSets = destroyActionSets(toId(instance));
        // Comes after the sessions and action sets, which refer to the instance by its number. Its
        // undelivered events, paths and suggested bindings are held by value and go with it. The
        // record stays open until the runtime is unloaded.
        headset.instances.erase(toId(instance));
        headset.record.line("instance " + std::to_string(toId(instance)) +
                            " destroyed sessions-with-it=" + std::to_string(sessions) +
                            " live-action-sets=" + std::to_string(liveActionSets));
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrGetInstanceProperties(XrInstance instance, XrInstanceProperties* properties) {
    return entry("xrGetInstanceProperties", [&] {
        if (findInstance(instance) == nullptr) {
            return refuse("xrGetInstanceProperties", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        // The version of the runtime itself, not of the API: it is the same for an instance
        // created for 1.0 and for 1.1.
        properties->runtimeVersion = XR_MAKE_VERSION(1, 0, 0);
        std::strcpy(properties->runtimeName, "Virtual Headset");
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrPollEvent(XrInstance instance, XrEventDataBuffer* eventData) {
    return entry("xrPollEvent", [&] {
        Instance* owner = findInstance(instance);
        if (owner == nullptr) {
            return refuse("xrPollEvent", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        if (eventData == nullptr || eventData->type != XR_TYPE_EVENT_DATA_BUFFER) {
            return refuse("xrPollEvent", XR_ERROR_VALIDATION_FAILURE, "not an event buffer");
        }
        // An empty queue is the normal end of an application's polling loop, so it is not recorded
        // as a refusal.
        if (owner->events.empty()) {
            return XR_EVENT_UNAVAILABLE;
        }
        // The buffer's `next` is the application's; every event the headset sends has none.
        std::memcpy(eventData, &owner->events.front().data, sizeof(XrEventDataBuffer));
        // Only after the copy, which reads from the front element. Each call hands out one event,
        // the oldest first.
        owner->events.pop_front();
        return XR_SUCCESS;
    });
}

namespace {

// The registry's name of a value, or null for one it does not name.
const char* registryName(XrResult value) {
    // The list macro of the OpenXR headers applies HEADSET_NAME to every result it knows, which
    // makes one case for each, returning its own spelling. A value newer than the headers ends in
    // the default.
    switch (value) {
#define HEADSET_NAME(name, number)                                                                 \
    case name:                                                                                     \
        return #name;
        XR_LIST_ENUM_XrResult(HEADSET_NAME);
    default:
        return nullptr;
    }
}
#undef HEADSET_NAME
// Every structure type of the registry, also those newer than the headers.
const char* registryName(XrStructureType value) {
    // Having the same name as the function for results lets nameValue call either one, chosen by
    // the type of the value.
    return rulebook::structureTypeName(value);
}

// The registry's name of a value, and for a value it does not know the form OpenXR gives for a
// value of an extension not enabled.
template <class Value>
XrResult nameValue(const char* function, XrInstance instance, Value value, char* buffer,
                   size_t size, const std::string& unknown) {
    if (findInstance(instance) == nullptr) {
        return refuse(function, XR_ERROR_HANDLE_INVALID, "unknown instance");
    }
    const char* name = registryName(value);
    // The header's list includes XR_RESULT_MAX_ENUM, which would otherwise be named like a real
    // result. It now gives "XR_UNKNOWN_SUCCESS_2147483647".
    if (name != nullptr && std::strstr(name, "_MAX_ENUM") != nullptr) {
        name = nullptr; // the bound of the enum, no value of it
    }
    // snprintf cuts the text to the buffer and always ends it with a zero. The number keeps its
    // sign, so an unknown result of -9999 becomes "XR_UNKNOWN_FAILURE_-9999".
    std::snprintf(buffer, size, "%s",
                  name != nullptr ? name : (unknown + std::to_string(int(value))).c_str());
    return XR_SUCCESS;
}

} // namespace

XrResult XRAPI_CALL xrResultToString(XrInstance instance, XrResult value, char buffer[]) {
    return entry("xrResultToString", [&] {
        // The size is passed separately because an array parameter arrives as a bare pointer.
        // XR_SUCCEEDED holds for 0 and above, so the sign of an unknown result picks its prefix.
        return nameValue("xrResultToString", instance, value, buffer, XR_MAX_RESULT_STRING_SIZE,
                         XR_SUCCEEDED(value) ? "XR_UNKNOWN_SUCCESS_" : "XR_UNKNOWN_FAILURE_");
    });
}

XrResult XRAPI_CALL xrStructureTypeToString(XrInstance instance, XrStructureType value,
                                            char buffer[]) {
    return entry("xrStructureTypeToString", [&] {
        return nameValue("xrStructureTypeToString", instance, value, buffer,
                         XR_MAX_STRUCTURE_NAME_SIZE, "XR_UNKNOWN_STRUCTURE_TYPE_");
    });
}

XrResult XRAPI_CALL xrGetSystem(XrInstance instance, const XrSystemGetInfo* info,
                                XrSystemId* system) {
    return entry("xrGetSystem", [&] {
        if (findInstance(instance) == nullptr) {
            return refuse("xrGetSystem", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(info, XR_TYPE_SYSTEM_GET_INFO, "XrSystemGetInfo");
            verdict.refused()) {
            return refuse("xrGetSystem", verdict);
        }
        // A valid question with a negative answer: the code goes back without an error line in the
        // record.
        if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) {
            return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
        }
        *system = headsetSystem;
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrGetSystemProperties(XrInstance instance, XrSystemId system,
                                          XrSystemProperties* properties) {
    return entry("xrGetSystemProperties", [&] {
        if (findInstance(instance) == nullptr) {
            return refuse("xrGetSystemProperties", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        if (system != headsetSystem) {
            return refuse("xrGetSystemProperties", XR_ERROR_SYSTEM_INVALID, "unknown system");
        }
        properties->systemId = headsetSystem;
        properties->vendorId = 0x7177;
        std::strcpy(properties->systemName, "Virtual Headset");
        properties->graphicsProperties.maxSwapchainImageWidth = 4096;
        properties->graphicsProperties.maxSwapchainImageHeight = 4096;
        // The limit is stated in full even when the profile counts layers of its own against it:
        // with pimax an application reads 16, although one of them is the runtime's.
        properties->graphicsProperties.maxLayerCount = headset.config.maxLayerCount;
        properties->trackingProperties.orientationTracking = XR_TRUE;
        properties->trackingProperties.positionTracking = XR_TRUE;
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrEnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId system,
                                                     XrViewConfigurationType type,
                                                     uint32_t capacity, uint32_t* count,
                                                     XrEnvironmentBlendMode* modes) {
    return entry("xrEnumerateEnvironmentBlendModes", [&] {
        if (findInstance(instance) == nullptr) {
            return refuse("xrEnumerateEnvironmentBlendModes", XR_ERROR_HANDLE_INVALID,
                          "unknown instance");
        }
        if (system != headsetSystem) {
            return refuse("xrEnumerateEnvironmentBlendModes", XR_ERROR_SYSTEM_INVALID,
                          "unknown system");
        }
        // Zero views means that this instance is not offered the configuration. The answer depends
        // on the instance because the foveated one needs version 1.1 or XR_VARJO_quad_views.
        if (viewCount(type, *findInstance(instance)) == 0) {
            return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
        }
        return enumerate("xrEnumerateEnvironmentBlendModes",
                         std::vector<XrEnvironmentBlendMode>{XR_ENVIRONMENT_BLEND_MODE_OPAQUE},
                         capacity, count, modes);
    });
}

XrResult XRAPI_CALL xrEnumerateViewConfigurations(XrInstance instance, XrSystemId system,
                                                  uint32_t capacity, uint32_t* count,
                                                  XrViewConfigurationType* types) {
    return entry("xrEnumerateViewConfigurations", [&] {
        if (findInstance(instance) == nullptr) {
            return refuse("xrEnumerateViewConfigurations", XR_ERROR_HANDLE_INVALID,
                          "unknown instance");
        }
        if (system != headsetSystem) {
            return refuse("xrEnumerateViewConfigurations", XR_ERROR_SYSTEM_INVALID,
                          "unknown system");
        }
        std::vector<XrViewConfigurationType> offered{XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                                     XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO};
        // Asks the same function that the other calls use to accept a type, so what is listed and
        // what is accepted agree. An instance for 1.0 without quad views gets two types, one for
        // 1.1 gets three.
        if (viewCount(XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO_WITH_FOVEATED_INSET,
                      *findInstance(instance)) != 0) {
            offered.push_back(XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO_WITH_FOVEATED_INSET);
        }
        return enumerate("xrEnumerateViewConfigurations", offered, capacity, count, types);
    });
}

XrResult XRAPI_CALL xrGetViewConfigurationProperties(XrInstance instance, XrSystemId system,
                                                     XrViewConfigurationType type,
                                                     XrViewConfigurationProperties* properties) {
    return entry("xrGetViewConfigurationProperties", [&] {
        if (findInstance(instance) == nullptr) {
            return refuse("xrGetViewConfigurationProperties", XR_ERROR_HANDLE_INVALID,
                          "unknown instance");
        }
        if (system != headsetSystem) {
            return refuse("xrGetViewConfigurationProperties", XR_ERROR_SYSTEM_INVALID,
                          "unknown system");
        }
        if (viewCount(type, *findInstance(instance)) == 0) {
            return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
        }
        if (const rulebook::Verdict verdict = rulebook::structure(
                properties, XR_TYPE_VIEW_CONFIGURATION_PROPERTIES, "XrViewConfigurationProperties");
            verdict.refused()) {
            return refuse("xrGetViewConfigurationProperties", verdict);
        }
        properties->viewConfigurationType = type;
        // Tells the application that it cannot submit a field of view of its own choosing.
        properties->fovMutable = XR_FALSE;
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrEnumerateViewConfigurationViews(XrInstance instance, XrSystemId system,
                                                      XrViewConfigurationType type,
                                                      uint32_t capacity, uint32_t* count,
                                                      XrViewConfigurationView* views) {
    return entry("xrEnumerateViewConfigurationViews", [&] {
        if (findInstance(instance) == nullptr) {
            return refuse("xrEnumerateViewConfigurationViews", XR_ERROR_HANDLE_INVALID,
                          "unknown instance");
        }
        if (system != headsetSystem) {
            return refuse("xrEnumerateViewConfigurationViews", XR_ERROR_SYSTEM_INVALID,
                          "unknown system");
        }
        if (viewCount(type, *findInstance(instance)) == 0) {
            return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
        }
        XrViewConfigurationView view{XR_TYPE_VIEW_CONFIGURATION_VIEW};
        view.recommendedImageRectWidth = viewWidth;
        view.recommendedImageRectHeight = viewHeight;
        view.maxImageRectWidth = 4096;
        view.maxImageRectHeight = 4096;
        view.recommendedSwapchainSampleCount = 1;
        view.maxSwapchainSampleCount = 1;
        // One description repeated for every view: stereo gives two of 1280 by 720, mono one, the
        // foveated configuration four. The count needs no instance here, because the type was
        // checked against it above.
        return enumerate("xrEnumerateViewConfigurationViews",
                         std::vector<XrViewConfigurationView>(viewCount(type), view), capacity,
                         count, views);
    });
}

XrResult XRAPI_CALL xrGetD3D11GraphicsRequirementsKHR(
    XrInstance instance, XrSystemId system, XrGraphicsRequirementsD3D11KHR* requirements) {
    return entry("xrGetD3D11GraphicsRequirementsKHR", [&] {
        Instance* owner = findInstance(instance);
        if (owner == nullptr) {
            return refuse("xrGetD3D11GraphicsRequirementsKHR", XR_ERROR_HANDLE_INVALID,
                          "unknown instance");
        }
        if (system != headsetSystem) {
            return refuse("xrGetD3D11GraphicsRequirementsKHR", XR_ERROR_SYSTEM_INVALID,
                          "unknown system");
        }
        // The application has to create its device on this adapter. The lock that defaultAdapter
        // relies on is held here.
        requirements->adapterLuid = defaultAdapter();
        requirements->minFeatureLevel = D3D_FEATURE_LEVEL_11_0;
        // OpenXR wants this query made before a session is created. The note is kept per instance
        // and set only once the answer has been given, so a refused call does not count.
        owner->graphicsRequirementsQueried = true;
        return XR_SUCCESS;
    });
}

} // namespace headset

// The loader looks this function up by name in the DLL, so it is exported with C linkage and
// stands outside the namespace. It does not go through entry(): it takes no lock and is not among
// the counted calls.
extern "C" __declspec(dllexport) XrResult XRAPI_CALL
    xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                      XrNegotiateRuntimeRequest* request) {
    // The null tests come first, since the later ones read through both pointers. The loader's
    // range of interface versions must contain the one spoken here, and its lowest API version
    // must lie below 1.2.0. On failure the request is left unwritten.
    if (loaderInfo == nullptr || request == nullptr ||
        loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
        request->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST ||
        request->structVersion != XR_RUNTIME_INFO_STRUCT_VERSION ||
        loaderInfo->minInterfaceVersion > XR_CURRENT_LOADER_RUNTIME_VERSION ||
        loaderInfo->maxInterfaceVersion < XR_CURRENT_LOADER_RUNTIME_VERSION ||
        loaderInfo->minApiVersion >= XR_MAKE_VERSION(1, 2, 0)) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    request->runtimeInterfaceVersion = XR_CURRENT_LOADER_RUNTIME_VERSION;
    // OpenXR 1.1 to a loader that knows it, 1.0 to an older one.
    request->runtimeApiVersion = loaderInfo->maxApiVersion >= XR_API_VERSION_1_1
                                     ? XR_API_VERSION_1_1
                                     : XR_MAKE_VERSION(1, 0, 0);
    // The only address handed over directly; the loader asks this function for all others.
    request->getInstanceProcAddr = &headset::xrGetInstanceProcAddr;
    return XR_SUCCESS;
}

// Takes no lock. When the process is ending, its other threads are already gone, and one of them
// may have held the lock when it stopped. A non-null `reserved` at detach means the process is
// ending, null that the DLL was unloaded by a call.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        headset::headset.epoch = headset::now();
    } else if (reason == DLL_PROCESS_DETACH) {
        // A session the process ends with: did anything release the device's context since its
        // last frame? Only the headset's own probe touches the device here.
        for (auto& [id, session] : headset::headset.sessions) {
            // Skipped on a plain unload, and for a Direct3D 12 session, which has no such context.
            if (reserved != nullptr && session.context != nullptr) {
                // A COM object tells its reference count only as the result of AddRef or Release.
                // This pair leaves the count unchanged, and the Release below returns it: 4 now
                // against 5 at the last frame means that one reference was let go in between.
                session.context->AddRef();
                headset::headset.record.line(
                    "at-exit session " + std::to_string(id) +
                    " context-references=" + std::to_string(session.context->Release()) +
                    " at-last-frame=" + std::to_string(session.contextReferences));
            }
        }
        // What was never given back, by an application that ended or unloaded the runtime.
        headset::headset.record.line(
            std::string("unloaded") + (reserved != nullptr ? " at-exit" : "") +
            " live-instances=" + std::to_string(headset::headset.instances.size()) +
            " live-sessions=" + std::to_string(headset::headset.sessions.size()) +
            " live-spaces=" + std::to_string(headset::headset.spaces.size()) +
            " live-swapchains=" + std::to_string(headset::headset.swapchains.size()) +
            " live-action-sets=" + std::to_string(headset::headset.actionSets.size()));
        // Function names come out in alphabetical order, as the map keeps them, each like
        // "xrCreateInstance=1". Refused calls are included, because entry() counts before it does
        // the work.
        std::string calls = "calls";
        for (const auto& [function, count] : headset::headset.calls) {
            calls += " " + function + "=" + std::to_string(count);
        }
        headset::headset.record.line(calls);
        // Has to follow the last line written, and ends the record that xrCreateInstance opened.
        headset::headset.record.close();
    }
    return TRUE;
}
