// Paths, actions and the two controllers: simple controllers held still on the wheel, bound
// through what the application suggests for khr/simple_controller. Their buttons are never
// pressed; their poses are tracked and fixed.
#include <algorithm>
#include <cstring>

#include "runtime/functions.h"
#include "runtime/headset.h"

namespace headset {

namespace {

// The one profile these controllers can take. xrSyncActions looks for suggestions stored under
// this text's path, and from then on boundPaths reads the bindings from there. Suggestions for
// other profiles are checked and stored as well, but they leave the hands unbound.
const char* const simpleController = "/interaction_profiles/khr/simple_controller";

// The path's text, or empty for XR_NULL_PATH and paths the instance never made.
std::string pathText(const Instance& instance, XrPath path) {
    // Path n sits at index n - 1, which keeps 0 free for XR_NULL_PATH. With three paths made, 3
    // reads paths[2], while 0 and 4 both give the empty text. Callers take an empty text to mean
    // an unknown path.
    return path >= 1 && path <= instance.paths.size() ? instance.paths[size_t(path - 1)] : "";
}

// Gives each text one number per instance: a known text gets its old number back, a new one is
// appended. Because the list only grows here, a number handed out keeps its meaning, and paths can
// be compared as numbers, as checkSubactionPath and boundPaths do.
XrPath pathOf(Instance& instance, const std::string& text) {
    auto found = std::find(instance.paths.begin(), instance.paths.end(), text);
    if (found == instance.paths.end()) {
        instance.paths.push_back(text);
        // The size after the append is the new text's index plus one: the first text ever made
        // becomes path 1.
        return XrPath(instance.paths.size());
    }
    // The same offset by one for a text found again: the entry at index 0 is path 1, never
    // XR_NULL_PATH.
    return XrPath(found - instance.paths.begin() + 1);
}

// A session keeps its instance's id and no pointer, so the instance is looked up again for each
// call. The result is null once the instance is gone.
Instance* instanceOfSession(const Session& session) {
    return findInstance(toHandle<XrInstance>(session.instance));
}

// Asks the session's own list, not ActionSet::attached. That flag says that a set is frozen, but
// not which session it was attached to.
bool attachedTo(const Session& session, uint64_t set) {
    return std::find(session.attachedSets.begin(), session.attachedSets.end(), set) !=
           session.attachedSets.end();
}

// The bindings of the controllers' current profile for one action, under one user path or all.
std::vector<XrPath> boundPaths(const Session& session, uint64_t action, XrPath subactionPath) {
    // The bindings keep the order in which the application suggested them. actionSpacePose depends
    // on that order when it takes the first one.
    std::vector<XrPath> bound;
    const Instance* instance = instanceOfSession(session);
    // Until a sync has given the controllers a profile nothing is bound, so every action comes out
    // inactive and has no sources.
    if (instance == nullptr || session.interactionProfile == XR_NULL_PATH) {
        return bound;
    }
    auto suggested = instance->suggestedBindings.find(session.interactionProfile);
    if (suggested == instance->suggestedBindings.end()) {
        return bound;
    }
    // The closing slash makes the match end at a whole path component: "/user/hand/left/" fits
    // "/user/hand/left/input/select/click" but would not fit "/user/hand/lefty/input". For
    // XR_NULL_PATH this is just "/", and the test below doesn't use it.
    const std::string under = pathText(*instance, subactionPath) + "/";
    for (const Binding& binding : suggested->second) {
        // rfind with position 0 can only match at the very start, so it works as a prefix test
        // without searching the rest of the path.
        if (binding.action == action && (subactionPath == XR_NULL_PATH ||
                                         pathText(*instance, binding.path).rfind(under, 0) == 0)) {
            // An action bound on both hands yields a path for each when no user path narrows the
            // search.
            bound.push_back(binding.path);
        }
    }
    return bound;
}

// Active: its set was synced while the session had focus, and the controllers bind it.
bool isActive(const Session& session, uint64_t action, XrPath subactionPath) {
    // The action is looked up by id because spaces and suggested bindings keep ids that can
    // outlive it; a destroyed action is simply inactive. Focus is the value noted at the last
    // xrSyncActions, so a change of focus shows here only after the next sync.
    const Action* found = findAction(toHandle<XrAction>(action));
    return found != nullptr && session.focusedAtSync &&
           std::find(session.syncedSets.begin(), session.syncedSets.end(), found->set) !=
               session.syncedSets.end() &&
           !boundPaths(session, action, subactionPath).empty();
}

// A subaction path named in a call on an action: none, or one the action was created with.
XrResult checkSubactionPath(const char* function, const Session& session, const Action& action,
                            XrPath subactionPath) {
    // No subaction path means no narrowing, and that is accepted for every action, including one
    // created with subaction paths.
    if (subactionPath == XR_NULL_PATH) {
        return XR_SUCCESS;
    }
    const Instance* instance = instanceOfSession(session);
    // A path the instance never made is invalid, while one it made that the action doesn't have is
    // unsupported. An action created for the left hand alone and asked about "/user/hand/right"
    // falls into the second case, once the application has made that path.
    if (instance == nullptr || pathText(*instance, subactionPath).empty()) {
        return refuse(function, XR_ERROR_PATH_INVALID, "an unknown subaction path");
    }
    const std::vector<XrPath>& own = action.subactionPaths;
    if (std::find(own.begin(), own.end(), subactionPath) == own.end()) {
        return refuse(function, XR_ERROR_PATH_UNSUPPORTED,
                      pathText(*instance, subactionPath) + " is not one of " + action.name +
                          "'s subaction paths");
    }
    return XR_SUCCESS;
}

// The checks every call on an action makes: the session, the info, the action of an attached
// set, its type, and a subaction path it was created with.
XrResult checkActionCall(const char* function, Session* session, const void* info,
                         XrStructureType infoType, std::initializer_list<XrActionType> types,
                         XrAction action, XrPath subactionPath, Action** found) {
    // The order decides which error a call with several mistakes gets, and later checks need the
    // earlier ones: the session must exist before its lost flag is read, and the action must be
    // found before its set and type are.
    if (session == nullptr) {
        return refuse(function, XR_ERROR_HANDLE_INVALID, "unknown session");
    }
    if (session->lost) {
        return refuse(function, XR_ERROR_SESSION_LOST, "the session is lost");
    }
    if (const rulebook::Verdict verdict = rulebook::structure(info, infoType, "action info");
        verdict.refused()) {
        return refuse(function, verdict);
    }
    *found = findAction(action);
    // `found` is written before the remaining checks, so it may point to an action even though the
    // call is refused. Callers should use it only after a success.
    if (*found == nullptr) {
        return refuse(function, XR_ERROR_HANDLE_INVALID, "unknown action");
    }
    // The set must be attached to this very session; being attached to another one doesn't count.
    if (!attachedTo(*session, (*found)->set)) {
        return refuse(function, XR_ERROR_ACTIONSET_NOT_ATTACHED,
                      "the action's set is not attached to the session");
    }
    // The caller lists the types its function can serve. xrGetActionStateFloat, for example,
    // passes only the float type, so a boolean action is refused there.
    if (std::find(types.begin(), types.end(), (*found)->type) == types.end()) {
        return refuse(function, XR_ERROR_ACTION_TYPE_MISMATCH,
                      (*found)->name + " is of type " + std::to_string(int((*found)->type)));
    }
    return checkSubactionPath(function, *session, **found, subactionPath);
}

// The shared body of the four xrGetActionState functions. They differ in the output structure, its
// structure type and the action type they accept. The action is checked first, then the output
// structure, and the output is written only when both have passed.
template <class State>
XrResult actionState(const char* function, XrSession session, const XrActionStateGetInfo* info,
                     State* state, XrStructureType stateType, XrActionType type) {
    return entry(function, [&] {
        Session* found = findSession(session);
        Action* action = nullptr;
        // The arguments are evaluated before checkActionCall can look at `info`, so a null pointer
        // has to be caught right here. The null handle and null path stand in for the missing
        // fields until the structure check has had its say.
        if (const XrResult refused =
                checkActionCall(function, found, info, XR_TYPE_ACTION_STATE_GET_INFO, {type},
                                info != nullptr ? info->action : XR_NULL_HANDLE,
                                info != nullptr ? info->subactionPath : XR_NULL_PATH, &action);
            XR_FAILED(refused)) {
            return refused;
        }
        if (const rulebook::Verdict verdict = rulebook::structure(state, stateType, "state");
            verdict.refused()) {
            return refuse(function, verdict);
        }
        // Nobody presses a button of controllers held still.
        void* next = state->next;
        *state = State{stateType};
        // The reset above also cleared `next`. The chain belongs to the application, which may
        // reuse the structure for its next call, so its pointer is put back.
        state->next = next;
        // An inactive action is no error: the call succeeds and only this field tells. It follows
        // the last sync, and a subaction path narrows it to the bindings under that hand.
        state->isActive = isActive(*found, toId(info->action), info->subactionPath);
        return XR_SUCCESS;
    });
}

// Where the controllers are held, in the LOCAL space: on the wheel, below and ahead of the eyes.
XrPosef handPose(const std::string& hand) {
    // The pose is an orientation followed by a position in metres. The quaternion has w last, so
    // {0, 0, 0, 1} is no rotation. The hands are 18 cm to either side, 20 cm down and 45 cm ahead,
    // -z being forward in OpenXR. Any text other than the left hand's gives the right hand.
    return {{0, 0, 0, 1}, {hand == "/user/hand/left" ? -0.18f : 0.18f, -0.2f, -0.45f}};
}

// Makes a readable name from part of a path: separators become blanks and each word gets a
// capital. "/select/click" becomes "Select Click".
std::string words(const std::string& path) {
    std::string out;
    bool startOfWord = true;
    for (char c : path) {
        if (c == '/' || c == '_') {
            // A separator adds a blank only after a word. The leading slash of "/select/click"
            // therefore adds nothing, and two separators in a row leave a single blank.
            out += out.empty() || out.back() == ' ' ? "" : " ";
            startOfWord = true;
        } else {
            // Only the first letter of a word is raised, and only from a to z. Digits and capitals
            // pass through unchanged, and the arithmetic doesn't depend on the locale.
            out += startOfWord && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            startOfWord = false;
        }
    }
    return out;
}

} // namespace

// Returns a pointer into the map, or null for a handle it doesn't hold. Entries of a std::map
// don't move when others come or go, so the pointer stays good until this set is erased. Call it
// with the headset's lock held.
ActionSet* findActionSet(XrActionSet handle) {
    auto found = headset.actionSets.find(toId(handle));
    return found == headset.actionSets.end() ? nullptr : &found->second;
}

// Works as findActionSet does, with the same lifetime for the pointer. A handle of another kind of
// object finds nothing here, since all kinds draw their numbers from one counter.
Action* findAction(XrAction handle) {
    auto found = headset.actions.find(toId(handle));
    return found == headset.actions.end() ? nullptr : &found->second;
}

// Goes from the space to its session and on to the instance, which owns the path texts. An action
// that isn't active gives no pose at all, so the caller has to handle an empty result as a space
// that can't be located at the moment.
std::optional<XrPosef> actionSpacePose(const Space& space) {
    const Session* session = findSession(toHandle<XrSession>(space.session));
    const Instance* instance = session != nullptr ? instanceOfSession(*session) : nullptr;
    // isActive has to come first: it is true only if boundPaths finds something for the same
    // action and subaction path, and front() below needs at least one entry.
    if (instance == nullptr || !isActive(*session, space.action, space.subactionPath)) {
        return std::nullopt;
    }
    // The first hand that binds the action, when the space names none.
    const std::vector<XrPath> bound = boundPaths(*session, space.action, space.subactionPath);
    // Only the hand is read from the binding. Two pose inputs of the same hand therefore share one
    // pose.
    const std::string path = pathText(*instance, bound.front());
    return compose(
        handPose(path.rfind("/user/hand/left/", 0) == 0 ? "/user/hand/left" : "/user/hand/right"),
        space.poseInReferenceSpace);
}

// Removes the sets of one instance together with their actions and leaves other instances' sets
// alone. The loop moves on by hand when it skips a set; after an erase it continues from the
// iterator that erase returns, because the old one is no longer valid.
size_t destroyActionSets(uint64_t instance) {
    size_t alive = 0;
    for (auto set = headset.actionSets.begin(); set != headset.actionSets.end();) {
        if (set->second.instance != instance) {
            ++set;
            continue;
        }
        ++alive;
        // The actions go first, since the comparison reads the set's id through the iterator,
        // which the erase below ends.
        std::erase_if(headset.actions,
                      [&](const auto& action) { return action.second.set == set->first; });
        set = headset.actionSets.erase(set);
    }
    return alive;
}

// Turns a text into the instance's number for it, making the path at first sight. The same text
// gives the same number on every call, but numbers of different instances have nothing to do with
// each other.
XrResult XRAPI_CALL xrStringToPath(XrInstance instance, const char* text, XrPath* path) {
    return entry("xrStringToPath", [&] {
        Instance* owner = findInstance(instance);
        if (owner == nullptr) {
            return refuse("xrStringToPath", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        if (const rulebook::Verdict verdict = rulebook::pathString(text); verdict.refused()) {
            return refuse("xrStringToPath", verdict);
        }
        // Checked before the path is made, so that a refused call adds nothing to the instance's
        // list.
        if (path == nullptr) {
            return refuse("xrStringToPath", XR_ERROR_VALIDATION_FAILURE, "no path output");
        }
        *path = pathOf(*owner, text);
        return XR_SUCCESS;
    });
}

// The way back from xrStringToPath, with the two-call idiom. The count includes the terminating
// zero: "/user" reports 6. A capacity of 0 asks for the count alone, and a capacity of 5 is
// refused as too small, though the count is still written.
XrResult XRAPI_CALL xrPathToString(XrInstance instance, XrPath path, uint32_t capacity,
                                   uint32_t* count, char* buffer) {
    return entry("xrPathToString", [&] {
        Instance* owner = findInstance(instance);
        if (owner == nullptr) {
            return refuse("xrPathToString", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        const std::string text = pathText(*owner, path);
        if (text.empty()) {
            return refuse("xrPathToString", XR_ERROR_PATH_INVALID,
                          "path " + std::to_string(path) + " was never made");
        }
        return enumerate("xrPathToString", withTerminator(text), capacity, count, buffer);
    });
}

// Creates a set that is open for actions and bindings until xrAttachSessionActionSets freezes it.
// Both its names must be unique among the living sets of the instance; destroying a set frees its
// names again.
XrResult XRAPI_CALL xrCreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info,
                                      XrActionSet* actionSet) {
    return entry("xrCreateActionSet", [&] {
        if (findInstance(instance) == nullptr) {
            return refuse("xrCreateActionSet", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(info, XR_TYPE_ACTION_SET_CREATE_INFO, "XrActionSetCreateInfo");
            verdict.refused()) {
            return refuse("xrCreateActionSet", verdict);
        }
        // The names are checked along with the sizes of their arrays before the comparisons below
        // read them as zero-terminated strings.
        if (const rulebook::Verdict verdict = rulebook::actionNames(
                info->actionSetName, XR_MAX_ACTION_SET_NAME_SIZE, info->localizedActionSetName,
                XR_MAX_LOCALIZED_ACTION_SET_NAME_SIZE);
            verdict.refused()) {
            return refuse("xrCreateActionSet", verdict);
        }
        // The map holds the sets of all instances, and names have to differ within one instance
        // only, so the others are skipped.
        for (const auto& [id, set] : headset.actionSets) {
            if (set.instance != toId(instance)) {
                continue;
            }
            // The two names have separate errors. With a set "drive" / "Driving" in place, another
            // "drive" is a duplicate name, while "race" / "Driving" is a duplicate localized name.
            if (set.name == info->actionSetName) {
                return refuse("xrCreateActionSet", XR_ERROR_NAME_DUPLICATED, set.name);
            }
            if (set.localizedName == info->localizedActionSetName) {
                return refuse("xrCreateActionSet", XR_ERROR_LOCALIZED_NAME_DUPLICATED,
                              set.localizedName);
            }
        }
        const uint64_t id = newHandle();
        // The last field is `attached`: a new set belongs to no session yet.
        headset.actionSets[id] = {toId(instance), info->actionSetName, info->localizedActionSetName,
                                  false};
        *actionSet = toHandle<XrActionSet>(id);
        headset.record.line("action-set " + std::to_string(id) + " created " + info->actionSetName);
        return XR_SUCCESS;
    });
}

// Removes the set and its actions, but doesn't touch the ids that sessions, spaces and suggested
// bindings hold. These do no harm to later lookups: findAction returns null for them, and isActive
// takes that as inactive.
XrResult XRAPI_CALL xrDestroyActionSet(XrActionSet actionSet) {
    return entry("xrDestroyActionSet", [&] {
        if (findActionSet(actionSet) == nullptr) {
            return refuse("xrDestroyActionSet", XR_ERROR_HANDLE_INVALID, "unknown action set");
        }
        // Its actions go with it.
        std::erase_if(headset.actions,
                      [&](const auto& action) { return action.second.set == toId(actionSet); });
        headset.actionSets.erase(toId(actionSet));
        headset.record.line("action-set " + std::to_string(toId(actionSet)) + " destroyed");
        return XR_SUCCESS;
    });
}

// Adds an action to a set that hasn't been attached yet. Everything is checked before a handle is
// taken, so a refused call leaves no record behind. The subaction paths given here are the only
// ones later calls on the action may name.
XrResult XRAPI_CALL xrCreateAction(XrActionSet actionSet, const XrActionCreateInfo* info,
                                   XrAction* action) {
    return entry("xrCreateAction", [&] {
        ActionSet* set = findActionSet(actionSet);
        if (set == nullptr) {
            return refuse("xrCreateAction", XR_ERROR_HANDLE_INVALID, "unknown action set");
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(info, XR_TYPE_ACTION_CREATE_INFO, "XrActionCreateInfo");
            verdict.refused()) {
            return refuse("xrCreateAction", verdict);
        }
        // Attaching fixes the contents of a set for good, so there is no later moment at which
        // this call could succeed for it.
        if (set->attached) {
            return refuse("xrCreateAction", XR_ERROR_ACTIONSETS_ALREADY_ATTACHED, set->name);
        }
        // The types are listed one by one because their values aren't consecutive: vibration
        // output is numbered well away from the inputs, so a range check would let undefined
        // values through.
        const XrActionType types[] = {XR_ACTION_TYPE_BOOLEAN_INPUT, XR_ACTION_TYPE_FLOAT_INPUT,
                                      XR_ACTION_TYPE_VECTOR2F_INPUT, XR_ACTION_TYPE_POSE_INPUT,
                                      XR_ACTION_TYPE_VIBRATION_OUTPUT};
        if (std::find(std::begin(types), std::end(types), info->actionType) == std::end(types)) {
            return refuse("xrCreateAction", XR_ERROR_VALIDATION_FAILURE,
                          "action type " + std::to_string(int(info->actionType)));
        }
        if (const rulebook::Verdict verdict =
                rulebook::actionNames(info->actionName, XR_MAX_ACTION_NAME_SIZE,
                                      info->localizedActionName, XR_MAX_LOCALIZED_ACTION_NAME_SIZE);
            verdict.refused()) {
            return refuse("xrCreateAction", verdict);
        }
        // Names must be unique within the set only. Two sets may each have an action called
        // "select".
        for (const auto& [id, other] : headset.actions) {
            if (other.set == toId(actionSet) && other.name == info->actionName) {
                return refuse("xrCreateAction", XR_ERROR_NAME_DUPLICATED, other.name);
            }
            if (other.set == toId(actionSet) && other.localizedName == info->localizedActionName) {
                return refuse("xrCreateAction", XR_ERROR_LOCALIZED_NAME_DUPLICATED,
                              other.localizedName);
            }
        }
        // A null array is fine with a count of 0. With any other count the loop below would read
        // through it.
        if (info->countSubactionPaths != 0 && info->subactionPaths == nullptr) {
            return refuse("xrCreateAction", XR_ERROR_VALIDATION_FAILURE, "no subaction paths");
        }
        const Instance* owner = findInstance(toHandle<XrInstance>(set->instance));
        std::vector<std::string> texts;
        // The numbers are turned into texts because the rulebook judges the paths by what they
        // say. An unknown number ends the call at once, before an empty text can reach that check.
        for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
            texts.push_back(owner != nullptr ? pathText(*owner, info->subactionPaths[i]) : "");
            if (texts.back().empty()) {
                return refuse("xrCreateAction", XR_ERROR_PATH_INVALID, "an unknown subaction path");
            }
        }
        if (const rulebook::Verdict verdict = rulebook::subactionPaths(texts); verdict.refused()) {
            return refuse("xrCreateAction", verdict);
        }
        const uint64_t id = newHandle();
        // The paths are copied, so the application's array need not outlive the call. With a count
        // of 0 the range is empty, whatever the pointer is.
        headset.actions[id] = {
            toId(actionSet), info->actionName, info->localizedActionName, info->actionType,
            std::vector<XrPath>(info->subactionPaths,
                                info->subactionPaths + info->countSubactionPaths)};
        *action = toHandle<XrAction>(id);
        return XR_SUCCESS;
    });
}

// Removes this action alone; its set and the other actions stay. An action space made from it
// remains in the map but has no pose any more, because actionSpacePose finds the action inactive.
XrResult XRAPI_CALL xrDestroyAction(XrAction action) {
    return entry("xrDestroyAction", [&] {
        if (findAction(action) == nullptr) {
            return refuse("xrDestroyAction", XR_ERROR_HANDLE_INVALID, "unknown action");
        }
        headset.actions.erase(toId(action));
        return XR_SUCCESS;
    });
}

// Stores an application's bindings for one interaction profile, all or none. They have no effect
// until xrSyncActions gives the controllers that profile. Suggestions have to come before the sets
// of their actions are attached.
XrResult XRAPI_CALL xrSuggestInteractionProfileBindings(
    XrInstance instance, const XrInteractionProfileSuggestedBinding* suggested) {
    const char* const function = "xrSuggestInteractionProfileBindings";
    return entry(function, [&] {
        Instance* owner = findInstance(instance);
        if (owner == nullptr) {
            return refuse(function, XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(suggested, XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING,
                                    "XrInteractionProfileSuggestedBinding");
            verdict.refused()) {
            return refuse(function, verdict);
        }
        if (suggested->countSuggestedBindings == 0 || suggested->suggestedBindings == nullptr) {
            return refuse(function, XR_ERROR_VALIDATION_FAILURE, "no bindings");
        }
        const std::string profilePath = pathText(*owner, suggested->interactionProfile);
        if (profilePath.empty()) {
            return refuse(function, XR_ERROR_PATH_INVALID, "an unknown profile path");
        }
        // The instance's OpenXR version takes part in the lookup, here and for each binding path
        // below, so the answer may differ between instances.
        const rulebook::InteractionProfile* profile =
            rulebook::interactionProfile(profilePath, owner->apiVersion);
        if (profile == nullptr) {
            return refuse(function, XR_ERROR_PATH_UNSUPPORTED, profilePath);
        }
        // Collected apart from the instance's own list: if the fifth binding is refused, the first
        // four are dropped with it, and an earlier suggestion for the profile stays in force.
        std::vector<Binding> bindings;
        for (uint32_t i = 0; i < suggested->countSuggestedBindings; ++i) {
            const XrActionSuggestedBinding& binding = suggested->suggestedBindings[i];
            const Action* action = findAction(binding.action);
            const ActionSet* set =
                action != nullptr ? findActionSet(toHandle<XrActionSet>(action->set)) : nullptr;
            // An action carries no instance of its own, so the way leads through its set. An
            // action of another instance is treated like an unknown one.
            if (set == nullptr || set->instance != toId(instance)) {
                return refuse(function, XR_ERROR_HANDLE_INVALID, "an unknown action");
            }
            // A single action of an attached set refuses the whole suggestion, even if the other
            // actions' sets are still open.
            if (set->attached) {
                return refuse(function, XR_ERROR_ACTIONSETS_ALREADY_ATTACHED, set->name);
            }
            const std::string path = pathText(*owner, binding.binding);
            if (path.empty()) {
                return refuse(function, XR_ERROR_PATH_INVALID, "an unknown binding path");
            }
            // The path must be one that this profile has. A path that merely exists in the
            // instance is not enough.
            if (!rulebook::hasBindingPath(*profile, path, owner->apiVersion)) {
                return refuse(function, XR_ERROR_PATH_UNSUPPORTED,
                              path + " is not a path of " + profilePath);
            }
            bindings.push_back({toId(binding.action), binding.binding});
        }
        // A later suggestion for the same profile replaces the earlier one.
        owner->suggestedBindings[suggested->interactionProfile] = bindings;
        return XR_SUCCESS;
    });
}

// Ties action sets to a session, once in the session's life. It freezes the sets against new
// actions and bindings, and it is what the state, sync and haptic calls require of an action's
// set.
XrResult XRAPI_CALL xrAttachSessionActionSets(XrSession session,
                                              const XrSessionActionSetsAttachInfo* info) {
    return entry("xrAttachSessionActionSets", [&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrAttachSessionActionSets", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (const rulebook::Verdict verdict = rulebook::structure(
                info, XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO, "XrSessionActionSetsAttachInfo");
            verdict.refused()) {
            return refuse("xrAttachSessionActionSets", verdict);
        }
        // A list with something in it is the sign that attaching has been done. This is also why a
        // count of 0 is refused below: it would leave the list empty and the call could be
        // repeated.
        if (!found->attachedSets.empty()) {
            return refuse("xrAttachSessionActionSets", XR_ERROR_ACTIONSETS_ALREADY_ATTACHED,
                          "a session's sets are attached once");
        }
        if (info->countActionSets == 0 || info->actionSets == nullptr) {
            return refuse("xrAttachSessionActionSets", XR_ERROR_VALIDATION_FAILURE, "no sets");
        }
        // All sets are checked before the first one is changed. In a single loop, an unknown third
        // set would leave the first two attached by a call that failed.
        for (uint32_t i = 0; i < info->countActionSets; ++i) {
            const ActionSet* set = findActionSet(info->actionSets[i]);
            if (set == nullptr || set->instance != found->instance) {
                return refuse("xrAttachSessionActionSets", XR_ERROR_HANDLE_INVALID,
                              "an unknown action set");
            }
        }
        for (uint32_t i = 0; i < info->countActionSets; ++i) {
            // The pointer can't be null here, because the loop above found each of these sets and
            // the lock has been held since.
            findActionSet(info->actionSets[i])->attached = true;
            found->attachedSets.push_back(toId(info->actionSets[i]));
        }
        headset.record.line("session " + std::to_string(toId(session)) + " attached " +
                            std::to_string(info->countActionSets) + " action sets");
        return XR_SUCCESS;
    });
}

// Reports the profile chosen by xrSyncActions. Before a sync has found bindings the answer is
// XR_NULL_PATH with a success code, so a null path isn't an error.
XrResult XRAPI_CALL xrGetCurrentInteractionProfile(XrSession session, XrPath topLevelUserPath,
                                                   XrInteractionProfileState* profile) {
    const char* const function = "xrGetCurrentInteractionProfile";
    return entry(function, [&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse(function, XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (const rulebook::Verdict verdict = rulebook::structure(
                profile, XR_TYPE_INTERACTION_PROFILE_STATE, "XrInteractionProfileState");
            verdict.refused()) {
            return refuse(function, verdict);
        }
        if (found->attachedSets.empty()) {
            return refuse(function, XR_ERROR_ACTIONSET_NOT_ATTACHED, "no sets attached");
        }
        const Instance* owner = instanceOfSession(*found);
        const std::string user = owner != nullptr ? pathText(*owner, topLevelUserPath) : "";
        if (user.empty()) {
            return refuse(function, XR_ERROR_PATH_INVALID, "an unknown path");
        }
        if (!rulebook::isTopLevelUserPath(user)) {
            return refuse(function, XR_ERROR_PATH_UNSUPPORTED, user);
        }
        // Both hands share the session's single profile, as the two controllers are of one kind.
        // Any other top-level user path has no device here and gets XR_NULL_PATH.
        const bool hand = user == "/user/hand/left" || user == "/user/hand/right";
        profile->interactionProfile = hand ? found->interactionProfile : XR_NULL_PATH;
        return XR_SUCCESS;
    });
}

// Sets what the action calls see until the next sync: the active sets, the focus and, when
// bindings for it turn up, the controllers' profile. The set list and the focus are replaced
// together at the end, so a refused call leaves the previous sync in force.
XrResult XRAPI_CALL xrSyncActions(XrSession session, const XrActionsSyncInfo* info) {
    return entry("xrSyncActions", [&]() -> XrResult {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrSyncActions", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (found->lost) {
            return refuse("xrSyncActions", XR_ERROR_SESSION_LOST, "the session is lost");
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(info, XR_TYPE_ACTIONS_SYNC_INFO, "XrActionsSyncInfo");
            verdict.refused()) {
            return refuse("xrSyncActions", verdict);
        }
        if (info->countActiveActionSets != 0 && info->activeActionSets == nullptr) {
            return refuse("xrSyncActions", XR_ERROR_VALIDATION_FAILURE, "no active sets");
        }
        Instance* owner = instanceOfSession(*found);
        std::vector<uint64_t> synced;
        // A count of 0 is legal and gives an empty list, after which every action is inactive.
        for (uint32_t i = 0; i < info->countActiveActionSets; ++i) {
            const XrActiveActionSet& active = info->activeActionSets[i];
            if (findActionSet(active.actionSet) == nullptr) {
                return refuse("xrSyncActions", XR_ERROR_HANDLE_INVALID, "an unknown action set");
            }
            // The handle may name a living set and still be refused: only sets attached to this
            // session can be synced.
            if (!attachedTo(*found, toId(active.actionSet))) {
                return refuse("xrSyncActions", XR_ERROR_ACTIONSET_NOT_ATTACHED,
                              "a set not attached to the session");
            }
            if (active.subactionPath != XR_NULL_PATH) {
                const std::string user = pathText(*owner, active.subactionPath);
                if (user.empty()) {
                    return refuse("xrSyncActions", XR_ERROR_PATH_INVALID, "an unknown path");
                }
                if (!rulebook::isTopLevelUserPath(user)) {
                    return refuse("xrSyncActions", XR_ERROR_PATH_UNSUPPORTED, user);
                }
            }
            synced.push_back(toId(active.actionSet));
        }
        // The controllers take their profile at the first sync that finds bindings for it.
        if (headset.config.controllers && found->interactionProfile == XR_NULL_PATH &&
            !found->attachedSets.empty()) {
            // pathOf makes the path if the application never did. In that case nothing can have
            // been suggested under it, the count is 0, and the controllers wait for a later sync.
            const XrPath simple = pathOf(*owner, simpleController);
            if (owner->suggestedBindings.count(simple) != 0) {
                // Since the test above asks for a null profile, this happens once per session, and
                // so does the event below. It doesn't depend on focus: a sync without focus can
                // choose the profile too.
                found->interactionProfile = simple;
                Event event;
                // XrEventDataBuffer is the general container of OpenXR events, with room for any
                // of them. The specific event is written over its start, and its type field tells
                // the application which one it is.
                auto& changed = reinterpret_cast<XrEventDataInteractionProfileChanged&>(event.data);
                changed = {XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED, nullptr, session};
                event.session = toId(session);
                owner->events.push_back(event);
                headset.record.line("session " + std::to_string(toId(session)) +
                                    " interaction-profile " + simpleController);
            }
        }
        found->syncedSets = synced;
        // Focus is sampled here and kept for isActive. XR_SESSION_NOT_FOCUSED is a success code:
        // the sets have been stored, but no action is active until a sync made in focus.
        found->focusedAtSync = found->state == XR_SESSION_STATE_FOCUSED;
        return found->focusedAtSync ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
    });
}

// After a valid call the button reads as not pressed and not changed, whether the action is active
// or not. isActive is the only field that varies.
XrResult XRAPI_CALL xrGetActionStateBoolean(XrSession session, const XrActionStateGetInfo* info,
                                            XrActionStateBoolean* state) {
    return actionState("xrGetActionStateBoolean", session, info, state,
                       XR_TYPE_ACTION_STATE_BOOLEAN, XR_ACTION_TYPE_BOOLEAN_INPUT);
}

// The value is 0 after each valid call, so an application sees a trigger that is present, when
// active, but never pulled.
XrResult XRAPI_CALL xrGetActionStateFloat(XrSession session, const XrActionStateGetInfo* info,
                                          XrActionStateFloat* state) {
    return actionState("xrGetActionStateFloat", session, info, state, XR_TYPE_ACTION_STATE_FLOAT,
                       XR_ACTION_TYPE_FLOAT_INPUT);
}

// Both axes are 0 after each valid call, like a stick or pad at rest.
XrResult XRAPI_CALL xrGetActionStateVector2f(XrSession session, const XrActionStateGetInfo* info,
                                             XrActionStateVector2f* state) {
    return actionState("xrGetActionStateVector2f", session, info, state,
                       XR_TYPE_ACTION_STATE_VECTOR2F, XR_ACTION_TYPE_VECTOR2F_INPUT);
}

// Tells only whether the pose can be had at the moment. The pose itself comes from a space made
// with xrCreateActionSpace, which goes through the same isActive test.
XrResult XRAPI_CALL xrGetActionStatePose(XrSession session, const XrActionStateGetInfo* info,
                                         XrActionStatePose* state) {
    return actionState("xrGetActionStatePose", session, info, state, XR_TYPE_ACTION_STATE_POSE,
                       XR_ACTION_TYPE_POSE_INPUT);
}

// Makes a space that follows a pose action. Only ids and the offset are stored; the hand and its
// bindings are worked out anew each time actionSpacePose is asked. The space can thus be created
// before there are any bindings, and it gains a pose once the action becomes active.
XrResult XRAPI_CALL xrCreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info,
                                        XrSpace* space) {
    return entry("xrCreateActionSpace", [&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrCreateActionSpace", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (const rulebook::Verdict verdict = rulebook::structure(
                info, XR_TYPE_ACTION_SPACE_CREATE_INFO, "XrActionSpaceCreateInfo");
            verdict.refused()) {
            return refuse("xrCreateActionSpace", verdict);
        }
        // Unlike the other calls on an action, this one may come before the sets are attached.
        const Action* action = findAction(info->action);
        if (action == nullptr) {
            return refuse("xrCreateActionSpace", XR_ERROR_HANDLE_INVALID, "unknown action");
        }
        // Other types of action have no pose that a space could follow.
        if (action->type != XR_ACTION_TYPE_POSE_INPUT) {
            return refuse("xrCreateActionSpace", XR_ERROR_ACTION_TYPE_MISMATCH, action->name);
        }
        if (const XrResult refused =
                checkSubactionPath("xrCreateActionSpace", *found, *action, info->subactionPath);
            XR_FAILED(refused)) {
            return refused;
        }
        if (const rulebook::Verdict verdict =
                rulebook::pose(info->poseInActionSpace, "poseInActionSpace");
            verdict.refused()) {
            return refuse("xrCreateActionSpace", verdict);
        }
        const uint64_t id = newHandle();
        Space created;
        created.session = toId(session);
        // The field is shared with the reference spaces. Here it holds the offset from the hand,
        // which actionSpacePose combines with the hand's own pose.
        created.poseInReferenceSpace = info->poseInActionSpace;
        created.action = toId(info->action);
        // XR_NULL_PATH is kept as it is; actionSpacePose then goes by the first binding of the
        // action, on whichever hand that is.
        created.subactionPath = info->subactionPath;
        headset.spaces[id] = created;
        *space = toHandle<XrSpace>(id);
        headset.record.line("space " + std::to_string(id) + " created session=" +
                            std::to_string(toId(session)) + " type=ACTION " + action->name);
        return XR_SUCCESS;
    });
}

