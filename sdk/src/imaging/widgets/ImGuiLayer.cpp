#include "ImGuiLayer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "zynsdk/testing/WidgetHooks.h"

namespace zynsdk::gui {

// Created on first use, which C++ makes thread-safe. The mutex is not recursive: calling the
// constructor, destructor, Attach or Input while holding it would deadlock.
std::mutex& ImGuiLock() {
    static std::mutex lock;
    return lock;
}

namespace {

struct KeyMapping {
    ImGuiKey key;
    SDL_Scancode scancode;
};

// The keys ImGui acts on itself, for navigation, editing and shortcuts such as Ctrl+C. Typed
// characters do not depend on this table; they arrive as SDL_TEXTINPUT.
constexpr KeyMapping kKeys[] = {
    {ImGuiKey_Tab, SDL_SCANCODE_TAB},
    {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
    {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
    {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
    {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
    {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
    {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN},
    {ImGuiKey_Home, SDL_SCANCODE_HOME},
    {ImGuiKey_End, SDL_SCANCODE_END},
    {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
    {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
    {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
    {ImGuiKey_Space, SDL_SCANCODE_SPACE},
    {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
    {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
    {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
    {ImGuiKey_A, SDL_SCANCODE_A},
    {ImGuiKey_C, SDL_SCANCODE_C},
    {ImGuiKey_V, SDL_SCANCODE_V},
    {ImGuiKey_X, SDL_SCANCODE_X},
    {ImGuiKey_Y, SDL_SCANCODE_Y},
    {ImGuiKey_Z, SDL_SCANCODE_Z},
};

// Frames drawn after input, so that a click or a key is followed through.
constexpr int kFramesAfterInput = 3;

// The context's font as a texture of the renderer (null when it cannot be
// made), set as the font's texture.
SDL_Texture* MakeFontTexture(SDL_Renderer* renderer, ImGuiIO& io) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    SDL_Texture* font = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32,
                                          SDL_TEXTUREACCESS_STATIC, width, height);
    if (font == nullptr) return nullptr;
    SDL_UpdateTexture(font, nullptr, pixels, width * 4);
    SDL_SetTextureBlendMode(font, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(font, SDL_ScaleModeNearest);
    io.Fonts->SetTexID(font);
    return font;
}

// Draws the frame ImGui rendered on the window's background and presents.
void Present(SDL_Renderer* renderer) {
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(bg.x * 255.0f + 0.5f),
                           static_cast<Uint8>(bg.y * 255.0f + 0.5f),
                           static_cast<Uint8>(bg.z * 255.0f + 0.5f), 0xFF);
    SDL_RenderClear(renderer);
    RenderDrawData(renderer, ImGui::GetDrawData());
    SDL_RenderPresent(renderer);
}

}  // namespace

// Leaves the given context current, so the lock has to be held by the caller. Windows and the
// offscreen renderer share it and therefore get the same font and colours.
void SetUpContext(ImGuiContext* context) {
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is written next to the host
    io.LogFilename = nullptr;
    // A blinking cursor would need new frames even when no input arrives.
    io.ConfigInputTextCursorBlink = false;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // With this map KeysDown can be indexed directly by SDL scancode, as Input does.
    for (const KeyMapping& k : kKeys) io.KeyMap[k.key] = k.scancode;
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowBorderSize = 0.0f;
    style.WindowRounding = 0.0f;
    style.Colors[ImGuiCol_WindowBg].w = 1.0f;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // The call is made for its side effect: it builds the font atlas, which has to exist before
    // text is measured or a frame is started.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

// Expects each command's texture id to be an SDL_Texture of this same renderer, as set through
// SetTexID.
void RenderDrawData(SDL_Renderer* renderer, ImDrawData* data) {
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                cmd.UserCallback(list, &cmd);
                continue;
            }
            const ImVec2 offset = data->DisplayPos;
            // ImGui gives clip rectangles as two corners, SDL wants a corner and a size. The
            // corners (10, 20) and (110.5, 50) become a size of 101 by 30, rounded up so that a
            // partly covered pixel is kept.
            const float x0 = cmd.ClipRect.x - offset.x, y0 = cmd.ClipRect.y - offset.y;
            const float x1 = cmd.ClipRect.z - offset.x, y1 = cmd.ClipRect.w - offset.y;
            if (x1 <= x0 || y1 <= y0) continue;
            const SDL_Rect clip{static_cast<int>(x0), static_cast<int>(y0),
                                static_cast<int>(std::ceil(x1 - x0)),
                                static_cast<int>(std::ceil(y1 - y0))};
            SDL_RenderSetClipRect(renderer, &clip);
            // Indices count from the command's vertex offset, so the base pointer moves and the
            // count shrinks with it: 100 vertices with an offset of 40 leave 60.
            const ImDrawVert* first = vertices + cmd.VtxOffset;
            const int count = list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset);
            // Position, colour and texture coordinates lie interleaved in ImDrawVert, so the three
            // pointers share one stride and nothing is copied.
            SDL_RenderGeometryRaw(
                renderer, static_cast<SDL_Texture*>(cmd.GetTexID()), &first->pos.x,
                sizeof(ImDrawVert), reinterpret_cast<const SDL_Color*>(&first->col),
                sizeof(ImDrawVert), &first->uv.x, sizeof(ImDrawVert), count,
                indices + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
        }
    }
    // Otherwise later drawing would stay cut to the last command's rectangle.
    SDL_RenderSetClipRect(renderer, nullptr);
}

ImGuiWindow::ImGuiWindow() {
    std::lock_guard<std::mutex> lock(ImGuiLock());
    context_ = ImGui::CreateContext();
    SetUpContext(context_);
}

// Frees the context alone; the font texture is released by Detach.
ImGuiWindow::~ImGuiWindow() {
    std::lock_guard<std::mutex> lock(ImGuiLock());
    if (context_ != nullptr) ImGui::DestroyContext(context_);
}

bool ImGuiWindow::Attach(SDL_Renderer* renderer) {
    std::lock_guard<std::mutex> lock(ImGuiLock());
    ImGui::SetCurrentContext(context_);
    font_ = MakeFontTexture(renderer, ImGui::GetIO());
    if (font_ == nullptr) return false;
    renderer_ = renderer;
    lastTicks_ = SDL_GetTicks64();
    return true;
}

// Has to run before the renderer is destroyed, because SDL frees a renderer's textures with it.
// Clearing the pointers makes a second call harmless.
void ImGuiWindow::Detach() {
    if (font_ != nullptr) SDL_DestroyTexture(font_);
    font_ = nullptr;
    renderer_ = nullptr;
}

void ImGuiWindow::Input(const SDL_Event& event) {
    std::lock_guard<std::mutex> lock(ImGuiLock());
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Set before the switch, so an event that is not handled below restarts the count as well.
    framesWanted_ = kFramesAfterInput;
    switch (event.type) {
        case SDL_MOUSEMOTION:
            io.MousePos =
                ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = event.button.button == SDL_BUTTON_LEFT     ? 0
                               : event.button.button == SDL_BUTTON_RIGHT  ? 1
                               : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                          : -1;
            // Taken from the click itself, so it lands in the right place even without a preceding
            // motion event. Other buttons update the position and nothing else.
            io.MousePos =
                ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            if (button < 0) return;
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            // Two flags, because a press and release between two frames would leave the held flag
            // false; the pressed flag keeps the click visible for one frame.
            buttonHeld_[button] = down;
            if (down) {
                buttonPressed_[button] = true;
            }
            return;
        }
        case SDL_MOUSEWHEEL:
            // Added up, as several wheel events can arrive before the next frame uses them.
            io.MouseWheel += static_cast<float>(event.wheel.y);
            io.MouseWheelH += static_cast<float>(event.wheel.x);
            return;
        case SDL_TEXTINPUT:
            io.AddInputCharactersUTF8(event.text.text);
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int scancode = event.key.keysym.scancode;
            if (scancode < 0 || scancode >= static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) return;
            const Uint16 mod = event.key.keysym.mod;
            io.KeyShift = (mod & KMOD_SHIFT) != 0;
            io.KeyCtrl = (mod & KMOD_CTRL) != 0;
            io.KeyAlt = (mod & KMOD_ALT) != 0;
            if (event.type == SDL_KEYDOWN) {
                // A key pressed and released before a frame would go unnoticed, so its release is
                // put off until EndFrame. A new press cancels a release that is still waiting.
                io.KeysDown[scancode] = true;
                keyUnseen_[scancode] = true;
                keyUpLater_.erase(scancode);
            } else if (keyUnseen_.count(scancode) != 0) {
                keyUpLater_[scancode] = true;  // released after the next frame
            } else {
                io.KeysDown[scancode] = false;
            }
            return;
        }
        default:
            return;
    }
}

void ImGuiWindow::BeginFrame(uint64_t now) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    // At least one pixel each way, even if the output size is reported as 0.
    io.DisplaySize =
        ImVec2(static_cast<float>(std::max(width, 1)), static_cast<float>(std::max(height, 1)));
    // ImGui needs a time step above zero, so two frames in the same millisecond count as 1 ms, or
    // 0.001 s. The subtraction is unsigned, so now must not lie before the previous frame.
    io.DeltaTime = static_cast<float>(std::max<uint64_t>(now - lastTicks_, 1)) / 1000.0f;
    lastTicks_ = now;
    // NewFrame reads the buttons, so the pressed flags are cleared after it. A quick click is down
    // in this frame and up in the next, which is why more than one frame follows input.
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = buttonHeld_[b] || buttonPressed_[b];
    ImGui::NewFrame();
    for (int b = 0; b < 3; ++b) {
        buttonPressed_[b] = false;
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    // One undecorated window covers the whole output and holds the caller's widgets. It stays open
    // until EndFrame calls End.
    ImGui::Begin("##panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
}

void ImGuiWindow::EndFrame() {
    ImGui::End();
    ImGui::Render();
    ImGuiIO& io = ImGui::GetIO();
    // Keys that went up before this frame saw them go up now.
    for (const auto& [scancode, later] : keyUpLater_) io.KeysDown[scancode] = false;
    keyUpLater_.clear();
    keyUnseen_.clear();
    Present(renderer_);
    ++frames_;
    if (framesWanted_ > 0) --framesWanted_;
}

testing::DrawnText ItemText(const std::string& text) {
    testing::DrawnText drawn;
    drawn.text = text;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    drawn.x = static_cast<int>(min.x);
    drawn.y = static_cast<int>(min.y);
    drawn.width = static_cast<int>(max.x - min.x);
    drawn.height = static_cast<int>(max.y - min.y);
    return drawn;
}

testing::DrawnText TextAt(const std::string& text, ImVec2 at) {
    testing::DrawnText drawn;
    drawn.text = text;
    drawn.x = static_cast<int>(at.x);
    drawn.y = static_cast<int>(at.y);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    drawn.width = static_cast<int>(size.x + 0.999f);
    drawn.height = static_cast<int>(size.y + 0.999f);
    return drawn;
}

}  // namespace zynsdk::gui

namespace zynsdk::testing {

bool RenderTextOffscreen(const std::string& text, int& width, int& height,
                         std::vector<uint32_t>& rgb) {
    using namespace zynsdk::gui;
    std::lock_guard<std::mutex> lock(ImGuiLock());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    SetUpContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // As ImGui::CalcTextSize, which needs a frame.
    ImFont* face = io.Fonts->Fonts[0];
    const ImVec2 size = face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, text.c_str());
    width = static_cast<int>(std::ceil(size.x));
    height = static_cast<int>(std::ceil(size.y));
    bool done = false;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
        0, std::max(width, 1), std::max(height, 1), 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface != nullptr ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (renderer != nullptr) {
        SDL_Texture* font = MakeFontTexture(renderer, io);
        if (font != nullptr) {
            io.DisplaySize = ImVec2(static_cast<float>(std::max(width, 1)),
                                    static_cast<float>(std::max(height, 1)));
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("##text", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::TextUnformatted(text.c_str());
            ImGui::End();
            ImGui::PopStyleVar();
            ImGui::Render();
            Present(renderer);
            rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
            for (int y = 0; y < height; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(
                    static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
                for (int x = 0; x < width; ++x) {
                    rgb[static_cast<size_t>(y * width + x)] = row[x] & 0xFFFFFFu;
                }
            }
            done = true;
            SDL_DestroyTexture(font);
        }
        SDL_DestroyRenderer(renderer);
    }
    if (surface != nullptr) SDL_FreeSurface(surface);
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    return done;
}

}  // namespace zynsdk::testing
