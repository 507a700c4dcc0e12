#pragma once

#include "PByteArray.h"
#include "PGuiStyle.h"
#include "PMonitorInfo.h"
#include "PObject.h"
#include "PString.h"
#include "nuklear/nuklear.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct PGuiFramePrivate;
union _XEvent;

// What the window system knows the frame's window by: on X11 the display connection and the
// window; elsewhere the window handle alone.
struct PGuiNativeHandle
{
    void* display = nullptr;
    std::uintptr_t window = 0;
};

// A top-level window in which a dialog draws itself with the immediate-mode toolkit. The
// dialog overrides setupUI, which describes the whole interface once per frame; showModal
// runs the frames until the window is closed or setupUI throws. A frame and everything it
// owns belong to the thread that runs showModal.
class PGuiFrame : public PObject
{
public:
    static constexpr int Type = 4097;

    explicit PGuiFrame(int param = 0);
    ~PGuiFrame() override;

    // Geometry: stored until the window exists, then the window's own.
    virtual void setPosition(int x, int y);
    virtual void setSize(int width, int height);
    virtual void setGeometry(int x, int y, int width, int height);
    virtual void position(int& x, int& y);
    virtual void size(int& width, int& height);
    virtual void geometry(int& x, int& y, int& width, int& height);
    // One frame of drawing: setupUI, then the toolkit's commands onto the window.
    virtual void render();
    virtual void beginInput();
    virtual void endInput();
    virtual void extraHook();
    // Called once per frame between the input and the drawing.
    virtual void onFrame();
    virtual PGuiNativeHandle nativeHandle() const;
    // Describes one frame of the interface; the base draws nothing.
    virtual int setupUI();

    // False when no display can be opened or the toolkit cannot work on it.
    bool createWindow();
    bool isCreated() const;
    // Windows: the window and its drawing state exist.
    bool isVisible() const;
    void setVisible(bool visible);
    void show();
    void hide();
    // Runs frames, at most one every 20 ms, until the window is closed or a frame throws;
    // then hides the window, which stays created for a later call. A frame closes the window by
    // throwing a PError of code 0 (no error); any other exception a frame throws goes on to the
    // caller once the window is hidden. True when the window was closed (by its user through
    // the window system, or by the frame throwing its close request or destroying the window),
    // mapped or not, or went after it had been on screen; false when it could not be made, or
    // went before it was ever on screen without being closed.
    bool showModal();
    void setTitle(const PString& title);
    // An X font pattern (size kept, unused) or, on Windows, a face name and its height.
    void setFont(const PString& pattern, int size);
    // Encoded picture data (width and height 0) or width x height pixels of channels bytes.
    bool addImage(struct nk_image& image, const void* data, std::size_t count, int width, int height, int channels);
    void freeImage(struct nk_image& image);
    // X11: an event of the frame's window for the toolkit.
    void handleEvent(union _XEvent* event);
    struct nk_context* context() const;
    void destroyWindow();

    static PGuiStyle defaultStyle();
    PGuiStyle style() const;
    void setStyle(const PGuiStyle& style);
    // Installs the style in the toolkit; false before the window exists.
    bool applyStyle();
    // Empty without a display or without the monitor list of RandR 1.5.
    static std::vector<PMonitorInfo> monitors();
    // The default screen at (0, 0); zeros without a display.
    static PMonitorRect screenSize();
    // The bytes as text on the clipboard, where they stay after the frame has gone; false when
    // the clipboard cannot be reached.
    static bool copyToClipboard(const PByteArray& bytes);

private:
    friend struct PGuiFrameBackEnd; // a back end's window procedure
    PGuiFramePrivate* d;
};

// Frames by object and by native window, for back ends whose window system calls back per
// window. Process-wide, under one mutex.
int registerFrame(PGuiFrame* frame);
void unregisterFrame(PGuiFrame* frame);
PGuiFrame* findFrame(std::uintptr_t guid);
void bindWindow(std::uintptr_t window, PGuiFrame* frame);
void unbindWindow(std::uintptr_t window);
PGuiFrame* findWindowFrame(std::uintptr_t window);