// Checks the call as a runtime would and stops there: nothing vibrates and nothing is kept. The
// action need not be bound or active for the call to succeed.
XrResult XRAPI_CALL xrApplyHapticFeedback(XrSession session, const XrHapticActionInfo* info,
                                          const XrHapticBaseHeader* feedback) {
    return entry("xrApplyHapticFeedback", [&]() -> XrResult {
        Session* found = findSession(session);
        Action* action = nullptr;
        if (const XrResult refused = checkActionCall(
                "xrApplyHapticFeedback", found, info, XR_TYPE_HAPTIC_ACTION_INFO,
                {XR_ACTION_TYPE_VIBRATION_OUTPUT}, info != nullptr ? info->action : XR_NULL_HANDLE,
                info != nullptr ? info->subactionPath : XR_NULL_PATH, &action);
            XR_FAILED(refused)) {
            return refused;
        }
        // The parameter's type is only the common header of haptic structures. The one kind
        // accepted is XrHapticVibration.
        if (const rulebook::Verdict verdict =
                rulebook::structure(feedback, XR_TYPE_HAPTIC_VIBRATION, "XrHapticVibration");
            verdict.refused()) {
            return refuse("xrApplyHapticFeedback", verdict);
        }
        // This looks at the session's state now, unlike isActive, which goes by the last sync.
        // Both results are success codes.
        return found->state == XR_SESSION_STATE_FOCUSED ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
    });
}

