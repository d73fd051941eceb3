/* The yardstick for the X11 path's CPU use: a tight C program doing a demo frame's work and no
 * more. Each frame clears the last figure's box (or erases just its dots), plots 256 dots, puts
 * the changed box of a shared-memory image (XShmPutImage, XSync), looks for events once, and
 * sleeps to an absolute deadline one refresh period on; or does the trail's work in place of
 * the clear: 256 dots, then the 256 of seven frames before in black.
 * Usage: tight_loop HZ [box|dots|trail] (box by default; on a 24-bit X screen). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

enum { Width = 640, Height = 480, Dots = 256, TrailLag = 7 };

typedef struct {
  int left, top, right, bottom;
} Box;

static uint32_t* Row(XImage* image, int y) {
  return (uint32_t*)(image->data + y * image->bytes_per_line);
}

static void Clear(XImage* image, Box box) {
  for (int y = box.top; y < box.bottom; ++y) {
    memset(Row(image, y) + box.left, 0, (size_t)(box.right - box.left) * 4);
  }
}

/* A curve of 256 dots in 116..364 in `colour`, moved on by each frame, as the demos' figures
 * are; each dot's place is kept in `at` when it is not null. */
static Box Plot(XImage* image, const int16_t* sine, unsigned frame, uint32_t colour,
                uint32_t** at) {
  Box box = {Width, Height, 0, 0};
  for (unsigned i = 0; i < Dots; ++i) {
    const int x = 240 + sine[(i * 3 + frame) & 1023] / 2;
    const int y = 240 + sine[(i * 5 + frame * 3 + 256) & 1023] / 2;
    uint32_t* pixel = Row(image, y) + x;
    *pixel = colour;
    if (at != NULL) at[i] = pixel;
    box.left = x < box.left ? x : box.left;
    box.top = y < box.top ? y : box.top;
    box.right = x + 1 > box.right ? x + 1 : box.right;
    box.bottom = y + 1 > box.bottom ? y + 1 : box.bottom;
  }
  return box;
}

static Box Union(Box a, Box b) {
  Box u = {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
           a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
  return u;
}

int main(int argc, char** argv) {
  const double hz = argc > 1 ? atof(argv[1]) : 60;
  const char* mode = argc > 2 ? argv[2] : "box";
  const int dots = strcmp(mode, "dots") == 0, trail = strcmp(mode, "trail") == 0;
  if (hz <= 0 || (!dots && !trail && strcmp(mode, "box") != 0)) return 2;
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, Width, Height, 0,
                                      0, BlackPixel(display, screen));
  XStoreName(display, window, "Tight loop");
  XSelectInput(display, window, ExposureMask | StructureNotifyMask);
  XShmSegmentInfo segment;
  XImage* image =
      XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                      ZPixmap, NULL, &segment, Width, Height);
  segment.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * Height, IPC_CREAT | 0600);
  segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
  segment.readOnly = False;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, NULL);
  memset(image->data, 0, (size_t)image->bytes_per_line * Height);
  GC gc = XCreateGC(display, window, 0, NULL);
  XMapWindow(display, window);
  int16_t sine[1024];
  for (int i = 0; i < 1024; ++i) sine[i] = (int16_t)lround(248 * sin(i * 2 * M_PI / 1024));

  const long long period = llround(1e9 / hz);
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  Box last = {0, 0, 0, 0};
  uint32_t* last_dots[Dots] = {0};
  for (unsigned frame = 0;; ++frame) {
    Box changed;
    if (trail) {
      changed = Union(Plot(image, sine, frame, 0x00FF00, NULL),
                      Plot(image, sine, frame - TrailLag, 0, NULL));
    } else {
      if (dots && frame > 0) {
        for (int i = 0; i < Dots; ++i) *last_dots[i] = 0;
      } else {
        Clear(image, last);
      }
      const Box box = Plot(image, sine, frame, 0x00FF00, dots ? last_dots : NULL);
      changed = Union(last, box);
      last = box;
    }
    deadline.tv_nsec += period;
    while (deadline.tv_nsec >= 1000000000) deadline.tv_nsec -= 1000000000, ++deadline.tv_sec;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, NULL);
    XShmPutImage(display, window, gc, image, changed.left, changed.top, changed.left, changed.top,
                 (unsigned)(changed.right - changed.left), (unsigned)(changed.bottom - changed.top),
                 False);
    XSync(display, False);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
  }
}
