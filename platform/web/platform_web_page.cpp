// The page side of the web backend, in small pieces of JavaScript: the window as HTML elements
// (styled by window.css), the canvas's 2D context and its image, the animation frames, and the
// queue of the window's messages. Everything lives in one object on the module, `webWindow`.
#include "platform/web/platform_web_page.h"

#include <emscripten.h>

namespace {

// clang-format off
EM_JS(int, Has2dCanvas, (), {
  try {
    return typeof document == "object" && document.createElement("canvas").getContext("2d") ? 1 : 0;
  } catch (error) {
    return 0;
  }
});

EM_JS(int, HasAnimationFrames, (), { return typeof requestAnimationFrame == "function" ? 1 : 0; });

EM_JS(int, HasDocumentBody, (), { return typeof document == "object" && document.body ? 1 : 0; });

// The window's frame, not yet on the page, and the state every later call works on.
EM_JS(void, MakeWindowFrame, (const char* title), {
  var frame = document.createElement("section");
  frame.className = "zirkulon-window";
  frame.setAttribute("aria-label", UTF8ToString(title));
  Module.webWindow = {frame: frame, client: null, canvas: null, context: null, image: null,
                      messages: []};
});

// NOTE: the close box is a real button, so that keyboards and screen readers reach it; its
// click only queues a message for the next poll.
EM_JS(void, AddTitleBar, (const char* title, int close_message), {
  var page = Module.webWindow;
  var bar = document.createElement("header");
  bar.className = "zirkulon-title-bar";
  var caption = document.createElement("h1");
  caption.className = "zirkulon-title";
  caption.textContent = UTF8ToString(title);
  var close = document.createElement("button");
  close.type = "button";
  close.className = "zirkulon-close";
  close.setAttribute("aria-label", "Close");
  close.title = "Close";
  close.addEventListener("click", function() { page.messages.push(close_message); });
  bar.append(caption, close);
  page.frame.append(bar);
});

// NOTE: the client area is as high as its width gives, rounded down to whole device pixels, so
// that the frame's edge never falls on the canvas's last row; and where it has fewer device
// pixels than the screen, the canvas is smoothed (class zirkulon-shrunk), as nearest-neighbour
// scaling there would drop whole pixels, and with them dots. What is watched is the title bar,
// as wide as the client area but of a height of its own: a watched box that the callback
// resized would be a loop, which the browser reports as an error. Without ResizeObserver the
// client area keeps the screen's shape alone.
EM_JS(void, AddClientArea, (int width, int height), {
  var page = Module.webWindow;
  var client = document.createElement("div");
  client.className = "zirkulon-client";
  client.style.width = width + "px";
  client.style.aspectRatio = width + " / " + height;
  page.client = client;
  page.frame.append(client);
  if (typeof ResizeObserver != "function") return;
  var fit = function() {
    var ratio = window.devicePixelRatio || 1;
    var across = client.getBoundingClientRect().width * ratio;
    var high = Math.floor(across * height / width + 1e-6) / ratio + "px";
    if (client.style.height != high) client.style.height = high;
    client.classList.toggle("zirkulon-shrunk", across < width - 1e-6);
  };
  page.fit = fit;
  var observer = new ResizeObserver(fit);
  try {
    observer.observe(page.frame.firstElementChild, {box: "device-pixel-content-box"});
  } catch (error) {
    observer.observe(page.frame.firstElementChild);
  }
});

// The page's <main> is the desktop where it has one, else its body. NOTE: the client area is
// fitted at once, so that its height is whole device pixels from the first layout on, not only
// from the resize observer's first call.
EM_JS(void, ShowWindow, (), {
  var page = Module.webWindow;
  (document.querySelector("main") || document.body).prepend(page.frame);
  if (page.fit) page.fit();
});

// NOTE: the image is a view on the module's memory, made once: a present copies no pixel in
// JavaScript and allocates nothing. The memory never grows, so the view stays valid.
// 0 when the canvas gives no 2D context, -1 when it gives no image of that size, 1 when open.
// The canvas is an image named as its window is.
EM_JS(int, OpenCanvas, (const unsigned char* rgba, int width, int height), {
  var page = Module.webWindow;
  var canvas = document.createElement("canvas");
  canvas.className = "zirkulon-screen";
  canvas.setAttribute("role", "img");
  canvas.setAttribute("aria-label", page.frame.getAttribute("aria-label"));
  canvas.width = width;
  canvas.height = height;
  var context = null;
  try {
    context = canvas.getContext("2d", {alpha: false});
  } catch (error) {
  }
  if (!context) return 0;
  try {
    page.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4),
                               width, height);
  } catch (error) {
    return -1;
  }
  page.canvas = canvas;
  page.context = context;
  page.client.append(canvas);
  return 1;
});

EM_JS(int, PutBox, (int left, int top, int width, int height), {
  var page = Module.webWindow;
  try {
    page.context.putImageData(page.image, 0, 0, left, top, width, height);
    return 1;
  } catch (error) {
    return 0;
  }
});

// NOTE: the next frame is asked for once this one's pass is over, so that an ended program asks
// for none. exit() ends the program by throwing an ExitStatus, which is its normal end, not an
// error; an abort has already told the page; anything else thrown in a frame stops the program
// with it.
EM_JS(void, RunAnimationFrames, (), {
  function frame() {
    try {
      _ZirkulonAnimationFrame();
    } catch (error) {
      if (error instanceof ExitStatus || ABORT) return;
      var page = Module.webWindow;
      if (page) page.frame.remove();
      Module.webWindow = null;
      try {
        abort(String(error));
      } catch (aborted) {
      }
      return;
    }
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
});

// NOTE: err is the runtime's standard error, which ends in Module.printErr; written here rather
// than through the C library's stdio, which the module would otherwise not need.
EM_JS(void, ShowLine, (const char* line), { err(UTF8ToString(line)); });

EM_JS(int, TakeMessage, (), {
  var page = Module.webWindow;
  return page && page.messages.length ? page.messages.shift() : 0;
});

EM_JS(void, RemoveCanvas, (), {
  var page = Module.webWindow;
  if (!page || !page.canvas) return;
  page.canvas.remove();
  page.canvas = page.context = page.image = null;
});

EM_JS(void, RemoveWindow, (), {
  var page = Module.webWindow;
  if (!page) return;
  page.frame.remove();
  Module.webWindow = null;
});
// clang-format on

}  // namespace

bool PageHas2dCanvas() { return Has2dCanvas() != 0; }

bool PageHasAnimationFrames() { return HasAnimationFrames() != 0; }

bool PageOpenWindow(const char* title, int width, int height) {
  if (!HasDocumentBody()) return false;
  MakeWindowFrame(title);
  AddTitleBar(title, WebCloseBoxMessage);
  AddClientArea(width, height);
  ShowWindow();
  return true;
}

const char* PageOpenCanvas(const std::uint8_t* rgba, int width, int height) {
  const int opened = OpenCanvas(rgba, width, height);
  if (opened == 0) return "the canvas gives no 2D context";
  if (opened < 0) return "the canvas gives no image of the screen's size";
  return nullptr;
}

bool PagePutBox(int left, int top, int width, int height) {
  return PutBox(left, top, width, height) != 0;
}

void PageRunAnimationFrames() { RunAnimationFrames(); }

void PageShowLine(const char* line) { ShowLine(line); }

int PageTakeMessage() { return TakeMessage(); }

void PageRemoveCanvas() { RemoveCanvas(); }

void PageRemoveWindow() { RemoveWindow(); }