// The same checks as for xrApplyHapticFeedback without the feedback structure. As that call keeps
// nothing, there is no vibration to end.
XrResult XRAPI_CALL xrStopHapticFeedback(XrSession session, const XrHapticActionInfo* info) {
    return entry("xrStopHapticFeedback", [&]() -> XrResult {
        Session* found = findSession(session);
        Action* action = nullptr;
        if (const XrResult refused = checkActionCall(
                "xrStopHapticFeedback", found, info, XR_TYPE_HAPTIC_ACTION_INFO,
                {XR_ACTION_TYPE_VIBRATION_OUTPUT}, info != nullptr ? info->action : XR_NULL_HANDLE,
                info != nullptr ? info->subactionPath : XR_NULL_PATH, &action);
            XR_FAILED(refused)) {
            return refused;
        }
        return found->state == XR_SESSION_STATE_FOCUSED ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
    });
}

// Lists the paths bound to an action under the current profile, for both hands. It takes an action
// of any type, so it makes its own checks instead of calling checkActionCall, which wants a list
// of types.
XrResult XRAPI_CALL xrEnumerateBoundSourcesForAction(
    XrSession session, const XrBoundSourcesForActionEnumerateInfo* info, uint32_t capacity,
    uint32_t* count, XrPath* sources) {
    const char* const function = "xrEnumerateBoundSourcesForAction";
    return entry(function, [&]() -> XrResult {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse(function, XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(info, XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO,
                                    "XrBoundSourcesForActionEnumerateInfo");
            verdict.refused()) {
            return refuse(function, verdict);
        }
        const Action* action = findAction(info->action);
        if (action == nullptr) {
            return refuse(function, XR_ERROR_HANDLE_INVALID, "unknown action");
        }
        if (!attachedTo(*found, action->set)) {
            return refuse(function, XR_ERROR_ACTIONSET_NOT_ATTACHED, "the set is not attached");
        }
        // Without a profile yet, or without a binding, this is a success with a count of 0. An
        // action bound to one input on each hand gives a count of 2.
        return enumerate(function, boundPaths(*found, toId(info->action), XR_NULL_PATH), capacity,
                         count, sources);
    });
}

