// The headset's clock, the head it scripts, and the pictures of what it was shown.
#include <cmath>
#include <cstring>
#include <iterator>

#include "runtime/headset.h"
#include "support/png.h"

namespace headset {

// Holds the shared Headset object that the runtime's functions read and change, with the clock,
// poses, lookups and log lines built around it. Poses are computed from a time instead of being
// stored, so a frame's head can be worked out again after the frame is over. composeLastFrame uses
// that: it reads the textures the last frame named, or the snapshots kept for destroyed
// swapchains, and draws them from the head pose of the last display time. The find functions turn
// handles into pointers into the shared maps, and refuse and scripted write a failure to the
// record before handing its code back.
Headset headset;

// Nanoseconds from the performance counter. Whole seconds and the remainder are converted apart,
// because ticks times 1'000'000'000 would overflow 64 bits after about 15 minutes at 10 MHz. At
// that frequency 25'000'003 ticks give 2 s plus 5'000'003 * 100 ns, which is 2'500'000'300.
int64_t now() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return int64_t(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const int64_t ticks = int64_t(counter.QuadPart);
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

// Returns at once for a time already past. The clock is read again after each Sleep, so a short or
// long sleep corrects itself: with 5'000'000 ns left it sleeps 4 ms, then measures anew.
void sleepUntil(int64_t time) {
    for (int64_t left = time - now(); left > 0; left = time - now()) {
        // Sleep is coarse; the last millisecond is spent yielding.
        Sleep(left > 2'000'000 ? DWORD(left / 1'000'000 - 1) : 0);
    }
}

// Asks ntdll whether the process is shutting down. The function is looked up once by name, and
// when it cannot be found the answer is false.
bool processExiting() {
    using Query = BOOLEAN(WINAPI*)();
    static const Query query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
    return query != nullptr && query() != 0;
}

// The pose depends on nothing but the time, the epoch and the configuration, so the same time
// gives the same head again. A still head is the identity pose.
XrPosef headPose(XrTime time) {
    if (headset.config.stillHead) {
        return {{0, 0, 0, 1}, {0, 0, 0}};
    }
    // A driver's head sways a little in the seat.
    const float t = float(double(time - headset.epoch) * 1e-9);
    const float yaw = 0.04f * std::sin(t * 0.9f);
    // A rotation about the y axis by yaw, as a quaternion of the half angle. At the peak of 0.04
    // rad it is about (0, 0.02, 0, 0.9998). The position sways up to 2 cm sideways and 1 cm up and
    // down.
    return {{0, std::sin(yaw / 2), 0, std::cos(yaw / 2)},
            {0.02f * std::sin(t * 1.3f), 0.01f * std::sin(t * 2.1f), 0}};
}

XrPosef referencePose(XrReferenceSpaceType type, XrTime time) {
    if (type == XR_REFERENCE_SPACE_TYPE_VIEW) {
        return headPose(time);
    }
    // STAGE is the floor, 1.2 m below the seated head; LOCAL_FLOOR is LOCAL lowered to it.
    if (type == XR_REFERENCE_SPACE_TYPE_STAGE || type == XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR) {
        return {{0, 0, 0, 1}, {0, -1.2f, 0}};
    }
    return {{0, 0, 0, 1}, {0, 0, 0}};
}

// A space's pose in LOCAL's coordinates, the frame that headPose and referencePose use. An action
// space without a pose falls back to the identity, so callers cannot tell that case from a pose at
// the origin.
XrPosef spacePose(const Space& space, XrTime time) {
    if (space.action != 0) {
        return actionSpacePose(space).value_or(XrPosef{{0, 0, 0, 1}, {0, 0, 0}});
    }
    return compose(referencePose(space.type, time), space.poseInReferenceSpace);
}

// Zero means the view configuration is not supported.
uint32_t viewCount(XrViewConfigurationType type) {
    return type == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO                       ? 2
           : type == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO                       ? 1
           : type == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO_WITH_FOVEATED_INSET ? 4
                                                                                   : 0;
}

// The inset configuration counts as supported from API version 1.1 on, or on an older instance
// that enabled quad views. Others get 0, the same answer as for an unknown type.
uint32_t viewCount(XrViewConfigurationType type, const Instance& instance) {
    if (type == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO_WITH_FOVEATED_INSET &&
        instance.apiVersion < XR_API_VERSION_1_1 && !instance.quadViewsEnabled) {
        return 0;
    }
    return viewCount(type);
}

// Sets the state, queues the event for the application and writes the record line. If the instance
// is already gone the event is dropped, but the state and the line still stand.
void queueState(Session& session, uint64_t sessionId, XrSessionState state) {
    session.state = state;
    auto found = headset.instances.find(session.instance);
    if (found != headset.instances.end()) {
        Event event;
        // The event buffer is filled in place as the session state structure; its type member
        // tells the reader which structure it holds.
        auto& changed = reinterpret_cast<XrEventDataSessionStateChanged&>(event.data);
        changed = {XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, nullptr,
                   toHandle<XrSession>(sessionId), state, now()};
        event.session = sessionId;
        found->second.events.push_back(event);
    }
    static const char* const names[] = {"UNKNOWN",      "IDLE",         "READY",
                                        "SYNCHRONIZED", "VISIBLE",      "FOCUSED",
                                        "STOPPING",     "LOSS_PENDING", "EXITING"};
    headset.record.line("state " + std::to_string(sessionId) + " " +
                        (unsigned(state) < 9 ? names[state] : "?"));
}

Readable readableFormat(int64_t format) {
    if (format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB) {
        return Readable::bgra;
    }
    if (format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB) {
        return Readable::rgba;
    }
    return Readable::no;
}

// Copies rows of four-byte pixels into a tightly packed BGRA picture. The pitch may exceed the
// row: at width 100 and pitch 512, row 2 is read from byte 1024 and written to byte 800. For RGBA
// formats red and blue change places afterwards.
Picture pictureOfRows(const uint8_t* rows, size_t pitch, uint32_t width, uint32_t height,
                      int64_t format) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.srgb =
        format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    picture.bgra.resize(size_t(width) * height * 4);
    for (uint32_t row = 0; row < height; ++row) {
        uint8_t* to = picture.bgra.data() + size_t(row) * width * 4;
        std::memcpy(to, rows + size_t(row) * pitch, size_t(width) * 4);
        if (readableFormat(format) == Readable::rgba) {
            for (uint32_t x = 0; x < width; ++x) {
                std::swap(to[x * 4], to[x * 4 + 2]);
            }
        }
    }
    return picture;
}

// Copies the top mip of the first array slice into a staging texture that the CPU can map. An
// empty picture means that nothing could be read, and callers test bgra for that.
Picture readImage(Session& session, const Swapchain& swapchain, int image) {
    Picture picture;
    if (session.device12 != nullptr) {
        return readImage12(session, swapchain, image);
    }
    if (image < 0 || size_t(image) >= swapchain.images.size() || session.context == nullptr ||
        readableFormat(swapchain.info.format) == Readable::no) {
        return picture;
    }
    D3D11_TEXTURE2D_DESC desc{};
    swapchain.images[size_t(image)].texture->GetDesc(&desc);
    // The description is the texture's own, cut down to what a staging texture allows: one
    // subresource, no bind flags and CPU reads.
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(session.device->CreateTexture2D(&desc, nullptr, &staging))) {
        return picture;
    }
    session.context->CopySubresourceRegion(staging, 0, 0, 0, 0,
                                           swapchain.images[size_t(image)].texture, 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Map without a do-not-wait flag blocks until the GPU has finished the copy, so the rows are
    // complete when they are read.
    if (SUCCEEDED(session.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        picture = pictureOfRows(static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch,
                                desc.Width, desc.Height, swapchain.info.format);
        session.context->Unmap(staging, 0);
    }
    staging->Release();
    return picture;
}

namespace {

// What a layer's rect shows of its image: one eye's half of a double-wide swapchain, say.
Picture within(const Picture& picture, const XrRect2Di& rect) {
    if (rect.offset.x < 0 || rect.offset.y < 0 || rect.extent.width <= 0 ||
        rect.extent.height <= 0 || uint32_t(rect.offset.x + rect.extent.width) > picture.width ||
        uint32_t(rect.offset.y + rect.extent.height) > picture.height) {
        return picture;
    }
    Picture part{uint32_t(rect.extent.width), uint32_t(rect.extent.height), {}, picture.srgb};
    const size_t row = size_t(part.width) * 4;
    for (uint32_t y = 0; y < part.height; ++y) {
        const uint8_t* from =
            picture.bgra.data() +
            (size_t(rect.offset.y + int32_t(y)) * picture.width + size_t(rect.offset.x)) * 4;
        part.bgra.insert(part.bgra.end(), from, from + row);
    }
    return part;
}

} // namespace

void composeLastFrame(Session& session, uint64_t sessionId) {
    if (headset.record.folder.empty() || !headset.config.pictures || session.lastFrame.empty()) {
        return;
    }
    // Sized once and never grown, because the quads keep pointers to its elements until renderView
    // has run.
    std::vector<Picture> pictures(session.lastFrame.size());
    const Picture* backdrop = nullptr;
    Picture firstView; // the backdrop: the first projection's first view
    std::vector<ViewQuad> quads;
    for (size_t i = 0; i < session.lastFrame.size(); ++i) {
        const SubmittedLayer& layer = session.lastFrame[i];
        auto live = headset.swapchains.find(layer.swapchain);
        if (live != headset.swapchains.end()) {
            // A live swapchain is read now; a destroyed one is shown from the snapshot that
            // xrDestroySwapchain left under the same id.
            pictures[i] = readImage(session, live->second, layer.image);
        } else if (auto kept = session.snapshots.find(layer.swapchain);
                   kept != session.snapshots.end()) {
            pictures[i] = kept->second;
        }
        if (pictures[i].bgra.empty()) {
            continue;
        }
        writePng(headset.record.folder + "\\layer-" + std::to_string(i) + ".png", pictures[i].width,
                 pictures[i].height, bgraToRgb(pictures[i].bgra));
        if (layer.type == XR_TYPE_COMPOSITION_LAYER_PROJECTION && backdrop == nullptr) {
            firstView = within(pictures[i], layer.rect);
            backdrop = &firstView;
        } else if (layer.type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
            // Its compositor's rule for a quad's alpha.
            const bool sourceAlpha =
                (layer.flags & XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT) != 0;
            const bool blend = headset.config.alpha == AlphaRule::alwaysBlend || sourceAlpha;
            const bool premultiplied =
                (layer.flags & XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT) == 0;
            quads.push_back({layer.pose, layer.size, &pictures[i], blend, premultiplied});
        }
    }
    const ViewCamera camera{headPose(session.lastDisplayTime)};
    writePng(headset.record.folder + "\\view.png", camera.width, camera.height,
             renderView(camera, backdrop, quads));
    const std::string tag = "composed " + std::to_string(sessionId) + " ";
    headset.record.line(tag + "view " + std::to_string(camera.width) + "x" +
                        std::to_string(camera.height) +
                        " layers=" + std::to_string(session.lastFrame.size()));
    // Where each quad landed in the picture: its centre, then its corners from the top left,
    // clockwise, in pixels.
    for (size_t i = 0; i < session.lastFrame.size(); ++i) {
        const SubmittedLayer& layer = session.lastFrame[i];
        if (layer.type != XR_TYPE_COMPOSITION_LAYER_QUAD) {
            continue;
        }
        const float w = layer.size.width / 2, h = layer.size.height / 2;
        const XrVector3f points[] = {{0, 0, 0}, {-w, h, 0}, {w, h, 0}, {w, -h, 0}, {-w, -h, 0}};
        std::string where;
        bool seen = true;
        // Point 0 is the centre and points 1 to 4 the corners, moved from the quad's plane by its
        // pose. Once one point fails to project, seen stays false and the line is not written, so
        // the record has no half-placed quad.
        for (size_t p = 0; p < std::size(points); ++p) {
            float x = 0, y = 0;
            seen = seen &&
                   camera.project(compose(layer.pose, {{0, 0, 0, 1}, points[p]}).position, x, y);
            where += std::string(p == 0   ? ""
                                 : p == 1 ? " corners "
                                          : " ") +
                     std::to_string(int(x)) + " " + std::to_string(int(y));
        }
        if (seen) {
            headset.record.line(tag + "layer " + std::to_string(i) + " centre " + where);
        }
    }
}

} // namespace headset

namespace headset {

// Returns the code it was given, so a caller can record and leave in one statement.
XrResult refuse(const char* function, XrResult code, const std::string& why) {
    // A lost session is the headset's doing, not a broken rule: it has a word of its own.
    const char* word = code == XR_ERROR_SESSION_LOST ? "lost " : "error ";
    headset.record.line(word + std::string(function) + " " + std::to_string(int(code)) + " " + why);
    return code;
}

XrResult refuse(const char* function, const rulebook::Verdict& verdict) {
    return refuse(function, verdict.code, verdict.why);
}

// For failures the configuration asks for. They get their own word in the record, which keeps them
// apart from rules the application broke.
XrResult scripted(const char* function, XrResult code, const std::string& why) {
    headset.record.line("scripted " + std::string(function) + " " + std::to_string(int(code)) +
                        " " + why);
    return code;
}

// Null when the id is unknown. The pointer leads into the map itself, so it must not be used after
// the entry is erased.
template <class Map>
auto* findIn(Map& map, uint64_t id) {
    auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

Instance* findInstance(XrInstance handle) {
    return findIn(headset.instances, toId(handle));
}
Session* findSession(XrSession handle) {
    return findIn(headset.sessions, toId(handle));
}
Space* findSpace(XrSpace handle) {
    return findIn(headset.spaces, toId(handle));
}
Swapchain* findSwapchain(XrSwapchain handle) {
    return findIn(headset.swapchains, toId(handle));
}
// Hands out the counter's current value and moves it on, so an id is not used again after its
// object is destroyed.
uint64_t newHandle() {
    return headset.nextHandle++;
}

} // namespace headset