// Builds a readable name for a bound source from the parts the caller asks for, in the fixed order
// of hand, profile and component, and hands it out by the two-call idiom.
XrResult XRAPI_CALL xrGetInputSourceLocalizedName(XrSession session,
                                                  const XrInputSourceLocalizedNameGetInfo* info,
                                                  uint32_t capacity, uint32_t* count,
                                                  char* buffer) {
    const char* const function = "xrGetInputSourceLocalizedName";
    return entry(function, [&]() -> XrResult {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse(function, XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(info, XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO,
                                    "XrInputSourceLocalizedNameGetInfo");
            verdict.refused()) {
            return refuse(function, verdict);
        }
        if (info->whichComponents == 0) {
            return refuse(function, XR_ERROR_VALIDATION_FAILURE, "no components asked for");
        }
        if (found->attachedSets.empty()) {
            return refuse(function, XR_ERROR_ACTIONSET_NOT_ATTACHED, "no sets attached");
        }
        const Instance* owner = instanceOfSession(*found);
        const std::string source = pathText(*owner, info->sourcePath);
        if (source.empty()) {
            return refuse(function, XR_ERROR_PATH_INVALID, "an unknown path");
        }
        // The source is judged by the profile the controllers have now, not by all the profiles
        // the application made suggestions for.
        const rulebook::InteractionProfile* profile = rulebook::interactionProfile(
            pathText(*owner, found->interactionProfile), owner->apiVersion);
        if (profile == nullptr || !rulebook::hasBindingPath(*profile, source, owner->apiVersion)) {
            return refuse(function, XR_ERROR_PATH_UNSUPPORTED, source + " is no source here");
        }
        const bool left = source.rfind("/user/hand/left/", 0) == 0;
        // "/user/hand/left" has 15 characters and "/user/hand/right" 16, so what remains starts
        // with its slash: "/input/select/click" for either hand.
        const std::string component = source.substr(left ? 15 : 16);
        std::vector<std::string> parts;
        if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT) {
            parts.push_back(left ? "Left Hand" : "Right Hand");
        }
        if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT) {
            parts.push_back(profile->localizedName);
        }
        if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT) {
            // Searching from index 1 passes over the leading slash and finds the second one, which
            // drops "/input". From "/input/select/click" the search gives 6, the rest is
            // "/select/click", and words makes "Select Click" of it.
            parts.push_back(words(component.substr(component.find('/', 1))));
        }
        std::string name;
        for (const std::string& part : parts) {
            // A blank goes between parts but not before the first. Hand and component together
            // give "Left Hand Select Click", 22 characters, for which the count reported is 23.
            name += (name.empty() ? "" : " ") + part;
        }
        return enumerate(function, withTerminator(name), capacity, count, buffer);
    });
}

} // namespace headset
